#include "studio_state.hpp"

#include "studio/net_input.hpp"
#include "studio/ui_state.hpp"

#include <cstring>
#include <thread>

void resetUi() {
    ui.chatLog.clear();
    storeStatus(TrainStatus{});
    ui.lr = 0.01f;
    ui.epochs = 10;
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
    ui.lastMessageAppend = DatasetAppend::NotTried;
    setStatusLine("");
    restartLossCurve(0);
    ui.coverageLine.clear();
}

std::unique_ptr<NeuralNetwork> smallNetwork() {
    const LayerStructure_t layers[] = {{2048, SIGMOID}, {16, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    return std::make_unique<NeuralNetwork>(layers, 3, false);
}

const char* const TWO_DIALOGUES =
    "[USER]Привет![AI]Приветик! Как дела?[EOS]\n[USER]Ты где?[AI]Я тут, рядышком![EOS]\n";

std::unique_ptr<NeuralNetwork> networkThatLearnedTwoDialogues(const Tokenizer& tok, const Embedder& emb) {
    const LayerStructure_t layers[] = {{MAX_CONTEXT * EMBED_DIM, SIGMOID}, {256, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    auto nn = std::make_unique<NeuralNetwork>(layers, 3, NeuralNetwork::PathRequest{HOST_PATH});
    // 20 epochs at 0.05 leave every pass of both replies well ahead of its runner-up.
    nn->trainOnSequence(tok, emb, TWO_DIALOGUES, 20, 0.05, buildNetInput, {});
    return nn;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
