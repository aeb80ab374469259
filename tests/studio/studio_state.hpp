#pragma once

#include "Korvel/core.hpp"

#include <chrono>
#include <functional>
#include <memory>

// Puts the global interface record back to its start-up values.
void resetUi();

// A small network on the host path with the studio's input and output widths:
// 2048 inputs, 16 hidden, MAX_VOCAB outputs.
std::unique_ptr<NeuralNetwork> smallNetwork();

// Polls until the condition holds; false when it still does not after the timeout.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
