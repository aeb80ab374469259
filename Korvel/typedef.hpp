#pragma once

#include <cstdint>

// Configuration of the studio's network and text pipeline.
constexpr int MAX_CONTEXT = 256;  // tokens of context fed to the network
constexpr int EMBED_DIM = 8;      // values per token embedding
constexpr int MIDDLE_LAYER = 128;
constexpr int MAX_VOCAB = 270;    // vocabulary slots and network outputs

enum FunctionActivate_t : int32_t {
    SIGMOID = 0,
};

struct LayerStructure_t {
    int32_t size;
    FunctionActivate_t activate;
};
