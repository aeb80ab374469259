#include "Korvel/token/token.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string readSampleDataset() {
    std::ifstream in(SAMPLE_DATASET, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + SAMPLE_DATASET);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Dialogue {
    std::string message;
    std::string reply;
};

// Splits "[USER]message[AI]reply[EOS]"; the error says what is wrong with the line.
Dialogue parseDialogue(const std::string& line, std::string& error) {
    const std::string user = "[USER]", ai = "[AI]", eos = "[EOS]";
    const size_t aiAt = line.find(ai);
    if (!line.starts_with(user) || !line.ends_with(eos) || aiAt == std::string::npos) {
        error = "not [USER]message[AI]reply[EOS]";
        return {};
    }
    Dialogue d{line.substr(user.size(), aiAt - user.size()),
               line.substr(aiAt + ai.size(), line.size() - eos.size() - aiAt - ai.size())};
    for (const std::string& part : {d.message, d.reply}) {
        if (part.empty()) error = "empty message or reply";
        else if (part.front() == ' ' || part.back() == ' ') error = "space next to a marker";
        else if (part.find('[') != std::string::npos) error = "a marker inside the message or reply";
    }
    return d;
}

}  // namespace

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
