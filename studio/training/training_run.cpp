#include "studio/training/training_run.hpp"

#include "Korvel/training/sliding_context.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/shell/status_line.hpp"
#include "studio/shell/ui_state.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

int32_t clampEpochs(int32_t epochs) { return std::clamp(epochs, MIN_EPOCHS, MAX_EPOCHS); }

double clampLearningRate(float lr) {
    if (!(lr >= MIN_LR)) return MIN_LR;
    return std::min(lr, MAX_LR);
}

namespace {

// Runs the driver and says on the status line how the run ended. Nothing above
// this thread could act on a failed run; it is reported once and the tab can
// start the next one. stepsDone counts the steps of the whole run, across its parts.
RunOutcome trainAndReport(std::stop_token stop, NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb,
                          const std::string& data, int32_t epochs, int32_t tokens, double lr, int64_t& stepsDone) {
    // The driver builds one input per step, so counting them tells how many
    // steps each progress record covers.
    const InputBuilder buildInput = [&stepsDone](const std::vector<int32_t>& ids, const Embedder& embedder) {
        ++stepsDone;
        return buildNetInput(ids, embedder);
    };
    const ProgressCallback onProgress = [&stepsDone](const TrainStatus& status) { storeProgress(status, stepsDone); };
    try {
        const RunOutcome outcome = nn.trainOnSequence(tok, emb, data, epochs, lr, buildInput, onProgress, stop);
        // The run reports its last step once more, unless it made none.
        TrainStatus last = currentStatus();
        if (outcome.steps == 0) last = TrainStatus{1, epochs, 0, tokens, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0f, 0};
        setStatusLine(runEndStatus(outcome, last));
        return outcome;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        setStatusLine(runFailedStatus(e.what()));
    } catch (...) {
        const char* what = "training run failed with an exception that is not a std::exception";
        std::fprintf(stderr, "%s\n", what);
        setStatusLine(runFailedStatus(what));
    }
    return {};
}

// The check of the text and, for a run, the calibration from it; false when
// there is nothing more to learn or the check did not finish.
bool checkText(std::stop_token stop, ModelRecord& model, const Tokenizer& tok, const Embedder& emb,
               const std::string& data, bool calibrate) {
    if (stop.stop_requested()) {
        reportNotChecked();
        return false;
    }
    const CheckProgress onProgress = [](int checked, int dialogues) { reportCheckProgress(checked, dialogues); };
    try {
        const LearnedCheck check = calibrate ? checkAndCalibrate(data, tok, emb, model, stop, onProgress)
                                             : checkLearnedDialogues(data, tok, emb, model.network(), stop, onProgress);
        if (!check.complete()) {
            reportNotChecked();
            return false;
        }
        reportLearned(check);
        return check.learned < check.dialogues;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        setStatusLine(runFailedStatus(e.what()));
        reportNotChecked();
    }
    return false;
}

// What a run's thread does.
struct RunPlan {
    int32_t epochs = 0;         // all of them at once, or at most these one at a time
    double lr = 0.0;
    bool untilLearned = false;  // one epoch at a time while a dialogue is not learned
    bool checkOnly = false;
};

// The body of a run's thread; clears ui.isTraining when the run is over, however it ends.
void runTraining(std::stop_token stop, ModelRecord& model, const Tokenizer& tok, const Embedder& emb,
                 const std::string& data, const std::vector<int32_t>& tokens, RunPlan plan) {
    if (plan.checkOnly) {
        checkText(stop, model, tok, emb, data, false);
        ui.isTraining = false;
        return;
    }
    // The loss curves need it to tell where an epoch ends.
    const int64_t steps = stepsPerEpoch(tokens, tok);
    restartLossCurve(steps);
    int64_t stepsDone = 0;
    const int32_t part = plan.untilLearned ? 1 : plan.epochs;
    for (int32_t done = 0; done < plan.epochs; done += part) {
        const RunOutcome outcome = trainAndReport(stop, model.network(), tok, emb, data, part,
                                                  static_cast<int32_t>(tokens.size()), plan.lr, stepsDone);
        endRunFigures();
        if (outcome.steps == 0) break;
        const bool more = checkText(stop, model, tok, emb, data, true);
        if (!more || outcome.end != RunEnd::Finished) break;
    }
    ui.isTraining = false;
}

}  // namespace

bool TrainingRun::start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb) {
    return startWith(model, tok, emb, clampEpochs(ui.epochs), false);
}

bool TrainingRun::startUntilLearned(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, int32_t maxEpochs) {
    return startWith(model, tok, emb, clampEpochs(maxEpochs), true);
}

bool TrainingRun::startCheck(ModelRecord& model, const Tokenizer& tok, const Embedder& emb) {
    if (ui.isTraining) return false;
    ui.isTraining = true;
    thread = std::jthread(runTraining, std::ref(model), std::cref(tok), std::cref(emb), std::string(ui.editorBuf),
                          std::vector<int32_t>{}, RunPlan{0, 0.0, false, true});
    return true;
}

bool TrainingRun::startWith(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, int32_t epochs,
                            bool untilLearned) {
    if (ui.isTraining) return false;
    std::string data(ui.editorBuf);
    std::vector<int32_t> tokens = tok.textToTokens(data);
    if (const std::string why = nothingToLearnStatus(tokens, tok); !why.empty()) {
        setStatusLine(why);
        return false;
    }
    // Taken here, on the interface thread: later slider moves do not reach the run.
    const double lr = clampLearningRate(ui.lr);
    setStatusLine(runStartStatus(epochs, lr));
    ui.isTraining = true;
    // From its first step the run changes the network: it is unsaved work.
    ui.work.modelUnsaved = true;
    ui.work.modelReady = true;
    // Replacing a finished run's thread joins it, which returns at once.
    thread = std::jthread(runTraining, std::ref(model), std::cref(tok), std::cref(emb), std::move(data),
                          std::move(tokens), RunPlan{epochs, lr, untilLearned, false});
    return true;
}

void TrainingRun::requestStop() {
    if (ui.isTraining) thread.request_stop();
}
