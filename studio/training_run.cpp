#include "studio/training_run.hpp"

#include "studio/net_input.hpp"
#include "studio/ui_state.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

// The body of a run's thread; clears ui.isTraining when the run is over, however it ends.
static void runTraining(std::stop_token stop, NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb,
                        const std::string& data, int32_t epochs, double lr) {
    const InputBuilder buildInput = buildNetInput;
    const ProgressCallback onProgress = storeStatus;
    // Nothing above this thread could act on a failed run; it is reported once
    // and the tab can start the next one.
    try {
        nn.trainOnSequence(tok, emb, data, epochs, lr, buildInput, onProgress, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "training run failed with an exception that is not a std::exception\n");
    }
    ui.isTraining = false;
}

bool TrainingRun::start(NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb) {
    if (ui.isTraining) return false;
    std::string data(ui.editorBuf);
    // Taken here, on the interface thread: later slider moves do not reach the run.
    const int32_t epochs = ui.epochs;
    const double lr = ui.lr;
    ui.isTraining = true;
    // Replacing a finished run's thread joins it, which returns at once.
    thread = std::jthread(runTraining, std::ref(nn), std::cref(tok), std::cref(emb), std::move(data), epochs, lr);
    return true;
}
