#pragma once

#include <cstdint>

// A default run: what the training tab starts with, and what the benchmark,
// the tools and the tests mean by "a default run".
constexpr int32_t DEFAULT_EPOCHS = 10;
constexpr float DEFAULT_LEARNING_RATE = 0.01f;
