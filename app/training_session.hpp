#pragma once

#include "Korvel/core.hpp"
#include "Korvel/failure.hpp"
#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "app/learned_check.hpp"
#include "app/loss_curve.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// One training run at a time on its own thread: its plan, its progress, the
// check of what it learned and how it ended. The interface asks for whole
// snapshots and sends requests; the run's thread writes nothing else.

// The ranges of a run's settings. The sliders keep to them, and a plan clamps
// what it takes once more, so a value set any other way never reaches the network.
constexpr int32_t MIN_EPOCHS = 1;
constexpr int32_t MAX_EPOCHS = 500;
constexpr float MIN_LR = 0.0001f;
constexpr float MAX_LR = 0.1f;

int32_t clampEpochs(int32_t epochs);
// NaN, which has no place in the range, becomes the smallest rate.
double clampLearningRate(float lr);

// The epochs "train until learned" makes at most, one epoch and one check at a time.
constexpr int32_t UNTIL_LEARNED_EPOCHS = 50;

enum class RunKind {
    Train,         // the plan's epochs, then the check of the text and the chat's calibration
    UntilLearned,  // an epoch and a check at a time, until every dialogue is learned or the epochs are done
    CheckOnly,     // only the check of the text (a model just loaded); the calibration stays
};

// What a run does, fixed when it starts: later slider moves and edits do not reach it.
struct RunPlan {
    RunKind kind = RunKind::Train;
    int32_t epochs = 0;  // all of them, or at most these for UntilLearned
    double lr = 0.0;
    std::string text;
    std::vector<int32_t> tokens;  // the text's, tokenised once for the whole run
};

// A plan with the settings clamped into their ranges and the text tokenised.
RunPlan planRun(RunKind kind, std::string text, int32_t epochs, float lr, const Tokenizer& tok);

// Not learned dialogues listed under the learned line, each a link to its editor line.
constexpr size_t LISTED_NOT_LEARNED = 5;

// What the check of a run's text found, as the learned line shows it.
struct LearnedReport {
    enum class State {
        None,        // nothing checked yet
        Checking,    // a check under way: `checked` of `dialogues` so far
        Done,        // the counts and the first not learned dialogues
        NotChecked,  // the run was stopped before its check
    };
    State state = State::None;
    int checked = 0;
    int dialogues = 0;
    int learned = 0;
    std::vector<NotLearned> firstNotLearned;  // at most LISTED_NOT_LEARNED

    static LearnedReport of(State state, int checked = 0, int dialogues = 0) {
        LearnedReport report;
        report.state = state;
        report.checked = checked;
        report.dialogues = dialogues;
        return report;
    }
};

// The learned count of an UntilLearned run after an epoch; epoch 0 is its start.
struct EpochLearned {
    int32_t epoch = 0;
    int learned = 0;
};

// How an UntilLearned run kept from ending worse than it began: the best
// parameters seen are kept, and an epoch that learned fewer dialogues than
// the best is undone and the step halved for the epochs after it.
struct KeptBest {
    int dialogues = 0;        // of the run's text
    int learnedAtStart = 0;
    int learned = 0;          // with the parameters the run ended on
    int32_t epoch = 0;        // whose parameters those are; 0 for the run's start
    int epochsUndone = 0;     // epochs that unlearned and were taken back
    double lrAtEnd = 0.0;     // the step after the halvings
    int learnable = 0;        // the most a network can give back: fewer when a message has several replies
};

// How a run ended.
struct RunResult {
    RunKind kind = RunKind::Train;
    RunOutcome outcome;         // of the training steps, all epochs together
    int32_t epochsDone = 0;     // whole epochs
    TrainStatus last{};         // the closing record, whose position a stopped run names
    std::optional<Failure> failure;  // the run or its check ended with an exception
    KeptBest kept;              // UntilLearned only
};

// One moment of the current or last run, copied out whole.
struct RunSnapshot {
    uint64_t number = 0;        // runs started so far, this one included
    bool underWay = false;
    RunKind kind = RunKind::Train;
    int32_t epochs = 0;
    double lr = 0.0;
    LossPlot loss;
    LearnedReport learned;      // None until the run's check begins
    std::vector<EpochLearned> course;  // UntilLearned: the learned count after each epoch
    std::optional<RunResult> result;   // once the run is over
};

// Owns the run's thread. Destroying it asks a run under way to stop and waits
// until the run has let go of the network: declare it after the network and
// the text pipeline it trains with.
class TrainingSession {
public:
    struct Hooks {
        // Every progress record, on the run's thread, as the driver makes it
        // (an UntilLearned run's counts over its whole course).
        ProgressCallback onProgress;
        // The last thing the run's thread does, after the snapshot shows the result.
        std::function<void()> onEnd;
    };

    explicit TrainingSession(Hooks hooks = {});
    ~TrainingSession();
    TrainingSession(const TrainingSession&) = delete;
    TrainingSession& operator=(const TrainingSession&) = delete;

    // Starts the plan on the model unless a run is under way; never waits.
    bool start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, RunPlan plan);
    // Asks the run under way to end after the step in flight; never waits.
    void requestStop();
    bool underWay() const;
    RunSnapshot snapshot() const;

private:
    friend class RunThread;
    Hooks hooks;
    std::atomic<bool> running{false};
    mutable std::mutex mutex;  // guards state and curve
    RunSnapshot state;
    LossCurve curve;
    // Last, so that it is joined before what the run writes to goes.
    std::jthread thread;
};
