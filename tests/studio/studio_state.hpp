#pragma once

#include "headless_ui.hpp"

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// Puts the global interface record back to its start-up values.
void resetUi();

// A small network on the host path with the studio's input and output widths:
// 2048 inputs, 16 hidden, MAX_VOCAB outputs.
std::unique_ptr<NeuralNetwork> smallNetwork();

// Two short dialogues, and a network on the host path that has learned them
// to the token: 2048 inputs, 256 hidden (wide enough that the steep hidden
// layer tells their contexts apart), MAX_VOCAB outputs.
extern const char* const TWO_DIALOGUES;
std::unique_ptr<NeuralNetwork> networkThatLearnedTwoDialogues(const Tokenizer& tok, const Embedder& emb);

// Polls until the condition holds; false when it still does not after the timeout.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// What every panel test draws with: a window-less interface, the text pipeline
// and a small network, with the interface record back at its start-up values.
class StudioTest : public testing::Test {
protected:
    HeadlessUi screen;
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    std::unique_ptr<NeuralNetwork> nn = smallNetwork();

    void SetUp() override { resetUi(); }
};
