#include "Korvel/token/token.hpp"
#include "support/sample_dataset.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Joining the words of the tokens gives the file back only if no byte of it
// was dropped: everything in it is vocabulary.
TEST(SampleDataset, ConsistsOfVocabularyWordsOnly) {
    const Tokenizer tok;
    const std::string text = readSampleDataset();
    std::string joined;
    for (int32_t id : tok.textToTokens(text)) joined += tok.getWord(id);
    EXPECT_EQ(joined, text);
}

TEST(SampleDataset, HoldsOneDialoguePerLineEachWithItsOwnMessage) {
    const std::string text = readSampleDataset();
    ASSERT_TRUE(text.ends_with('\n'));
    std::istringstream lines(text);
    std::vector<std::string> messages;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string error;
        const Dialogue d = parseDialogue(line, error);
        EXPECT_EQ(error, "") << "line " << number << ": " << line;
        messages.push_back(d.message);
    }
    EXPECT_GE(messages.size(), 40u);
    EXPECT_LE(messages.size(), 50u);
    // One message with two replies, or one that is the start of another, would
    // leave the chat unable to give each message its own reply.
    for (size_t i = 0; i < messages.size(); ++i) {
        for (size_t j = 0; j < messages.size(); ++j) {
            EXPECT_TRUE(i == j || !messages[j].starts_with(messages[i])) << messages[i] << " | " << messages[j];
        }
    }
}
