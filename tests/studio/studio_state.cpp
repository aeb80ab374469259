/*
 * Gives the studio tests a known starting point: start-up values in the global ui record, a
 * bounded wait for a run's end, and a small network to train.
 */
#include "studio_state.hpp"

#include "Korvel/training/run_defaults.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstring>

void resetUi() {
    ui.chatLog.clear();
    ui.chatLayout = {};
    storeStatus(TrainStatus{});
    ui.lr = DEFAULT_LEARNING_RATE;
    ui.epochs = DEFAULT_EPOCHS;
    // Zeroing the whole buffer first leaves nothing of a longer earlier name behind the new one.
    std::memset(ui.fileBuf, 0, sizeof ui.fileBuf);
    std::strcpy(ui.fileBuf, "dataset.txt");
    std::memset(ui.modelFileBuf, 0, sizeof ui.modelFileBuf);
    std::strcpy(ui.modelFileBuf, "model.bin");
    std::memset(ui.editorBuf, 0, sizeof ui.editorBuf);
    std::memset(ui.inputBuf, 0, sizeof ui.inputBuf);
    ui.scrollChat = true;
    ui.isTraining = false;
    ui.genSpeed = 0.0;
    ui.deviceMenu = {};
    ui.lastMessage.clear();
    ui.lastReply.clear();
    ui.genConfidence = 0.0;
    ui.genConfident = false;
    ui.lastMessageAppend = DatasetAppend::NotTried;
    setStatusLine("");
    ui.run = RunView{};
    ui.coverageLine.clear();
    ui.work = WorkState{};
    ui.learned = LearnedLine{};
}

bool runEnded(TrainingRun& run, std::chrono::milliseconds timeout) {
    if (!waitUntil([] { return !ui.isTraining; }, timeout)) return false;
    // Reached only once isTraining is false; on a timeout the run's end has not been taken into
    // ui.
    run.follow();
    return true;
}

std::unique_ptr<NeuralNetwork> smallNetwork() {
    const LayerStructure_t layers[] = {{2048, SIGMOID}, {16, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    return std::make_unique<NeuralNetwork>(layers, 3, false);
}

