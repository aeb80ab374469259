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

// The studio's network: one input per embedding value of the context, three
// hidden layers and one output per vocabulary slot.
inline constexpr LayerStructure_t STUDIO_LAYERS[] = {
    {MAX_CONTEXT * EMBED_DIM, SIGMOID}, {2048, SIGMOID}, {2048, SIGMOID}, {1024, SIGMOID}, {MAX_VOCAB, SIGMOID},
};
inline constexpr int STUDIO_LAYER_COUNT = static_cast<int>(sizeof STUDIO_LAYERS / sizeof STUDIO_LAYERS[0]);
