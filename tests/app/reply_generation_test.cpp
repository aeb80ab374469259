#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"
#include "support/two_dialogues.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <vulkan/vulkan.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// MAX_VOCAB scores of `fill`, with the given (id, score) pairs set.
std::vector<double> scores(double fill, std::initializer_list<std::pair<int, double>> set, size_t size = MAX_VOCAB) {
    std::vector<double> out(size, fill);
    for (const auto& [id, value] : set) out[static_cast<size_t>(id)] = value;
    return out;
}

// A scorer that always picks `id`, recording the contexts it is shown.
NextTokenScorer alwaysPicks(int32_t id, std::vector<std::vector<int32_t>>& seen) {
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

TEST(RankNextToken, TakesTheFirstLargestScoreAndNeverANaN) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::vector<double> out;
        int32_t id;
        double runnerUp;
    } cases[] = {
        {"all zeros end the reply", scores(0.0, {}), 0, 0.0},
        {"a single largest score", scores(0.1, {{7, 0.9}}), 7, 0.1},
        {"the runner-up before the winner", scores(0.1, {{3, 0.6}, {7, 0.9}}), 7, 0.6},
        {"the runner-up after the winner", scores(0.1, {{7, 0.9}, {200, 0.7}}), 7, 0.7},
        {"a tie goes to the lowest id, the other is the runner-up", scores(0.1, {{42, 0.9}, {9, 0.9}, {200, 0.9}}),
         9, 0.9},
        {"the last slot can win", scores(0.1, {{MAX_VOCAB - 1, 0.5}}), MAX_VOCAB - 1, 0.1},
        {"a NaN never wins nor runs up", scores(0.1, {{0, nan}, {3, nan}, {5, 0.2}}), 5, 0.1},
        {"only NaNs give 0", scores(nan, {}), 0, -1.0},
        {"nothing above -1 gives 0", scores(-2.0, {{8, -1.5}}), 0, -1.0},
        {"slots past MAX_VOCAB are not looked at", scores(0.1, {{MAX_VOCAB, 5.0}, {11, 0.3}}, MAX_VOCAB + 10), 11, 0.1},
    };
    for (const auto& c : cases) {
        const TokenPick pick = rankNextToken(c.out);
        EXPECT_EQ(pick.id, c.id) << c.name;
        EXPECT_EQ(pickNextToken(c.out), c.id) << c.name;
        EXPECT_DOUBLE_EQ(pick.runnerUp, c.runnerUp) << c.name;
        if (c.id != 0 || c.out[0] > -1.0) {
            EXPECT_DOUBLE_EQ(pick.score, c.out[static_cast<size_t>(c.id)]) << c.name;
        }
    }
}

TEST(DecodeReply, StopsBeforeTheEndTokenAndKeepsIdsWithoutWords) {
    // 265 has no word in the vocabulary; it is still generated and continued from.
    const std::vector<int32_t> script = {12, 265, 30, 0, 44};
    size_t step = 0;
    const NextTokenScorer scorer = [&](const std::vector<int32_t>&) { return scores(0.0, {{script[step++], 1.0}}); };
    const DecodedReply reply = decodeReply({2, 3}, scorer);
    EXPECT_EQ(reply.ids, (std::vector<int32_t>{12, 265, 30}));
    EXPECT_EQ(step, 4u) << "no pass after the end token";
    ASSERT_EQ(reply.picks.size(), 4u) << "the end token's pass counts for the confidence";
    EXPECT_EQ(reply.picks.back().id, 0);
}

TEST(DecodeReply, GeneratesAtMost128Tokens) {
    std::vector<std::vector<int32_t>> seen;
    EXPECT_EQ(decodeReply({2, 3}, alwaysPicks(17, seen)).ids, std::vector<int32_t>(MAX_REPLY_TOKENS, 17));
    EXPECT_EQ(seen.size(), static_cast<size_t>(MAX_REPLY_TOKENS));
}

TEST(DecodeReply, ContextGrowsByEachTokenAndDropsItsOldestPastMaxContext) {
    const struct {
        size_t promptLength;
        std::vector<size_t> sizesSeen;  // of the first four passes
    } cases[] = {
        {3, {3, 4, 5, 6}},
        {MAX_CONTEXT - 1, {MAX_CONTEXT - 1, MAX_CONTEXT, MAX_CONTEXT, MAX_CONTEXT}},
        {300, {MAX_CONTEXT, MAX_CONTEXT, MAX_CONTEXT, MAX_CONTEXT}},  // a long prompt's oldest ids are not seen
    };
    for (const auto& c : cases) {
        std::vector<std::vector<int32_t>> seen;
        const std::vector<int32_t> prompt = idsFrom(1000, c.promptLength);
        decodeReply(prompt, alwaysPicks(17, seen));
        for (size_t pass = 0; pass < c.sizesSeen.size(); ++pass)
            EXPECT_EQ(seen[pass].size(), c.sizesSeen[pass]) << "prompt " << c.promptLength << ", pass " << pass;
        // The second pass sees the generated id last, after the newest prompt ids.
        EXPECT_EQ(seen[1].back(), 17);
        EXPECT_EQ(seen[1][seen[1].size() - 2], prompt.back());
        const size_t dropped = std::max<size_t>(c.promptLength + 1, MAX_CONTEXT) - MAX_CONTEXT;
        EXPECT_EQ(seen[1].front(), prompt[dropped]) << "prompt " << c.promptLength;
    }
}

