#include "app/training_session.hpp"

#include "Korvel/training/sliding_context.hpp"
#include "app/net_input.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

int32_t clampEpochs(int32_t epochs) { return std::clamp(epochs, MIN_EPOCHS, MAX_EPOCHS); }

double clampLearningRate(float lr) {
    if (!(lr >= MIN_LR)) return MIN_LR;
    return std::min(lr, MAX_LR);
}

RunPlan planRun(RunKind kind, std::string text, int32_t epochs, float lr, const Tokenizer& tok) {
    RunPlan plan;
    plan.kind = kind;
    plan.epochs = clampEpochs(epochs);
    plan.lr = clampLearningRate(lr);
    if (kind != RunKind::CheckOnly) plan.tokens = tok.textToTokens(text);
    plan.text = std::move(text);
    return plan;
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A caught exception as the failure of the run, with the VkResult of a Vulkan
// call that a pass let through (the category's name, as vulkan.hpp gives it:
// the application does not include the Vulkan headers).
Failure failureOf(const std::exception& e) {
    Failure failure = exceptionFailure(dynamic_cast<const std::bad_alloc*>(&e) ? "std::bad_alloc" : "training run", e);
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    if (system && std::string_view(system->code().category().name()) == "vk::Result")
        failure.vkResult = system->code().value();
    return failure;
}

LearnedReport reportOf(const LearnedCheck& check) {
    LearnedReport report;
    report.state = LearnedReport::State::Done;
    report.checked = check.checked;
    report.dialogues = check.dialogues;
    report.learned = check.learned;
    const size_t listed = std::min(check.notLearned.size(), LISTED_NOT_LEARNED);
    report.firstNotLearned.assign(check.notLearned.begin(), check.notLearned.begin() + static_cast<long>(listed));
    return report;
}

// Parameters an UntilLearned run may go back to (with their version, so the
// calibration measured on them counts again), and what was measured of them.
struct Measured {
    NeuralNetwork::ParameterCopy parameters;
    LearnedCheck check;
};

}  // namespace

// The body of one run, on the session's thread. What the interface may see
// goes into the session's snapshot under its lock; the records go to the hook.
class RunThread {
public:
    RunThread(TrainingSession& session, std::stop_token stop, ModelRecord& model, const Tokenizer& tok,
              const Embedder& emb, const RunPlan& plan)
        : session(session), stop(std::move(stop)), model(model), nn(model.network()), tok(tok), emb(emb), plan(plan),
          epochSteps(stepsPerEpoch(plan.tokens, tok)) {
        result.kind = plan.kind;
    }

    void run();

private:
    TrainingSession& session;
    std::stop_token stop;
    ModelRecord& model;
    NeuralNetwork& nn;
    const Tokenizer& tok;
    const Embedder& emb;
    const RunPlan& plan;
    const int64_t epochSteps;
    const std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
    RunResult result;
    // The steps of the whole run, and for its course of one-epoch parts: the
    // steps before the part under way, their seconds and the last whole epoch's loss.
    int64_t stepsDone = 0;
    int64_t stepsBeforePart = 0;
    double secondsBeforePart = 0.0;
    double lastWholeEpochLoss = 0.0;
    bool reported = false;

    template <typename Change>
    void update(Change change) {
        std::lock_guard lock(session.mutex);
        change(session.state);
    }
    void setLearned(LearnedReport report) {
        update([&](RunSnapshot& s) { s.learned = std::move(report); });
    }

    void runTrain();
    void runUntilLearned();
    void runCheckOnly() { check(false); }
    RunOutcome trainPart(int32_t epochs, double lr);
    TrainStatus overCourse(const TrainStatus& record) const;
    void publish(const TrainStatus& record);
    void endFigures();
    std::optional<LearnedCheck> check(bool calibrate);
    Measured measured(const LearnedCheck& check);
    void goBackTo(const Measured& best);
    void noteEpoch(int32_t epoch, int learned);
    void finish();
};

