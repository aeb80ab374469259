#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <thread>

// Owns the thread of the training run. Destroying it asks a run under way to
// stop and waits until the run has let go of the network: declare it after the
// network and the text pipeline it trains with.
class TrainingRun {
public:
    // Starts a run on the editor's text with the epochs and learning rate of this
    // moment, unless one is under way; returns whether it started. Never waits
    // for a run.
    bool start(NeuralNetwork& nn, const Tokenizer& tok, const Embedder& emb);

private:
    std::jthread thread;
};
