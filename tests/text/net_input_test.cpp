/*
 * Checks how buildNetInput lays out a token sequence as MAX_CONTEXT slots of EMBED_DIM values
 * each. The expected slots are taken from Embedder::get, so the test pins where each row lands and
 * not what the rows contain.
 */
#include "app/net_input.hpp"

#include "Korvel/typedef.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> countingIds(int n) {
    std::vector<int32_t> ids;
    // The modulo keeps ids inside the table of 270 rows: in the 300-token case, token 270 has id 0
    // again and token 299 has id 29.
    for (int i = 0; i < n; ++i) ids.push_back(i % MAX_VOCAB);
    return ids;
}

}  // namespace

// Each case names the token that must land in slot 0 and how many slots hold
// tokens; slot k then holds token firstUsed + k and every later slot zeros.
TEST(NetInput, PutsTheLastTokensOldestFirstFromSlotZeroAndZerosAfter) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const struct {
        const char* name;
        std::vector<int32_t> tokens;
        size_t firstUsed;
        size_t usedSlots;
    } cases[] = {
        {"empty sequence", {}, 0, 0},
        {"one token", {6}, 0, 1},
        {"a few tokens", {2, 11, 3}, 0, 3},
        {"ids without a row take a zero slot", {5, -1, 270, 7}, 0, 4},
        {"255 tokens leave the last slot empty", countingIds(255), 0, 255},
        {"256 tokens fill every slot", countingIds(256), 0, 256},
        {"300 tokens keep the last 256", countingIds(300), 44, 256},
    };
    for (const auto& c : cases) {
        const std::vector<double> input = buildNetInput(c.tokens, emb);
        ASSERT_EQ(input.size(), static_cast<size_t>(MAX_CONTEXT * EMBED_DIM)) << c.name;
        for (size_t slot = 0; slot < static_cast<size_t>(MAX_CONTEXT); ++slot) {
            // Tokens are indexed only for used slots, which keeps the read in range: with
            // firstUsed 44, slot 255 reads token 299, the last of 300.
            const std::vector<double> expected = slot < c.usedSlots ? emb.get(c.tokens[c.firstUsed + slot])
                                                                    : std::vector<double>(EMBED_DIM, 0.0);
            const std::vector<double> got(input.begin() + slot * EMBED_DIM, input.begin() + (slot + 1) * EMBED_DIM);
            ASSERT_EQ(got, expected) << c.name << ", slot " << slot;
        }
    }
}
