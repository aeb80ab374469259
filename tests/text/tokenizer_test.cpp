/*
 * Pins the built-in vocabulary and the way Tokenizer searches it, looks words up and adds new
 * ones. The first tests hold the word list fixed by count, size, hash and character rules; the
 * later ones expect literal ids, such as 11 for Привет, and so depend on that list and its order.
 * Each test builds its own Tokenizer, and the last two change theirs through add.
 */
#include "Korvel/token/token.hpp"
#include "reference_tokenizer.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<int32_t>;

// FNV-1a over the words in id order, each followed by a zero byte: pins every
// byte of the vocabulary and the id of every word.
uint64_t fingerprint(const std::map<int32_t, std::string>& idToWord) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ULL; };
    for (const auto& [id, word] : idToWord) {
        for (char c : word) mix(static_cast<unsigned char>(c));
        // The zero marks where a word ends; without it, moving a letter from the end of one word
        // to the start of the next would leave the hash unchanged. The ids themselves are not
        // hashed, so the vocabulary test checks separately that they run from 0 without gaps.
        mix(0);
    }
    return hash;
}

// UTF-8 continuation bytes have 10 as their top two bits, which is 0x80 to 0xBF; the lead byte
// 0xD0 gives 0xC0 here and is not one.
bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when every non-ASCII character of word is a two-byte Cyrillic code
// point (U+0400 to U+04FF).
bool nonAsciiIsCyrillic(const std::string& word) {
    for (size_t i = 0; i < word.size(); ++i) {
        const auto lead = static_cast<unsigned char>(word[i]);
        if (lead < 0x80) continue;
        // Only a two-byte lead passes: the em dash starts with 0xE2, which gives 0xE0 under the
        // mask. The length check keeps the read of the next byte inside the word.
        if ((lead & 0xE0) != 0xC0 || i + 1 >= word.size()) return false;
        const auto next = static_cast<unsigned char>(word[++i]);
        // Five bits come from the lead and six from the next byte: 0xD1 0x91 gives (0x11 << 6) |
        // 0x11 = 0x451, the letter ё.
        const uint32_t codePoint = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
        if (!isContinuationByte(next) || codePoint < 0x400 || codePoint > 0x4FF) return false;
    }
    return true;
}

bool hasLatinLetter(const std::string& word) {
    for (char c : word) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

}  // namespace

TEST(Vocabulary, HoldsTheBuiltInWordsInIdOrderByteForByte) {
    const Tokenizer tok;
    ASSERT_EQ(tok.wordToId.size(), 263u);
    ASSERT_EQ(tok.idToWord.size(), 263u);
    int32_t expectedId = 0;
    size_t totalBytes = 0;
    for (const auto& [id, word] : tok.idToWord) {
        // The map iterates in ascending id order, so this count proves that the ids are 0 to 262
        // with none left out.
        EXPECT_EQ(id, expectedId++);
        ASSERT_TRUE(tok.wordToId.contains(word)) << "id " << id;
        EXPECT_EQ(tok.wordToId.at(word), id) << "maps are not inverses at id " << id;
        totalBytes += word.size();
    }
    EXPECT_EQ(totalBytes, 2745u);
    EXPECT_EQ(fingerprint(tok.idToWord), 0xfa19de3d37391878ULL);
}

TEST(Vocabulary, KeepsTheCharactersThatAreEasyToGetWrong) {
    const Tokenizer tok;
    // Escapes fix the exact code points: ё is the single U+0451, not е with a combining mark,
    // which would look the same in an editor.
    const struct {
        int32_t id;
        std::string bytes;
    } cases[] = {
        {4, " "},
        {5, "\n"},
        {31, "7"},
        {50, "\xD1\x91\xD0\xBF\xD1\x82"},  // ёпт with U+0451
        {115, "\xE2\x80\x94"},             // em dash U+2014
        {148, "\xD0\x9F\xD0\xBE\xD0\xBA\xD0\xB0-\xD0\xBF\xD0\xBE\xD0\xBA\xD0\xB0"},  // Пока-пока
        {215, "TaVi"},
        {255, "Tavi"},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.getWord(c.id), c.bytes) << "id " << c.id;

    std::set<int32_t> longest, hyphenated;
    for (const auto& [id, word] : tok.idToWord) {
        if (word.size() == 26) longest.insert(id);
        EXPECT_LE(word.size(), 26u) << "id " << id;
        if (word.find('-') != std::string::npos) hyphenated.insert(id);
        // After a miss the scan moves on by one byte, so a word that began with a continuation
        // byte could match in the middle of a character.
        EXPECT_FALSE(isContinuationByte(static_cast<unsigned char>(word.front()))) << "id " << id;
        const bool mayHoldNonCyrillic = id == 115;
        EXPECT_TRUE(mayHoldNonCyrillic || nonAsciiIsCyrillic(word)) << "non-Cyrillic character in id " << id;
        // Ids 0 to 3 are the bracketed markers and 215 and 255 the two spellings of one name.
        // Elsewhere a Latin letter would probably be a lookalike of a Cyrillic one, which typed
        // Cyrillic text would not match.
        const bool mayHoldLatin = id <= 3 || id == 215 || id == 255;
        EXPECT_TRUE(mayHoldLatin || !hasLatinLetter(word)) << "Latin letter in id " << id;
    }
    EXPECT_EQ(longest, (std::set<int32_t>{205, 224, 244}));
    EXPECT_EQ(hyphenated, (std::set<int32_t>{20, 103, 106, 148, 199, 222, 243, 247}));
}

