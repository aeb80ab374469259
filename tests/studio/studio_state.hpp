#pragma once

#include "headless_ui.hpp"

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"
#include "support/two_dialogues.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Puts the global interface record back to its start-up values.
void resetUi();

// Waits until the run under way is over, then takes its end into ui as a
// frame would; false when it is still going after the timeout.
bool runEnded(TrainingRun& run, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A small network on the host path with the studio's input and output widths:
// 2048 inputs, 16 hidden, MAX_VOCAB outputs.
std::unique_ptr<NeuralNetwork> smallNetwork();

// What every panel test draws with: a window-less interface, the text pipeline
// and a small network, with the interface record back at its start-up values.
class StudioTest : public testing::Test {
protected:
    HeadlessUi screen;
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    std::unique_ptr<NeuralNetwork> nn = smallNetwork();
    // The network's model record, as the studio keeps it beside the network.
    std::unique_ptr<ModelRecord> model = std::make_unique<ModelRecord>(*nn);

    void SetUp() override { resetUi(); }
    // Another network (and its record) in place of the fixture's.
    void adopt(RecordedNetwork learned) {
        model = std::move(learned.model);
        nn = std::move(learned.nn);
    }
    void adopt(std::unique_ptr<NeuralNetwork> network) {
        model = std::make_unique<ModelRecord>(*network);
        nn = std::move(network);
    }
};
