#include "Korvel/token/token.hpp"
#include "Korvel/typedef.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace {

// The same draw worked out another way: the 64-bit sum is exact in long
// double and rounds to double once; the final scale and shift are exact in
// long double too, so each of the two conversions is the one rounding.
double canonicalInLongDouble(std::mt19937& gen) {
    const long double low = gen();
    const long double high = gen();
    const auto sum = static_cast<double>(low + high * 4294967296.0L);
    long double u = static_cast<long double>(sum) / 18446744073709551616.0L;
    if (u >= 1.0L) u = 1.0L - 0x1p-53L;
    return static_cast<double>(u * 2.0L - 1.0L);
}

}  // namespace

// Values computed once by an independent MT19937 with exact rational arithmetic.
TEST(Embedder, HoldsThePinnedValuesOfTheSeededTable) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const struct {
        int row, col;
        double value;
    } cases[] = {
        {0, 0, 0x1.2fa8f6cd7f878p-1},   {0, 1, -0x1.4429abc43277fp-1}, {0, 7, -0x1.5490945912124p-2},
        {1, 0, -0x1.6db4526198755p-1},  {262, 3, -0x1.377581c66a86cp-1}, {269, 7, 0x1.d20844abfb318p-3},
    };
    for (const auto& c : cases) EXPECT_EQ(emb.matrix[c.row][c.col], c.value) << "row " << c.row << " col " << c.col;
}

TEST(Embedder, EveryValueIsTheTwoDrawCanonicalFormulaInRowOrder) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    ASSERT_EQ(emb.matrix.size(), static_cast<size_t>(MAX_VOCAB));
    std::mt19937 gen(42);
    for (size_t row = 0; row < emb.matrix.size(); ++row) {
        ASSERT_EQ(emb.matrix[row].size(), static_cast<size_t>(EMBED_DIM)) << "row " << row;
        for (size_t col = 0; col < emb.matrix[row].size(); ++col) {
            const double value = emb.matrix[row][col];
            ASSERT_EQ(value, canonicalInLongDouble(gen)) << "row " << row << " col " << col;
            ASSERT_GE(value, -1.0);
            ASSERT_LT(value, 1.0);
        }
    }
}

TEST(Embedder, SameSizesGiveTheSameTableAndFewerRowsItsLeadingRows) {
    const Embedder full(MAX_VOCAB, EMBED_DIM);
    EXPECT_EQ(Embedder(MAX_VOCAB, EMBED_DIM).matrix, full.matrix);
    const Embedder small(5, EMBED_DIM);
    ASSERT_EQ(small.matrix.size(), 5u);
    for (size_t row = 0; row < small.matrix.size(); ++row) EXPECT_EQ(small.matrix[row], full.matrix[row]) << "row " << row;
}

TEST(Embedder, GetCopiesARowOrGivesZerosAsWideAsRowZero) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::vector<double> zeros(EMBED_DIM, 0.0);
    const struct {
        int32_t id;
        std::vector<double> expected;
    } cases[] = {
        {0, emb.matrix[0]}, {263, emb.matrix[263]}, {269, emb.matrix[269]},
        {-1, zeros}, {270, zeros}, {INT_MAX, zeros}, {INT_MIN, zeros},
    };
    for (const auto& c : cases) EXPECT_EQ(emb.get(c.id), c.expected) << "id " << c.id;
}
