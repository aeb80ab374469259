// The sequence training driver: steps, contexts, progress records, stopping.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "support/repeated_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string>
#include <vector>

namespace {

// A tiny network with 270 outputs: the driver's one-hot targets need exactly
// that many; the input width is whatever the test's input builder returns.
constexpr int32_t INPUT_WIDTH = 4;

// Holds one small network and notes what a run does: the input builder stores each context it is
// handed, the callback each progress record, and the tests compare both lists with the outcome.
// run does not empty the lists, so a test with several runs clears them itself where that matters.
struct DriverFixture : ::testing::Test {
    // Must stay above net, which is built from it: members are initialised in the order they are
    // declared.
    const LayerStructure_t layers[3] = {{INPUT_WIDTH, SIGMOID}, {3, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    NeuralNetwork net{layers, 3, false};
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    std::vector<std::vector<int32_t>> contexts;  // one per step, as the input builder saw it
    std::vector<TrainStatus> records;

    InputBuilder recordingBuilder() {
        return [this](const std::vector<int32_t>& context, const Embedder&) {
            contexts.push_back(context);
            // The input depends on the context's length alone, 0.0015 in each of the four places
            // for 15 tokens, so steps differ without a real embedding.
            return std::vector<double>(INPUT_WIDTH, 1e-4 * static_cast<double>(context.size()));
        };
    }
    ProgressCallback recordingCallback() {
        return [this](const TrainStatus& s) { records.push_back(s); };
    }
    // The default stop token belongs to no stop source, so a run without one cannot be asked to
    // stop.
    RunOutcome run(const std::string& dataset, int32_t epochs, std::stop_token stop = {}) {
        return net.trainOnSequence(tok, emb, dataset, epochs, 0.01, recordingBuilder(), recordingCallback(), stop);
    }
};

struct RecordCase {
    const char* name;
    std::string dataset;
    int32_t epochs;
    size_t steps;
    std::vector<std::pair<int32_t, int32_t>> epochAndToken;  // of each record every 10 steps
};

// The records every 10 steps, then one at the end, wherever the last step fell.
TEST_F(DriverFixture, RecordsComeEveryTenStepsCountedAcrossEpochsAndOnceAtTheEnd) {
    // A text of n tokens gives at most n - 1 steps, as the first token has nothing before it. With
    // 10 tokens over 3 epochs, epoch 1 makes steps 1 to 9, so step 10 is token 1 of epoch 2 and
    // step 20 is token 2 of epoch 3. In the last case the [USER] at index 4 is passed over: 13
    // tokens leave 11 steps, and the tenth falls on token 11.
    const RecordCase cases[] = {
        {"9 steps in one epoch: only the end's", repeated("[AI]", 10), 1, 9, {}},
        {"9 steps per epoch, 3 epochs", repeated("[AI]", 10), 3, 27, {{2, 1}, {3, 2}}},
        {"10 steps per epoch, 2 epochs", repeated("[AI]", 11), 2, 20, {{1, 10}, {2, 10}}},
        {"[USER] makes no step", "[USER]" + repeated("[AI]", 5), 2, 10, {{2, 5}}},
        {"[USER] mid-text makes no step", repeated("[AI]", 4) + "[USER]" + repeated("[AI]", 8), 1, 11, {{1, 11}}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        contexts.clear();
        records.clear();
        const RunOutcome outcome = run(c.dataset, c.epochs);
        EXPECT_EQ(outcome.end, RunEnd::Finished);
        EXPECT_EQ(outcome.steps, static_cast<int64_t>(c.steps));
        EXPECT_EQ(contexts.size(), c.steps);
        // One more than the list, for the end's record, which comes even when step 20 of 20 has
        // just been reported. It is an assertion because the loop below indexes epochAndToken by
        // record.
        ASSERT_EQ(records.size(), c.epochAndToken.size() + 1);
        const int32_t tokenCount = static_cast<int32_t>(tok.textToTokens(c.dataset).size());
        for (size_t r = 0; r < records.size(); ++r) {
            const TrainStatus& s = records[r];
            const bool last = r + 1 == records.size();
            const double stepsDone = last ? static_cast<double>(c.steps) : 10.0 * static_cast<double>(r + 1);
            const auto where = last ? std::make_pair(c.epochs, tokenCount - 1) : c.epochAndToken[r];
            EXPECT_EQ(std::make_pair(s.currentEpoch, s.currentToken), where) << "record " << r;
            EXPECT_EQ(s.totalEpochs, c.epochs);
            EXPECT_EQ(s.totalTokens, tokenCount);
            EXPECT_EQ(s.totalParams, net.getTotalParameters());
            EXPECT_FLOAT_EQ(s.percentage, static_cast<float>(stepsDone / static_cast<double>(c.steps) * 100.0));
            EXPECT_GT(s.speed, 0.0);
            EXPECT_NEAR(s.eta, (static_cast<double>(c.steps) - stepsDone) / s.speed, 1e-9);
            EXPECT_GT(s.currentLoss, 0.0);
            // Equal when the record falls on an epoch's first step, as step 10 of the 27 does: the
            // sum then holds that one loss.
            EXPECT_GE(s.epochLoss, s.currentLoss);
        }
        EXPECT_EQ(records.back().percentage, 100.0f);
        EXPECT_EQ(records.back().eta, 0.0);
        EXPECT_EQ(records.back().lastEpochLoss, records.back().epochLoss) << "the end shows the last epoch's sum";
    }
}

TEST_F(DriverFixture, EpochLossSumsOneEpochAndBecomesTheNextOnesLastEpochLoss) {
    run(repeated("[AI][EOS]", 10) + "[AI]", 2);
    ASSERT_EQ(records.size(), 5u);  // 20 steps per epoch: mid and end of each, then the run's end
    EXPECT_GT(records[1].epochLoss, records[0].epochLoss);
    EXPECT_EQ(records[0].lastEpochLoss, 0.0);
    // Step 20 closes the first epoch, yet its record still shows 0: the sum moves to lastEpochLoss
    // after that step's record. That is why it takes the run's final record, records[4], to show
    // the second epoch's sum there.
    EXPECT_EQ(records[1].lastEpochLoss, 0.0);
    EXPECT_LT(records[2].epochLoss, records[1].epochLoss) << "the sum starts again with the second epoch";
    EXPECT_EQ(records[2].lastEpochLoss, records[1].epochLoss);
    EXPECT_EQ(records[3].lastEpochLoss, records[1].epochLoss);
    EXPECT_EQ(records[4].lastEpochLoss, records[3].epochLoss);
}

TEST_F(DriverFixture, NoStepAndNoRecordWithoutEpochsOrWithoutTwoTokens) {
    // Zero and negative epoch counts, then texts that give too few tokens for one step: a lone
    // token has no successor to predict.
    const std::pair<std::string, int32_t> cases[] = {
        {repeated("[AI]", 20), 0}, {repeated("[AI]", 20), -3}, {"", 5}, {"[AI]", 5}, {"@@@ ###", 5},
    };
    for (const auto& [dataset, epochs] : cases) {
        const std::vector<float> before = net.hostWeights();
        run(dataset, epochs);
        EXPECT_TRUE(contexts.empty()) << "'" << dataset << "', " << epochs << " epochs";
        EXPECT_TRUE(records.empty()) << "'" << dataset << "', " << epochs << " epochs";
        EXPECT_EQ(net.hostWeights(), before);
    }
}

// The chat feeds the network "[USER]" + message + "[AI]" and then the reply so
// far; training must show it exactly those contexts, dialogue by dialogue.
TEST_F(DriverFixture, EachDialogueIsTrainedFromItsOwnUserTokenAsTheChatBuildsIt) {
    const std::pair<std::string, std::string> dialogues[] = {
        {"Привет!", "Приветик! Как дела?"},
        {"Как дела?", "Все хорошо! А у тебя как?"},
    };
    std::string dataset;
    std::vector<std::vector<int32_t>> expected;
    for (const auto& [message, reply] : dialogues) {
        dataset += "[USER]" + message + "[AI]" + reply + "[EOS]\n";
        // The chat's prompt, then what it appends one generated id at a time.
        std::vector<int32_t> seen = tok.textToTokens("[USER]" + message + "[AI]");
        std::vector<int32_t> generated = tok.textToTokens(reply);
        generated.push_back(0);  // [EOS]
        // The line break after [EOS] is a target as well, still in the old dialogue's context; the
        // next [USER] is not a target and starts a new context.
        generated.push_back(tok.textToTokens("\n").at(0));
        // Inside the prompt the targets are the tokens after [USER], so a prompt of n ids gives
        // the contexts of length 1 to n - 1. The full prompt is the context for the reply's first
        // id.
        for (size_t k = 1; k < seen.size(); ++k) expected.emplace_back(seen.begin(), seen.begin() + k);
        for (const int32_t id : generated) {
            expected.push_back(seen);
            seen.push_back(id);
        }
    }
    ASSERT_EQ(tok.textToTokens(dataset).front(), 2) << "the dataset starts with [USER]";
    run(dataset, 1);
    EXPECT_EQ(contexts, expected);
}

TEST_F(DriverFixture, ContextHoldsTheLast256TokensBeforeThePosition) {
    // The unit of five has no shorter repeat, so a window of the right length that starts one
    // token off differs from the expected one; a text of one repeated token would hide that.
    const std::string dataset = repeated("[AI][EOS][SYS][AI][SYS]", 70);  // 350 tokens, no resets
    const std::vector<int32_t> tokens = tok.textToTokens(dataset);
    run(dataset, 1);
    ASSERT_EQ(contexts.size(), tokens.size() - 1);
    for (size_t i = 1; i < tokens.size(); ++i) {
        // At position 256 the window is full and still starts at token 0; at 257 it starts at 1
        // and the oldest token drops out.
        const size_t first = i > 256 ? i - 256 : 0;
        ASSERT_EQ(contexts[i - 1], std::vector<int32_t>(tokens.begin() + first, tokens.begin() + i)) << "position " << i;
    }
}

TEST_F(DriverFixture, AStopRequestEndsTheRunBetweenTwoStepsAndTheEndIsReported) {
    std::stop_source source;
    const ProgressCallback stopAtFirstRecord = [&](const TrainStatus& s) {
        records.push_back(s);
        // Asked from inside the callback at step 10, so the run must notice it before step 11,
        // with no dependence on timing.
        source.request_stop();
    };
    const RunOutcome outcome = net.trainOnSequence(tok, emb, repeated("[AI]", 50), 3, 0.01, recordingBuilder(),
                                                   stopAtFirstRecord, source.get_token());
    EXPECT_EQ(outcome.end, RunEnd::Stopped);
    EXPECT_EQ(outcome.steps, 10);
    EXPECT_EQ(contexts.size(), 10u);
    ASSERT_EQ(records.size(), 2u) << "the record of step 10, then the end's";
    EXPECT_EQ(records[1].currentToken, records[0].currentToken);
    EXPECT_EQ(records[1].currentEpoch, 1);
    EXPECT_EQ(records[1].lastEpochLoss, 0.0) << "no epoch was completed";

    contexts.clear();
    records.clear();
    // The source stays in its stopped state, so its token asks this second run to stop from the
    // outset.
    const RunOutcome early = run(repeated("[AI]", 50), 3, source.get_token());
    EXPECT_EQ(early.end, RunEnd::Stopped);
    EXPECT_EQ(early.steps, 0);
    EXPECT_TRUE(contexts.empty()) << "a run asked to stop before it starts makes no step";
    EXPECT_TRUE(records.empty()) << "and has nothing to report";
}

TEST_F(DriverFixture, RunOutcomeSaysHowTheRunEndedAndHowLongItTook) {
    const RunOutcome finished = run(repeated("[AI]", 21), 2);
    EXPECT_EQ(finished.end, RunEnd::Finished);
    EXPECT_EQ(finished.steps, 40);
    EXPECT_GT(finished.seconds, 0.0);
    const RunOutcome nothing = run("@@@ ###", 2);
    EXPECT_EQ(nothing.end, RunEnd::NothingToLearn);
    EXPECT_EQ(nothing.steps, 0);
    // Not strictly greater: a run without steps may be over within one tick of the clock.
    EXPECT_GE(nothing.seconds, 0.0);
}

// Typed or dragged slider values reach the network as they are: a rate that
// is zero, negative, not finite, or zero or infinite once made a float would
// make a run learn nothing or turn every output into NaN.
TEST_F(DriverFixture, LearningRatesThatAreNotFinitePositiveFloatsAreRejectedBeforeAnything) {
    // 1e39 is past the largest float, about 3.4e38, and 1e-50 is under the smallest positive one,
    // about 1.4e-45, so both are refused although they are finite positive doubles.
    const double rates[] = {0.0, -0.01, -0.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e39, 1e-50};
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    for (const double lr : rates) {
        SCOPED_TRACE(lr);
        EXPECT_THROW(net.train(std::vector<double>(INPUT_WIDTH, 0.5), std::vector<double>(MAX_VOCAB, 0.0), lr),
                     std::invalid_argument);
        // Both entry points must refuse the rate. That no context was recorded shows the driver
        // does so before it asks for the first input.
        EXPECT_THROW(net.trainOnSequence(tok, emb, repeated("[AI]", 30), 2, lr, recordingBuilder(), recordingCallback()),
                     std::invalid_argument);
        EXPECT_TRUE(contexts.empty());
        EXPECT_TRUE(records.empty());
    }
    EXPECT_EQ(net.hostWeights(), weights);
    EXPECT_EQ(net.hostBiases(), biases);
    EXPECT_NO_THROW(net.train(std::vector<double>(INPUT_WIDTH, 0.5), std::vector<double>(MAX_VOCAB, 0.0), 1e-4))
        << "the slider's smallest value is a usable rate";
}

// A NaN input makes the step's loss NaN however small the rate; the steps made
// before it in this run are undone too, since they led there.
TEST_F(DriverFixture, AStepWithoutAFiniteLossEndsTheRunBackAtItsStartingParameters) {
    run(repeated("[AI]", 12), 1);  // the run's start is not the network's first state
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    // The first run left 11 contexts; without clearing them the count of 15 below would be reached
    // at the fourth step.
    contexts.clear();
    records.clear();
    const InputBuilder nanAtStep15 = [this](const std::vector<int32_t>& context, const Embedder& e) {
        std::vector<double> input = recordingBuilder()(context, e);
        // The inner builder has already recorded this context, so the count equals the number of
        // the step under way.
        if (contexts.size() == 15) input[0] = std::nan("");
        return input;
    };
    testing::internal::CaptureStderr();
    const RunOutcome outcome =
        net.trainOnSequence(tok, emb, repeated("[AI]", 30), 3, 0.01, nanAtStep15, recordingCallback());
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome.end, RunEnd::Diverged);
    // The failing step is counted, though the parameters go back to where they were before the
    // first of the 15.
    EXPECT_EQ(outcome.steps, 15);
    EXPECT_EQ(contexts.size(), 15u) << "no step after the one that failed";
    EXPECT_EQ(net.hostWeights(), weights);
    EXPECT_EQ(net.hostBiases(), biases);
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
    ASSERT_EQ(records.size(), 2u) << "the record of step 10, then the end's";
    EXPECT_EQ(records[1].currentToken, 15);
    EXPECT_TRUE(std::isnan(records[1].currentLoss));

    records.clear();
    EXPECT_EQ(run(repeated("[AI]", 30), 1).end, RunEnd::Finished) << "the network trains on afterwards";
    EXPECT_TRUE(std::isfinite(records.back().lastEpochLoss));
}

}  // namespace
