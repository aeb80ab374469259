#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"

#include <memory>

// Two short dialogues.
inline const char* const TWO_DIALOGUES =
    "[USER]Привет![AI]Приветик! Как дела?[EOS]\n[USER]Ты где?[AI]Я тут, рядышком![EOS]\n";

// A network and its model record, which holds its calibration.
struct RecordedNetwork {
    std::unique_ptr<NeuralNetwork> nn;
    std::unique_ptr<ModelRecord> model;
};

// A network on the host path that has learned TWO_DIALOGUES to the token:
// 2048 inputs, a steep hidden layer of 256 (wide enough to tell their contexts
// apart) under a smooth one of 256, MAX_VOCAB outputs; calibrated as a run in the
// studio leaves it.
inline RecordedNetwork networkThatLearnedTwoDialogues(const Tokenizer& tok, const Embedder& emb) {
    const LayerStructure_t layers[] = {
        {MAX_CONTEXT * EMBED_DIM, SIGMOID}, {256, SIGMOID}, {256, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    auto nn = std::make_unique<NeuralNetwork>(layers, 4, NeuralNetwork::PathRequest{HOST_PATH});
    auto model = std::make_unique<ModelRecord>(*nn);
    // 20 epochs at 0.05 leave every pass of both replies well ahead of its runner-up.
    nn->trainOnSequence(tok, emb, TWO_DIALOGUES, 20, 0.05, buildNetInput, {});
    checkAndCalibrate(TWO_DIALOGUES, tok, emb, *model);
    return {std::move(nn), std::move(model)};
}
