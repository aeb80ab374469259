// A training run on the session's thread: "train until learned" as one run
// over its whole course, and its guard against ending worse than it began.
#include "app/training_session.hpp"

#include "support/repeated_text.hpp"
#include "support/two_dialogues.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The two dialogues the fixture's network knows, and one it has never seen.
const std::string THREE_DIALOGUES = std::string(TWO_DIALOGUES) + "[USER]Как дела?[AI]Все хорошо![EOS]\n";

// Holds one session and the state its hooks write to. A test calls start, the hooks fill records
// and set ended while the run goes on, and the test waits on ended before it reads the result or
// uses the network.
class TrainingSessionTest : public testing::Test {
protected:
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    std::mutex recordsMutex;
    std::vector<TrainStatus> records;
    std::atomic<bool> ended{false};
    // After what its hooks write to: it stops and joins a run first.
    TrainingSession session{{.onProgress =
                                 [this](const TrainStatus& status) {
                                     std::lock_guard lock(recordsMutex);
                                     records.push_back(status);
                                 },
                             .onEnd = [this] { ended = true; }}};

    // Both are reset before the session starts. A true left from an earlier run would end the next
    // wait at once, and clearing after the start could drop the new run's first records. The clear
    // takes no lock, so no run may be under way here.
    bool start(ModelRecord& model, RunKind kind, const std::string& text, int32_t epochs, float lr) {
        ended = false;
        records.clear();
        return session.start(model, tok, emb, planRun(kind, text, epochs, lr, tok));
    }
    // EXPECT rather than ASSERT, as ASSERT needs a function that returns void. If the wait runs
    // out, the snapshot is returned all the same, so callers check its result first.
    RunSnapshot runToEnd(ModelRecord& model, RunKind kind, const std::string& text, int32_t epochs, float lr) {
        EXPECT_TRUE(start(model, kind, text, epochs, lr));
        EXPECT_TRUE(waitUntil([this] { return ended.load(); }, std::chrono::seconds(120)));
        return session.snapshot();
    }
    // Counts on the network itself, apart from what the run reports. Call it only once the run has
    // ended, as the run changes the same network.
    int learnedNow(NeuralNetwork& nn, const std::string& text) {
        return checkLearnedDialogues(text, tok, emb, nn).learned;
    }
};

}  // namespace

TEST_F(TrainingSessionTest, UntilLearnedShowsItsWholeCourseAndEndsWithWhatItLearnedAfterHowManyEpochs) {
    RecordedNetwork net = networkThatLearnedTwoDialogues(tok, emb);
    // Throws away what the fixture learned, so the run has to learn the replies itself instead of
    // starting with both known.
    net.nn->resetParameters();
    const RunSnapshot run = runToEnd(*net.model, RunKind::UntilLearned, TWO_DIALOGUES, 40, 0.05f);
    ASSERT_TRUE(run.result.has_value());
    const RunResult& result = *run.result;
    ASSERT_FALSE(result.failure.has_value()) << result.failure->describe();
    EXPECT_EQ(result.outcome.end, RunEnd::Finished);
    EXPECT_EQ(result.kept.dialogues, 2);
    EXPECT_EQ(result.kept.learned, 2);
    EXPECT_LT(result.kept.learnedAtStart, 2) << "a new network knows neither reply";
    EXPECT_EQ(learnedNow(*net.nn, TWO_DIALOGUES), 2);
    ASSERT_GT(result.epochsDone, 0);
    EXPECT_LT(result.epochsDone, 40) << "it stops once everything is learned";

    // The learned count at its start and after every epoch.
    ASSERT_EQ(run.course.size(), static_cast<size_t>(result.epochsDone) + 1);
    // Entry 0 is the count before training, so a run of 5 epochs leaves 6 entries, numbered 0 to
    // 5, but only 5 loss means.
    for (size_t k = 0; k < run.course.size(); ++k) EXPECT_EQ(run.course[k].epoch, static_cast<int32_t>(k));
    EXPECT_EQ(run.course.back().learned, 2);
    EXPECT_EQ(run.loss.epochMeans.size(), static_cast<size_t>(result.epochsDone)) << "one point per epoch";

    // One run of at most 40 epochs to the records, not one run of one epoch after another.
    std::lock_guard lock(recordsMutex);
    ASSERT_FALSE(records.empty());
    float percentage = 0.0f;
    int32_t epoch = 1;
    // Each record is held against the one before it: neither the epoch nor the percentage may step
    // back, as they would if every epoch were a run of its own.
    for (const TrainStatus& r : records) {
        EXPECT_EQ(r.totalEpochs, 40);
        EXPECT_GE(r.currentEpoch, epoch);
        EXPECT_GE(r.percentage, percentage);
        EXPECT_TRUE(std::isfinite(r.eta) && std::isfinite(r.speed));
        epoch = r.currentEpoch;
        percentage = r.percentage;
    }
    EXPECT_EQ(records.back().currentEpoch, result.epochsDone);
    EXPECT_EQ(records.back().eta, 0.0) << "nothing estimates a time left once it is over";
    EXPECT_LT(records.back().percentage, 100.0f);
}