TEST(Tokenizer, TakesTheLongestWordAtEachPositionAndDropsTheRest) {
    const Tokenizer tok;
    // Dropped bytes leave no token behind: in "say TaVi or Tavi" the word "or" vanishes and the
    // spaces around it become two 4s in a row.
    const struct {
        const char* name;
        std::string text;
        Tokens expected;
    } cases[] = {
        {"empty text", "", {}},
        {"no word begins with any byte of [CLR]", "[CLR]", {}},
        {"longer word wins over its prefix", "Приветик", {6}},
        {"framed prompt without spaces", "[USER]Привет[AI]", {2, 11, 3}},
        {"punctuation and line feed are words", "Привет!\n", {11, 73, 5}},
        {"phrase with commas and spaces", "Привет, как дела?", {11, 7, 4, 8, 4, 9, 10}},
        {"hyphenated word is one token", "Пока-пока", {148}},
        {"a lone hyphen is dropped", "Пока-по", {147, 102}},
        {"hyphenated words in both cases", "что-то Что-то что-нибудь", {20, 4, 243, 4, 103}},
        {"case matters", "Пока пока", {147, 4, 258}},
        {"words are found inside unknown words", "привет", {71, 128}},
        {"capitals match nothing", "ПРИВЕТ", {}},
        {"em dash", "—", {115}},
        {"en dash shares two bytes with the em dash", "–", {}},
        {"Latin text only yields the Latin words", "say TaVi or Tavi", {4, 215, 4, 4, 255}},
        {"markers typed inside text", "x[EOS]y[SYS]", {0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.textToTokens(c.text), c.expected) << c.name;
}

TEST(Tokenizer, GetWordGivesTheWordOrEmptyAndNeverInserts) {
    const Tokenizer tok;
    const struct {
        int32_t id;
        std::string word;
    } cases[] = {
        {0, "[EOS]"}, {3, "[AI]"}, {115, "—"}, {215, "TaVi"}, {262, "зовут"},
        {-1, ""}, {263, ""}, {269, ""}, {INT_MIN, ""}, {INT_MAX, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.getWord(c.id), c.word) << "id " << c.id;
    // A lookup through the map's operator[] would add an entry for each missing id, so the size is
    // checked after all the lookups.
    EXPECT_EQ(tok.idToWord.size(), 263u);
}

// A re-added word takes the current count as its id, and the next new word
// takes that same id; the search must follow wordToId through both.
TEST(Tokenizer, AddAssignsTheCurrentCountAndTheSearchFollowsIt) {
    Tokenizer tok;
    tok.add("Привет!!");
    EXPECT_EQ(tok.wordToId.at("Привет!!"), 263);
    EXPECT_EQ(tok.getWord(263), "Привет!!");

    // The word is already known, so wordToId stays at 264 entries while its id moves from 11 to
    // 264. The old entry in idToWord remains, and both ids give the same word.
    tok.add("Привет");
    EXPECT_EQ(tok.wordToId.size(), 264u);
    EXPECT_EQ(tok.wordToId.at("Привет"), 264);
    EXPECT_EQ(tok.getWord(11), "Привет");
    EXPECT_EQ(tok.getWord(264), "Привет");

    // The count is still 264, so this word takes id 264 as well and replaces the text stored under
    // it; wordToId now maps both spellings to 264.
    tok.add("ПРИВЕТ");
    EXPECT_EQ(tok.wordToId.at("ПРИВЕТ"), 264);
    EXPECT_EQ(tok.getWord(264), "ПРИВЕТ");
    EXPECT_EQ(tok.wordToId.size(), 265u);

    const std::string text = "Привет!! Привет! ПРИВЕТ Приветик";
    EXPECT_EQ(tok.textToTokens(text), (Tokens{263, 4, 264, 73, 4, 264, 4, 6}));
    EXPECT_EQ(tok.textToTokens(text), referenceTokens(tok, text));
}

TEST(Tokenizer, AnAddedEmptyWordNeverMatches) {
    Tokenizer tok;
    tok.add("");
    EXPECT_EQ(tok.wordToId.at(""), 263);
    // An empty word fits at every position but advances by nothing, so taking it would keep the
    // scan in place. The x is dropped as usual, then the space and Да match.
    EXPECT_EQ(tok.textToTokens("x Да"), (Tokens{4, 48}));
}