TEST(ReplyConfidence, IsTheMeanLeadOfItsPassesOverTheRunnerUpWithinZeroAndOne) {
    const struct {
        const char* name;
        std::vector<TokenPick> picks;
        double confidence;
    } cases[] = {
        {"no pass", {}, 0.0},
        {"one sure pass", {{0, 0.9, 0.1}}, 0.8},
        {"every pass counts alike", {{12, 0.95, 0.05}, {30, 0.6, 0.5}, {0, 0.9, 0.2}}, (0.9 + 0.1 + 0.7) / 3},
        {"the end token's pass counts too", {{12, 0.95, 0.05}, {0, 0.5, 0.45}}, (0.9 + 0.05) / 2},
        {"a high winner with a runner-up as high is unsure", {{0, 0.999, 0.995}}, 0.004},
        {"a low winner far ahead is surer", {{12, 0.4, 0.01}, {0, 0.5, 0.02}}, (0.39 + 0.48) / 2},
        {"a tie is 0", {{12, 0.7, 0.7}}, 0.0},
        {"a negative runner-up counts as 0", {{5, 0.3, -0.5}}, 0.3},
        {"a lead above 1 is 1", {{5, 3.0, 0.5}, {0, 0.9, 0.1}}, (1.0 + 0.8) / 2},
        {"a negative winner is 0", {{0, -0.5, -0.7}}, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(replyConfidence(c.picks), c.confidence, 1e-12) << c.name;
}

namespace {

// Answers "[USER]" + anything with ids 12, 30 and then "[EOS]", or throws
// `failure` at pass `failAt`.
template <typename Failure>
NextTokenScorer failingAt(size_t failAt, Failure failure) {
    return [failAt, failure, pass = size_t{0}](const std::vector<int32_t>&) mutable {
        if (pass == failAt) throw failure;
        const int32_t script[] = {12, 30, 0};
        return scores(0.0, {{script[std::min<size_t>(pass++, 2)], 1.0}});
    };
}

}  // namespace

// The speed of a reply counts these, so a Russian reply is not shown twice as fast.
// Every reply shown at the percentage or above is a confident one: the chat
// floors the confidence, so the percentage is the threshold's, rounded up.
TEST(SureFromPercent, IsTheThresholdRoundedUpOrNoneWhenNoReplyCanBeConfident) {
    const auto calibrated = [](float threshold) {
        ReplyCalibration c;
        c.threshold = threshold;
        return std::optional<ReplyCalibration>(c);
    };
    const struct {
        std::optional<ReplyCalibration> calibration;
        int percent;
    } cases[] = {{std::nullopt, -1}, {calibrated(2.0f), -1}, {calibrated(0.425f), 43},
                 {calibrated(0.5f), 50}, {calibrated(1.0f), 100}, {calibrated(0.0f), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(sureFromPercent(c.calibration), c.percent) << (c.calibration ? c.calibration->threshold : -1.0f);
        if (c.percent < 0) continue;
        EXPECT_TRUE(isConfidentReply(c.percent / 100.0, c.calibration));
    }
}

TEST(CountCharacters, CountsCodePointsNotBytes) {
    const struct {
        const char* text;
        size_t characters;
    } cases[] = {{"", 0}, {"hello", 5}, {"привет", 6}, {"Да — 5€", 7}, {"😀!", 2}};
    for (const auto& c : cases) EXPECT_EQ(countCharacters(c.text), c.characters) << c.text;
}

TEST(GenerateReply, APassThatThrowsLeavesAnEmptyReplyAndOneLineOnStderr) {
    const Tokenizer tok;
    const GeneratedReply whole = generateReply("привет", tok, failingAt(99, std::runtime_error("unused")));
    ASSERT_EQ(whole.text, tok.getWord(12) + tok.getWord(30));
    EXPECT_DOUBLE_EQ(whole.confidence, 1.0);

    const struct {
        const char* name;
        NextTokenScorer scorer;
        const char* said;
    } cases[] = {
        {"device lost on the first pass", failingAt(0, vk::DeviceLostError("vkQueueSubmit")), "vkQueueSubmit"},
        {"device lost after two tokens", failingAt(2, vk::DeviceLostError("vkWaitForFences")), "vkWaitForFences"},
        {"out of memory", failingAt(1, std::bad_alloc()), "bad_alloc"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const GeneratedReply reply = generateReply("привет", tok, c.scorer);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.text, "") << c.name;
        EXPECT_EQ(reply.charactersPerSecond, 0.0) << c.name;
        EXPECT_EQ(reply.confidence, 0.0) << c.name;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    }
}

// Two dialogues learned to the token; messages the network never saw, or saw
// spelt otherwise, meet a pass that is a toss-up.
TEST(GenerateReply, ConfidenceIsHighForLearnedDialoguesAndLowForUnseenMessages) {
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const RecordedNetwork learned = networkThatLearnedTwoDialogues(tok, emb);
    const struct {
        const char* message;
        const char* learnedReply;  // nullptr for a message not in TWO_DIALOGUES
    } cases[] = {
        {"Привет!", "Приветик! Как дела?"},
        {"Ты где?", "Я тут, рядышком!"},
        {"Доброе утро", nullptr},
        {"Приет!", nullptr},
        {"Ты тут?", nullptr},
    };
    for (const auto& c : cases) {
        const GeneratedReply reply = generateReply(c.message, tok, emb, *learned.model);
        if (c.learnedReply) {
            EXPECT_EQ(reply.text, c.learnedReply) << c.message;
            EXPECT_TRUE(reply.confident) << c.message << ": " << reply.confidence;
        } else {
            EXPECT_FALSE(reply.confident) << c.message << " -> " << reply.text << ": " << reply.confidence;
        }
    }
}

// A reply during a run waits for the step in flight and then holds the network
// for all its passes: no training step lands between two of its tokens.
TEST(GenerateReply, NoTrainingStepRunsBetweenThePassesOfAReply) {
    using Clock = std::chrono::steady_clock;
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    // Passes long enough that the reply outlasts the pauses a loaded machine puts between two steps.
    const LayerStructure_t layers[] = {{MAX_CONTEXT * EMBED_DIM, SIGMOID}, {1024, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    const auto nn = std::make_unique<NeuralNetwork>(layers, 3, NeuralNetwork::PathRequest{HOST_PATH});
    // Teaching id 17 after every context the reply will see makes it run all its passes.
    std::vector<int32_t> ctx = tok.textToTokens("[USER]Привет![AI]");
    std::vector<std::vector<double>> inputs;
    for (int g = 0; g < MAX_REPLY_TOKENS; ++g, ctx.push_back(17)) inputs.push_back(buildNetInput(ctx, emb));
    std::vector<double> target(MAX_VOCAB, 0.0);
    target[17] = 1.0;
    std::atomic<size_t> steps{0};
    std::vector<Clock::time_point> stepEnds;  // written by the trainer only, read after the join
    // A jthread, so that a failed assertion stops and joins it on the way out.
    std::jthread trainer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            nn->train(inputs[steps % inputs.size()], target, 0.1);
            stepEnds.push_back(Clock::now());
            ++steps;
        }
        stepEnds.push_back(Clock::now());
    });
    ASSERT_TRUE(waitUntil([&] { return steps >= 8 * inputs.size(); }));
    const Clock::time_point replyStart = Clock::now();
    const GeneratedReply reply = generateReply("Привет!", tok, emb, ModelRecord(*nn));
    const Clock::time_point replyEnd = Clock::now();
    trainer.request_stop();
    trainer.join();

    ASSERT_EQ(reply.text.size(), MAX_REPLY_TOKENS * tok.getWord(17).size()) << "a reply of every pass: " << reply.text;
    // Counting the steps that end before this thread reads the clock again says
    // little: a loaded machine can keep it waiting for dozens that start once
    // the reply lets go. The trainer's own record is exact: its steps run one
    // after another, so while the reply holds the network, no step but the one
    // in flight ends, and some stretch of the record with at most one step end
    // inside it lasts as long as the passes (the reply's own timing). Locked
    // per pass, a step would end between every two of its 128 passes.
    const std::chrono::duration<double> passes(static_cast<double>(countCharacters(reply.text)) / reply.charactersPerSecond);
    Clock::duration longestStretch{};
    for (size_t i = 2; i < stepEnds.size(); ++i)
        if (stepEnds[i] > replyStart && stepEnds[i - 2] < replyEnd)
            longestStretch = std::max(longestStretch, stepEnds[i] - stepEnds[i - 2]);
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_GE(Ms(longestStretch).count(), 0.99 * Ms(passes).count())
        << "training steps ended while the reply ran its passes";
}
