// Placeholder input builder.
#include "studio/net_input.hpp"

std::vector<double> buildNetInput(const std::vector<int32_t>&, const Embedder&) { return {}; }
