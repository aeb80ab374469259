#pragma once

#include "Korvel/token/token.hpp"

#include <cstdint>
#include <vector>

// The network input: MAX_CONTEXT slots of EMBED_DIM values, the oldest of the
// last MAX_CONTEXT tokens in slot 0 and zeros after the newest.
std::vector<double> buildNetInput(const std::vector<int32_t>& tokens, const Embedder& emb);