void RunThread::run() {
    try {
        switch (plan.kind) {
            case RunKind::Train: runTrain(); break;
            case RunKind::UntilLearned: runUntilLearned(); break;
            case RunKind::CheckOnly: runCheckOnly(); break;
        }
    } catch (const std::exception& e) {
        result.failure = failureOf(e);
    } catch (...) {
        result.failure = Failure{.call = "training run", .path = {}, .detail = "an exception that is not a std::exception"};
    }
    if (result.failure)
        update([](RunSnapshot& s) {
            if (s.learned.state == LearnedReport::State::Checking)
                s.learned = LearnedReport::of(LearnedReport::State::NotChecked);
        });
    finish();
}

void RunThread::runTrain() {
    const RunOutcome outcome = trainPart(plan.epochs, plan.lr);
    result.outcome = outcome;
    endFigures();
    result.epochsDone = outcome.end == RunEnd::Finished ? plan.epochs : std::max(result.last.currentEpoch - 1, 0);
    if (outcome.steps > 0) check(true);
}

// Every epoch starts from the best parameters seen: an epoch that learned
// fewer dialogues than they do is taken back and the step halved, since a
// step that unlearns is too large for this text. It ends once the network
// gives back all it can: a message with two replies keeps one unlearned.
void RunThread::runUntilLearned() {
    std::optional<LearnedCheck> atStart = check(false);
    if (!atStart) {
        result.outcome.end = RunEnd::Stopped;
        result.outcome.seconds = secondsSince(startTime);
        endFigures();
        return;
    }
    KeptBest& kept = result.kept;
    kept.dialogues = atStart->dialogues;
    kept.learnable = learnableDialogues(dialoguesOf(plan.text, tok));
    kept.learnedAtStart = kept.learned = atStart->learned;
    noteEpoch(0, atStart->learned);
    Measured best = measured(*atStart);
    double lr = plan.lr;
    while (result.epochsDone < plan.epochs && best.check.learned < kept.learnable) {
        const RunOutcome part = trainPart(1, lr);
        result.outcome.steps = part.steps + result.outcome.steps;
        if (part.end == RunEnd::Stopped) break;
        ++result.epochsDone;
        std::optional<LearnedCheck> now;
        if (part.end == RunEnd::Finished) now = check(true);
        if (!now && stop.stop_requested()) break;
        // A diverged epoch is back at its start, which the best parameters are.
        noteEpoch(result.epochsDone, now ? now->learned : best.check.learned);
        if (!now || now->learned < best.check.learned) {
            goBackTo(best);
            ++kept.epochsUndone;
            lr = std::max(lr / 2.0, static_cast<double>(MIN_LR));
            continue;
        }
        best = measured(*now);
        kept.epoch = result.epochsDone;
    }
    // A stop within an epoch or its check leaves parameters nothing has measured.
    if (stop.stop_requested()) goBackTo(best);
    kept.learned = best.check.learned;
    kept.lrAtEnd = lr;
    result.outcome.end = stop.stop_requested() ? RunEnd::Stopped : RunEnd::Finished;
    result.outcome.seconds = secondsSince(startTime);
    endFigures();
}

// One call of the driver on the plan's tokens. The driver builds one input per
// step, so counting them tells how many steps each record covers.
RunOutcome RunThread::trainPart(int32_t epochs, double lr) {
    stepsBeforePart = stepsDone;
    const InputBuilder buildInput = [this](const std::vector<int32_t>& ids, const Embedder& embedder) {
        ++stepsDone;
        return buildNetInput(ids, embedder);
    };
    const ProgressCallback onProgress = [this](const TrainStatus& record) { publish(overCourse(record)); };
    const RunOutcome outcome = nn.trainOnTokens(tok, emb, plan.tokens, epochs, lr, buildInput, onProgress, stop);
    secondsBeforePart += outcome.seconds;
    if (outcome.end == RunEnd::Finished) lastWholeEpochLoss = result.last.lastEpochLoss;
    return outcome;
}

