#include "app/dataset_dialogue.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DatasetDialogue, TheAnswerGoesWhereTheMessagesDialogueIsElseAtTheEnd) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[USER]hi[AI]hello[EOS]"},
        {"[USER]a[AI]b[EOS]", "[USER]a[AI]b[EOS]\n[USER]hi[AI]hello[EOS]"},
        {"[USER]a[AI]b[EOS]\n", "[USER]a[AI]b[EOS]\n[USER]hi[AI]hello[EOS]"},
        // The empty answer "В датасет" leaves, and a wrong one, are replaced.
        {"[USER]a[AI]b[EOS]\n[USER]hi[AI][EOS]\n[USER]c[AI]d[EOS]",
         "[USER]a[AI]b[EOS]\n[USER]hi[AI]hello[EOS]\n[USER]c[AI]d[EOS]"},
        {"[USER]hi[AI]bye[EOS][USER]x[AI]y[EOS]", "[USER]hi[AI]hello[EOS][USER]x[AI]y[EOS]"},
        // A dialogue without its end marker ends at its line break.
        {"[USER]hi[AI]bye\n[USER]x[AI]y[EOS]", "[USER]hi[AI]hello[EOS]\n[USER]x[AI]y[EOS]"},
        {"[USER]hi[AI]", "[USER]hi[AI]hello[EOS]"},
        {"[USER]hi[AI]bye", "[USER]hi[AI]hello[EOS]"},
        // A reply of several lines is replaced whole.
        {"[USER]hi[AI]one\n\ntwo[EOS]\n[USER]x[AI]y[EOS]", "[USER]hi[AI]hello[EOS]\n[USER]x[AI]y[EOS]"},
        // Another message that starts alike is another dialogue.
        {"[USER]hit[AI]x[EOS]", "[USER]hit[AI]x[EOS]\n[USER]hi[AI]hello[EOS]"},
    };
    for (const auto& c : cases) {
        std::vector<char> editor(128, '\0');
        std::strcpy(editor.data(), c.before);
        const PlacedAnswer placed = placeAnswer(editor.data(), editor.size(), "hi", "hello");
        ASSERT_TRUE(placed.placed) << c.before;
        const std::string after(editor.data());
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(after.compare(placed.cursor - 14, 14, "[AI]hello[EOS]"), 0) << c.before;
    }
}

TEST(DatasetDialogue, AnAnswerThatDoesNotFitLeavesTheEditorAsItWas) {
    const std::string line = "[USER]hi[AI]hello[EOS]";
    std::vector<char> editor(line.size(), '\0');  // one byte short for the terminating zero
    EXPECT_FALSE(placeAnswer(editor.data(), editor.size(), "hi", "hello").placed);
    EXPECT_EQ(editor[0], '\0');
    editor.push_back('\0');
    EXPECT_TRUE(placeAnswer(editor.data(), editor.size(), "hi", "hello").placed);
    EXPECT_EQ(std::string(editor.data()), line);
}

TEST(DatasetDialogue, FindsOnlyTheWholeMessage) {
    EXPECT_EQ(findDialogue("x\n[USER]hi[AI]", "hi"), 2u);
    EXPECT_EQ(findDialogue("[USER]hi there[AI]", "hi"), std::string::npos);
    EXPECT_EQ(findDialogue("[USER]oh hi[AI]", "hi"), std::string::npos);
}

}  // namespace
