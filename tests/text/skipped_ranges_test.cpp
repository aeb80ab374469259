/*
 * Checks that skippedRanges reports exactly the bytes textToTokens drops, as ranges of byte
 * offsets whose end is exclusive. A table pins known ranges; random text is then cut at the
 * reported ranges and the stretches between them are tokenized separately. Both the tokens and the
 * byte counts must add up to those of the whole text.
 */
#include "Korvel/token/token.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Ranges = std::vector<ByteRange>;

// Random text of vocabulary words, Latin letters, spaces and arbitrary bytes,
// so that matches, skipped runs and broken characters meet in every order.
std::string randomText(const Tokenizer& tok, std::mt19937& gen) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> wordId(0, static_cast<int>(tok.idToWord.size()) - 1);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 60);
    std::string text;
    // The draw counts pieces, not bytes: a word adds its whole length, and a draw of 0 gives the
    // empty text.
    for (int i = length(gen); i > 0; --i) {
        switch (kind(gen)) {
        case 0: text += tok.getWord(wordId(gen)); break;
        case 1: text += static_cast<char>(letter(gen)); break;
        case 2: text += ' '; break;
        default: text += static_cast<char>(byte(gen)); break;
        }
    }
    return text;
}

}  // namespace

TEST(SkippedRanges, AreTheMaximalRunsOfBytesThatBeginNoWord) {
    const Tokenizer tok;
    // Offsets count bytes, not characters. In "Приветик7x" the eight Cyrillic letters take bytes 0
    // to 15 and the word "7" takes byte 16, so the skipped x is {17, 18}.
    const struct {
        const char* name;
        std::string text;
        Ranges expected;
    } cases[] = {
        {"empty text", "", {}},
        {"only words", "Привет, как дела?", {}},
        {"one unknown word", "HelloWorld", {{0, 10}}},
        {"English between spaces and punctuation", "Hello world, this is English text only.",
         {{0, 5}, {6, 11}, {13, 17}, {18, 20}, {21, 28}, {29, 33}, {34, 38}}},
        {"a Cyrillic letter that begins no word is skipped whole", "жПривет", {{0, 2}}},
        {"a byte after the last word", "Приветик7x", {{17, 18}}},
        {"a run reaching the end", "[AI]xy", {{4, 6}}},
        {"markers' brackets without a marker", "[CLR]", {{0, 5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.skippedRanges(c.text), c.expected) << c.name;
}

// The covered stretches between skipped ranges, tokenized one by one, give
// exactly textToTokens of the whole text, and their words fill them byte for
// byte: the two functions see the same walk.
TEST(SkippedRanges, AgreeWithTextToTokensOnRandomText) {
    const Tokenizer tok;
    std::mt19937 gen(20240611);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(tok, gen);
        SCOPED_TRACE("round " + std::to_string(round));
        const Ranges skipped = tok.skippedRanges(text);

        std::vector<int32_t> pieced;
        size_t coveredBytes = 0;
        size_t pos = 0;
        // Reads pos by reference, so it must run before pos moves past the range. A stretch of no
        // bytes, as when the text opens with a skipped range, adds no tokens.
        auto takeStretch = [&](size_t end) {
            for (const int32_t id : tok.textToTokens(text.substr(pos, end - pos))) {
                pieced.push_back(id);
                coveredBytes += tok.getWord(id).size();
            }
        };
        for (const ByteRange& range : skipped) {
            ASSERT_LT(range.begin, range.end);
            ASSERT_LE(range.end, text.size());
            // The comparison is strict because touching ranges would be one run split in two: {0,
            // 2} followed by {2, 3} fails, as 2 > 2 is false. Only the first range may begin at
            // pos, when that is 0.
            ASSERT_TRUE(pos == 0 || range.begin > pos) << "adjacent or overlapping ranges at " << range.begin;
            takeStretch(range.begin);
            pos = range.end;
        }
        // The loop stops at the last skipped range, so the words after it, or the whole text when
        // nothing was skipped, are taken here.
        takeStretch(text.size());

        ASSERT_EQ(pieced, tok.textToTokens(text));
        size_t skippedBytes = 0;
        for (const ByteRange& range : skipped) skippedBytes += range.end - range.begin;
        ASSERT_EQ(coveredBytes + skippedBytes, text.size());
    }
}