// An UntilLearned run calls the driver once an epoch; its records then count
// over the whole course, as one run of at most the plan's epochs.
TrainStatus RunThread::overCourse(const TrainStatus& record) const {
    if (plan.kind != RunKind::UntilLearned) return record;
    TrainStatus course = record;
    const int64_t planned = static_cast<int64_t>(plan.epochs) * epochSteps;
    const int64_t inPart = stepsDone - stepsBeforePart;
    course.currentEpoch = result.epochsDone + 1;
    course.totalEpochs = plan.epochs;
    // Within one epoch the driver's lastEpochLoss is 0 until its closing
    // record, which names the epoch's own loss.
    const bool closesEpoch = inPart == epochSteps && record.lastEpochLoss == record.epochLoss;
    course.lastEpochLoss = closesEpoch ? record.lastEpochLoss : lastWholeEpochLoss;
    const double seconds = secondsBeforePart + (record.speed > 0.0 ? static_cast<double>(inPart) / record.speed : 0.0);
    course.speed = seconds > 0.0 ? static_cast<double>(stepsDone) / seconds : 0.0;
    course.eta = course.speed > 0.0 ? static_cast<double>(planned - stepsDone) / course.speed : 0.0;
    course.percentage = static_cast<float>(stepsDone) / static_cast<float>(planned) * 100.0f;
    return course;
}

void RunThread::publish(const TrainStatus& record) {
    result.last = record;
    reported = true;
    {
        std::lock_guard lock(session.mutex);
        session.curve.add(record, stepsDone);
    }
    if (session.hooks.onProgress) session.hooks.onProgress(record);
}

// The training is over: the closing record keeps its figures but no time
// left, which nothing estimates any more.
void RunThread::endFigures() {
    if (!reported) {
        result.last = TrainStatus{1, plan.epochs, 0, static_cast<int32_t>(plan.tokens.size()), 0.0, 0.0, 0.0,
                                  0.0, 0.0, 0.0f, 0};
        return;
    }
    result.last.eta = 0.0;
    if (session.hooks.onProgress) session.hooks.onProgress(result.last);
}

// The check of the plan's text, and with calibrate the chat's calibration
// from it; nothing when it was stopped.
std::optional<LearnedCheck> RunThread::check(bool calibrate) {
    if (stop.stop_requested()) {
        setLearned(LearnedReport::of(LearnedReport::State::NotChecked));
        return std::nullopt;
    }
    const CheckProgress onProgress = [this](int checked, int dialogues) {
        setLearned(LearnedReport::of(LearnedReport::State::Checking, checked, dialogues));
    };
    const LearnedCheck check = calibrate ? checkAndCalibrate(plan.text, tok, emb, model, stop, onProgress)
                                         : checkLearnedDialogues(plan.text, tok, emb, nn, stop, onProgress);
    if (!check.complete()) {
        setLearned(LearnedReport::of(LearnedReport::State::NotChecked));
        return std::nullopt;
    }
    setLearned(reportOf(check));
    return check;
}

Measured RunThread::measured(const LearnedCheck& check) { return {nn.copyParameters(), check}; }

void RunThread::goBackTo(const Measured& best) {
    nn.restoreParameters(best.parameters);
    setLearned(reportOf(best.check));
}

void RunThread::noteEpoch(int32_t epoch, int learned) {
    update([&](RunSnapshot& s) { s.course.push_back({epoch, learned}); });
}

void RunThread::finish() {
    update([&](RunSnapshot& s) {
        s.result = result;
        s.underWay = false;
    });
    session.running = false;
    if (session.hooks.onEnd) session.hooks.onEnd();
}

TrainingSession::TrainingSession(Hooks hooks) : hooks(std::move(hooks)) {}

TrainingSession::~TrainingSession() = default;

bool TrainingSession::start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, RunPlan plan) {
    if (running) return false;
    // Replacing a finished run's thread joins it, which returns at once.
    thread = {};
    running = true;
    {
        std::lock_guard lock(mutex);
        RunSnapshot next;
        next.number = state.number + 1;
        next.underWay = true;
        next.kind = plan.kind;
        next.epochs = plan.epochs;
        next.lr = plan.lr;
        state = std::move(next);
        curve.restart(stepsPerEpoch(plan.tokens, tok));
    }
    thread = std::jthread([this, &model, &tok, &emb, plan = std::move(plan)](std::stop_token stop) {
        RunThread(*this, std::move(stop), model, tok, emb, plan).run();
    });
    return true;
}

void TrainingSession::requestStop() {
    if (running) thread.request_stop();
}

bool TrainingSession::underWay() const { return running; }

RunSnapshot TrainingSession::snapshot() const {
    std::lock_guard lock(mutex);
    RunSnapshot copy = state;
    copy.loss = curve.plot();
    return copy;
}