// Whatever an epoch does, the run ends on the best parameters it saw, and
// says how many epochs it took back and what step it ended with.
TEST_F(TrainingSessionTest, UntilLearnedNeverEndsWithFewerDialoguesLearnedThanItsBest) {
    bool undidAnEpoch = false;
    for (const float lr : {0.1f, 0.05f, 0.002f}) {
        SCOPED_TRACE("LR " + std::to_string(lr));
        RecordedNetwork net = networkThatLearnedTwoDialogues(tok, emb);
        const RunSnapshot run = runToEnd(*net.model, RunKind::UntilLearned, THREE_DIALOGUES, 6, lr);
        ASSERT_TRUE(run.result.has_value());
        const KeptBest& kept = run.result->kept;
        EXPECT_EQ(kept.learnedAtStart, 2);
        EXPECT_GE(kept.learned, kept.learnedAtStart);
        EXPECT_EQ(learnedNow(*net.nn, THREE_DIALOGUES), kept.learned) << "the network is not the one counted";
        ASSERT_FALSE(run.course.empty());
        int best = run.course.front().learned;
        int undone = 0;
        // Replays the course to work out what the run should report. A count below the best so far
        // is an undone epoch, an equal one is kept: 2, 1, 2, 3, 2 gives a best of 3 with 2 undone.
        for (size_t k = 1; k < run.course.size(); ++k) {
            if (run.course[k].learned < best) ++undone;
            best = std::max(best, run.course[k].learned);
        }
        EXPECT_EQ(kept.learned, best);
        EXPECT_EQ(kept.epochsUndone, undone);
        undidAnEpoch = undidAnEpoch || undone > 0;
        // Each undone epoch halves the step, never below MIN_LR: from 0.1, two undone epochs lead
        // to 0.025 if the floor is lower.
        EXPECT_DOUBLE_EQ(kept.lrAtEnd, std::max(static_cast<double>(lr) / std::pow(2.0, undone),
                                                static_cast<double>(MIN_LR)));
        EXPECT_EQ(run.learned.state, LearnedReport::State::Done);
        EXPECT_EQ(run.learned.learned, kept.learned);
    }
    // The largest step unlearns the fixture's first epoch (2 learned, then 1).
    EXPECT_TRUE(undidAnEpoch) << "no step of the table unlearned an epoch: add one that does, so the undo is tested";
}

TEST_F(TrainingSessionTest, AStopDuringUntilLearnedGoesBackToTheBestParametersSeen) {
    RecordedNetwork net = networkThatLearnedTwoDialogues(tok, emb);
    // Thirty copies give 90 dialogues an epoch, so the stop comes while there is much left to do.
    const std::string text = repeated(THREE_DIALOGUES, 30);
    ASSERT_TRUE(start(*net.model, RunKind::UntilLearned, text, 50, 0.1f));
    // Waiting for a record puts the stop inside a run that is already reporting progress. The lock
    // is needed because the hook may be appending.
    ASSERT_TRUE(waitUntil([this] {
        std::lock_guard lock(recordsMutex);
        return !records.empty();
    }));
    session.requestStop();
    ASSERT_TRUE(waitUntil([this] { return ended.load(); }));
    const RunSnapshot run = session.snapshot();
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.result->outcome.end, RunEnd::Stopped);
    EXPECT_GE(run.result->kept.learned, run.result->kept.learnedAtStart);
    // Recounted after the stop: the network must hold the kept parameters, not those the
    // interrupted epoch had reached.
    EXPECT_EQ(learnedNow(*net.nn, text), run.result->kept.learned);
    EXPECT_EQ(run.learned.state, LearnedReport::State::Done) << "the parameters kept were counted";
}

TEST_F(TrainingSessionTest, ARunThatThrowsEndsWithTheFailureAsAValueAndAllowsTheNext) {
    // Its output is narrower than the one-hot targets, so the first step throws.
    const LayerStructure_t narrow[] = {{2048, SIGMOID}, {16, SIGMOID}, {10, SIGMOID}};
    NeuralNetwork narrowNet(narrow, 3, false);
    ModelRecord narrowModel(narrowNet);
    const RunSnapshot failed = runToEnd(narrowModel, RunKind::Train, TWO_DIALOGUES, 1, 0.01f);
    // An exception that left a thread's function would end the whole program, so the failure has
    // to arrive here as a value in the result.
    ASSERT_TRUE(failed.result.has_value());
    ASSERT_TRUE(failed.result->failure.has_value());
    EXPECT_FALSE(failed.result->failure->detail.empty());
    EXPECT_FALSE(session.underWay());

    RecordedNetwork net = networkThatLearnedTwoDialogues(tok, emb);
    const RunSnapshot next = runToEnd(*net.model, RunKind::Train, TWO_DIALOGUES, 1, 0.001f);
    // The failed run used up a number of its own, and the same session takes the next run.
    EXPECT_EQ(next.number, failed.number + 1);
    ASSERT_TRUE(next.result.has_value());
    EXPECT_FALSE(next.result->failure.has_value());
    EXPECT_EQ(next.learned.state, LearnedReport::State::Done);
}
