#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

#include <cstdint>
#include <thread>

// The ranges of a run's settings. The sliders keep to them, and a run clamps
// what it takes once more, so a value set any other way never reaches the network.
constexpr int32_t MIN_EPOCHS = 1;
constexpr int32_t MAX_EPOCHS = 500;
constexpr float MIN_LR = 0.0001f;
constexpr float MAX_LR = 0.1f;

int32_t clampEpochs(int32_t epochs);
// NaN, which has no place in the range, becomes the smallest rate.
double clampLearningRate(float lr);

// Owns the thread of the training run. Destroying it asks a run under way to
// stop and waits until the run has let go of the network: declare it after the
// network and the text pipeline it trains with.
class TrainingRun {
public:
    // Starts a run on the editor's text with the epochs and learning rate of this
    // moment, unless one is under way or the text has nothing to learn: fewer than
    // two vocabulary words, or dialogue markers without a word among them (the
    // status line says so, and nothing else changes); returns whether
    // it started. Never waits for a run.
    // A run that made a step ends with the check of its text and the
    // calibration of the chat's confidence, inside the run: "СТОП" ends it too.
    bool start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb);
    // The same with the learning rate of this moment, one epoch and one check
    // at a time, until every dialogue is learned or after maxEpochs epochs.
    bool startUntilLearned(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, int32_t maxEpochs);
    // Only the check of the editor's text, as a run (a model just loaded): the
    // network's calibration stays as it is.
    bool startCheck(ModelRecord& model, const Tokenizer& tok, const Embedder& emb);
    // Asks the run under way to end after the step in flight; what it learned
    // is kept. Does nothing when no run is under way. Never waits.
    void requestStop();

private:
    std::jthread thread;
    bool startWith(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, int32_t epochs, bool untilLearned);
};
