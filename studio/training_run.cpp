#include "studio/training_run.hpp"

#include "Korvel/training/sliding_context.hpp"
#include "app/net_input.hpp"
#include "studio/status_line.hpp"
#include "studio/ui_state.hpp"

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
// start the next one.
void trainAndReport(std::stop_token stop, NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb,
                    const std::string& data, int32_t epochs, int32_t tokens, double lr) {
    // The driver builds one input per step, so counting them tells how many
    // steps each progress record covers.
    int64_t stepsDone = 0;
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        setStatusLine(runFailedStatus(e.what()));
    } catch (...) {
        const char* what = "training run failed with an exception that is not a std::exception";
        std::fprintf(stderr, "%s\n", what);
        setStatusLine(runFailedStatus(what));
    }
}

// The body of a run's thread; clears ui.isTraining when the run is over, however it ends.
void runTraining(std::stop_token stop, NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb,
                 const std::string& data, const std::vector<int32_t>& tokens, int32_t epochs, double lr) {
    // The loss curves need it to tell where an epoch ends.
    const int64_t steps = stepsPerEpoch(tokens, tok);
    restartLossCurve(steps);
    trainAndReport(stop, nn, tok, emb, data, epochs, static_cast<int32_t>(tokens.size()), lr);
    endRunFigures();
    ui.isTraining = false;
}

}  // namespace

bool TrainingRun::start(NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb) {
    if (ui.isTraining) return false;
    std::string data(ui.editorBuf);
    std::vector<int32_t> tokens = tok.textToTokens(data);
    if (const std::string why = nothingToLearnStatus(tokens, tok); !why.empty()) {
        setStatusLine(why);
        return false;
    }
    // Taken here, on the interface thread: later slider moves do not reach the run.
    const int32_t epochs = clampEpochs(ui.epochs);
    const double lr = clampLearningRate(ui.lr);
    setStatusLine(runStartStatus(epochs, lr));
    ui.isTraining = true;
    // Replacing a finished run's thread joins it, which returns at once.
    thread = std::jthread(runTraining, std::ref(nn), std::cref(tok), std::cref(emb), std::move(data),
                          std::move(tokens), epochs, lr);
    return true;
}

void TrainingRun::requestStop() {
    if (ui.isTraining) thread.request_stop();
}
