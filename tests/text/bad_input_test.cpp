// Text and ids the pipeline must survive without reading out of bounds; this
// program runs again under AddressSanitizer and UndefinedBehaviorSanitizer.
#include "Korvel/token/token.hpp"
#include "Korvel/typedef.hpp"
#include "app/net_input.hpp"
#include "reference_tokenizer.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<int32_t>;

std::string randomBytes(std::mt19937& gen, size_t length) {
    // The distribution draws int because the standard does not allow char as its result type; the
    // cast then keeps the low eight bits, so all 256 byte values occur.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(byte(gen));
    return text;
}

// Whole words, words cut at any byte (also inside a character) and stray
// bytes, so that most positions sit next to a partial match.
std::string wordSoup(std::mt19937& gen, const Tokenizer& tok, int pieces) {
    // Relies on ids running from 0 without gaps: an id with no word would give "", and the modulo
    // by word.size() below would divide by zero.
    std::uniform_int_distribution<int32_t> anyId(0, static_cast<int32_t>(tok.idToWord.size()) - 1);
    std::uniform_int_distribution<int> kind(0, 3);
    std::string text;
    for (int i = 0; i < pieces; ++i) {
        const std::string word = tok.getWord(anyId(gen));
        switch (kind(gen)) {
        case 0: text += randomBytes(gen, 1 + gen() % 3); break;
        // The remainder is smaller than the word's size, so this piece is never the whole word and
        // may be empty. Kinds 2 and 3 both fall to default, which makes about half of the pieces
        // whole words.
        case 1: text += word.substr(0, gen() % word.size()); break;
        default: text += word;
        }
    }
    return text;
}

// The sample dataset has to stay first: the caller checks front() to learn whether the file was
// read, since a stream that failed to open only leaves an empty string here. With the built-in
// vocabulary of 2745 bytes the list holds 1 + 6 + 300 + 256 + 2745 = 3308 texts, the last term
// being one text for each cut of each word.
std::vector<std::string> variedTexts(const Tokenizer& tok) {
    std::vector<std::string> texts;
    std::ifstream dataset(SAMPLE_DATASET, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(dataset), std::istreambuf_iterator<char>());
    // The fixed seed gives the same texts on every run with one standard library, so the index in
    // a failure message can be looked up again.
    std::mt19937 gen(7);
    for (size_t length : {1u, 2u, 3u, 31u, 1000u, 4096u}) texts.push_back(randomBytes(gen, length));
    for (int i = 0; i < 300; ++i) texts.push_back(wordSoup(gen, tok, 1 + i % 40));
    for (int byte = 0; byte < 256; ++byte) texts.emplace_back(1, static_cast<char>(byte));
    // Every word cut at every length, at the very end of the text.
    for (const auto& [id, word] : tok.idToWord) {
        // "Да " is made of words, so the scan reaches the fragment right after a match, and a
        // search that compares past the end of the text would do it here.
        for (size_t cut = 1; cut <= word.size(); ++cut) texts.push_back("Да " + word.substr(0, cut));
    }
    return texts;
}

}  // namespace

TEST(TokenizerIndex, GivesTheTokensOfThePlainScanOfEveryEntry) {
    const Tokenizer tok;
    const std::vector<std::string> texts = variedTexts(tok);
    ASSERT_FALSE(texts.front().empty()) << "sample dataset not read from " << SAMPLE_DATASET;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(tok.textToTokens(texts[i]), referenceTokens(tok, texts[i])) << "text " << i;
    }
}

TEST(TokenizerBadInput, DropsBytesThatBeginNoWordUpToTheEndOfTheText) {
    const Tokenizer tok;
    // The zero byte case passes its length, 12 + 1 + 8 = 21 bytes, because a string built from the
    // bare literal would stop at the zero.
    const struct {
        const char* name;
        std::string text;
        Tokens expected;
    } cases[] = {
        {"zero byte between two words", std::string("Привет\0Пока", 21), {11, 147}},
        {"zero byte alone", std::string(1, '\0'), {}},
        {"lone continuation bytes", "\x80\xBF" "Да", {48}},
        {"invalid and overlong bytes", "\xFF\xFE\xC0\xAF" "Да", {48}},
        {"lead byte cut at the end", "Да\xD0", {48}},
        {"last character cut in half", "Приве\xD1", {71, 128}},
        {"em dash cut in half", "\xE2\x80", {}},
        {"marker cut at the end", "[USE", {}},
        {"hyphenated word cut falls apart into the words inside it", "Наконец-т", {46, 177, 34}},
        {"second half of a hyphenated word cut", "Пока-по\xD0", {147, 102}},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.textToTokens(c.text), c.expected) << c.name;
}

TEST(EmbedderBadInput, OddSizesAndIdsGiveEmptyOrZeroVectors) {
    const struct {
        const char* name;
        int vSize, dim;
        int32_t id;
        size_t rows;
        std::vector<double> expected;
    } cases[] = {
        {"empty table", 0, EMBED_DIM, 0, 0, {}},
        {"negative row count", -3, EMBED_DIM, 0, 0, {}},
        {"negative width", 3, -1, 1, 3, {}},
        {"lowest id", MAX_VOCAB, EMBED_DIM, INT_MIN, MAX_VOCAB, std::vector<double>(EMBED_DIM, 0.0)},
        {"highest id", MAX_VOCAB, EMBED_DIM, INT_MAX, MAX_VOCAB, std::vector<double>(EMBED_DIM, 0.0)},
    };
    // A row count of zero or less gives no rows, while a negative width keeps its 3 rows and
    // leaves them empty, so even the valid id 1 gives an empty vector.
    for (const auto& c : cases) {
        const Embedder emb(c.vSize, c.dim);
        EXPECT_EQ(emb.matrix.size(), c.rows) << c.name;
        EXPECT_EQ(emb.get(c.id), c.expected) << c.name;
    }
}

TEST(NetInputBadInput, IdsWithoutARowAndAnEmptyTableGiveZeroSlots) {
    // -1 and MAX_VOCAB are the nearest ids outside the table, and the two limits catch index
    // arithmetic that overflows.
    const std::vector<int32_t> badIds = {INT_MIN, -1, MAX_VOCAB, INT_MAX};
    const std::vector<double> zeros(MAX_CONTEXT * EMBED_DIM, 0.0);
    EXPECT_EQ(buildNetInput(badIds, Embedder(MAX_VOCAB, EMBED_DIM)), zeros);
    // With no rows there is no row width to copy, yet the input must keep its full MAX_CONTEXT *
    // EMBED_DIM values, the size of the network's first layer.
    EXPECT_EQ(buildNetInput({0, 1, 2}, Embedder(0, EMBED_DIM)), zeros);
}
