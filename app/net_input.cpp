// The network input from the last MAX_CONTEXT tokens.
#include "app/net_input.hpp"

#include "Korvel/training/sliding_context.hpp"
#include "Korvel/typedef.hpp"

#include <algorithm>
#include <cstddef>

// netInput has MAX_CONTEXT slots of EMBED_DIM values: slot k holds id k of
// the tokens' window, and the slots after the newest id are zeros. An id with no
// embedding row still takes its slot, filled with zeros by get(). Every slot is
// EMBED_DIM wide whatever the table's width, so the network always gets its
// 2048 inputs, also from an empty table.
std::vector<double> buildNetInput(const std::vector<int32_t>& tokens, const Embedder& emb) {
    const auto context = static_cast<size_t>(MAX_CONTEXT);
    const auto width = static_cast<size_t>(EMBED_DIM);
    std::vector<double> netInput;
    // Reserved whole so the vector never reallocates while it fills.
    netInput.reserve(context * width);
    for (const int32_t id : SlidingContext::window(tokens)) {
        const std::vector<double> row = emb.get(id);
        const size_t used = std::min(row.size(), width);
        netInput.insert(netInput.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used));
        netInput.insert(netInput.end(), width - used, 0.0);
    }
    netInput.resize(context * width, 0.0);
    return netInput;
}
