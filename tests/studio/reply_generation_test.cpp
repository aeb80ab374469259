/*
 * Checks how a reply is generated, with scripted scorers in place of a network. decodeReply shows
 * the context to a scorer, turns the scores into an id and puts that id at the end of the context
 * for the next pass. It goes on until the end token, id 0, or the limit on the reply's length.
 * pickNextToken is tested by itself first.
 */
#include "studio/reply_generation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// MAX_VOCAB scores of `fill`, with the given (id, score) pairs set.
std::vector<double> scores(double fill, std::initializer_list<std::pair<int, double>> set, size_t size = MAX_VOCAB) {
    // An id must be below size, for the index is not checked; the larger size serves the case with
    // slots past MAX_VOCAB.
    std::vector<double> out(size, fill);
    for (const auto& [id, value] : set) out[static_cast<size_t>(id)] = value;
    return out;
}

// A scorer that always picks `id`, recording the contexts it is shown.
NextTokenScorer alwaysPicks(int32_t id, std::vector<std::vector<int32_t>>& seen) {
    // The push stores a copy of the context, so later changes to it do not alter the record. seen
    // is held by reference and must outlive the scorer.
    return [id, &seen](const std::vector<int32_t>& ctx) {
        seen.push_back(ctx);
        return scores(0.0, {{id, 1.0}});
    };
}

std::vector<int32_t> idsFrom(int32_t first, size_t count) {
    std::vector<int32_t> ids(count);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

}  // namespace

// The search acts as if it began with id 0 and score -1 and took only strictly larger scores. That
// keeps the first of equal scores, passes over NaN, which compares false, and gives 0 when nothing
// exceeds -1.
TEST(PickNextToken, TakesTheFirstLargestScoreAndNeverANaN) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::vector<double> out;
        int32_t id;
    } cases[] = {
        {"all zeros end the reply", scores(0.0, {}), 0},
        {"a single largest score", scores(0.1, {{7, 0.9}}), 7},
        {"a tie goes to the lowest id", scores(0.1, {{42, 0.9}, {9, 0.9}, {200, 0.9}}), 9},
        {"the last slot can win", scores(0.1, {{MAX_VOCAB - 1, 0.5}}), MAX_VOCAB - 1},
        {"a NaN never wins", scores(0.1, {{0, nan}, {3, nan}, {5, 0.2}}), 5},
        {"only NaNs give 0", scores(nan, {}), 0},
        {"nothing above -1 gives 0", scores(-2.0, {{8, -1.5}}), 0},
        {"slots past MAX_VOCAB are not looked at", scores(0.1, {{MAX_VOCAB, 5.0}, {11, 0.3}}, MAX_VOCAB + 10), 11},
    };
    for (const auto& c : cases) EXPECT_EQ(pickNextToken(c.out), c.id) << c.name;
}

TEST(DecodeReply, StopsBeforeTheEndTokenAndKeepsIdsWithoutWords) {
    // 265 has no word in the vocabulary; it is still generated and continued from.
    const std::vector<int32_t> script = {12, 265, 30, 0, 44};
    // Counts the scorer's calls as well as indexing the script: three kept ids and the end token
    // make 4, and 44 is never asked for.
    size_t step = 0;
    const NextTokenScorer scorer = [&](const std::vector<int32_t>&) { return scores(0.0, {{script[step++], 1.0}}); };
    EXPECT_EQ(decodeReply({2, 3}, scorer), (std::vector<int32_t>{12, 265, 30}));
    EXPECT_EQ(step, 4u) << "no pass after the end token";
}

TEST(DecodeReply, GeneratesAtMost128Tokens) {
    std::vector<std::vector<int32_t>> seen;
    EXPECT_EQ(decodeReply({2, 3}, alwaysPicks(17, seen)), std::vector<int32_t>(MAX_REPLY_TOKENS, 17));
    EXPECT_EQ(seen.size(), static_cast<size_t>(MAX_REPLY_TOKENS));
}

// Past the limit, a pass drops one id for the one it adds, so the size stands still. The scorer
// never picks 0, so there are more than enough passes for the four compared.
TEST(DecodeReply, ContextGrowsByEachTokenAndDropsItsOldestPastMaxContext) {
    const struct {
        size_t promptLength;
        std::vector<size_t> sizesSeen;  // of the first four passes
    } cases[] = {
        {3, {3, 4, 5, 6}},
        {MAX_CONTEXT - 1, {MAX_CONTEXT - 1, MAX_CONTEXT, MAX_CONTEXT, MAX_CONTEXT}},
        {300, {300, 300, 300, 300}},  // a long prompt does not shrink back to MAX_CONTEXT
    };
    for (const auto& c : cases) {
        std::vector<std::vector<int32_t>> seen;
        // The ids rise from 1000, so any of them tells its place in the prompt and none equals the
        // generated 17.
        const std::vector<int32_t> prompt = idsFrom(1000, c.promptLength);
        decodeReply(prompt, alwaysPicks(17, seen));
        for (size_t pass = 0; pass < c.sizesSeen.size(); ++pass)
            EXPECT_EQ(seen[pass].size(), c.sizesSeen[pass]) << "prompt " << c.promptLength << ", pass " << pass;
        // The second pass sees the generated id last, after the newest prompt ids.
        EXPECT_EQ(seen[1].back(), 17);
        EXPECT_EQ(seen[1][seen[1].size() - 2], prompt.back());
        // A prompt of MAX_CONTEXT - 1 ids has room for one more and keeps its first id; one of 300
        // loses it.
        const bool trimmed = c.promptLength + 1 > static_cast<size_t>(MAX_CONTEXT);
        EXPECT_EQ(seen[1].front(), trimmed ? prompt[1] : prompt[0]) << "prompt " << c.promptLength;
    }
}
