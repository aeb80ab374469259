/*
 * Passes texts through measureCoverage and coverageLine and compares the finished line, percentage
 * and quoted fragments included.
 */
#include "studio/training/text_coverage.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(TextCoverage, GivesTheShareOfBytesUsedAndTheFirstSkippedFragments) {
    const Tokenizer tok;
    // Shares count bytes: in "a b c d" the 3 spaces of 7 bytes are used, hence 42.9%. A fragment
    // is cut at 24 bytes but not inside a character, so 23 x's before a two-byte "ж" show the x's
    // alone. One used byte of 3001 is shown as 0.1%, not 0.0%.
    const struct {
        const char* name;
        std::string text;
        std::string line;
    } cases[] = {
        {"empty text", "", ""},
        {"only vocabulary words", "[USER]Привет![AI]", "Словарь покрывает 100.0% байт текста"},
        {"nothing but unknown words", "HelloWorld", "Словарь покрывает 0.0% байт текста. Пропущено: «HelloWorld»"},
        {"more fragments than shown", "a b c d", "Словарь покрывает 42.9% байт текста. Пропущено: «a», «b», «c» …"},
        {"control bytes are written out", "\r\n\t\x01\n", "Словарь покрывает 40.0% байт текста. Пропущено: «\\r», «\\t\\x01»"},
        {"a long fragment is cut before a character", std::string(23, 'x') + "жжж" + "\n",
         "Словарь покрывает 3.3% байт текста. Пропущено: «" + std::string(23, 'x') + "…»"},
        {"one skipped letter in a long text", std::string(3000, ' ') + "г",
         "Словарь покрывает 99.9% байт текста. Пропущено: «г»"},
        {"one used byte in a long text", " " + std::string(3000, 'x'),
         "Словарь покрывает 0.1% байт текста. Пропущено: «" + std::string(24, 'x') + "…»"},
    };
    for (const auto& c : cases) EXPECT_EQ(coverageLine(measureCoverage(tok, c.text)), c.line) << c.name;
}
