// Placeholder training driver.
#include "Korvel/core.hpp"

void NeuralNetwork::trainOnSequence(const Tokenizer&, const Embedder&, const std::string&, int32_t, double,
                                    const InputBuilder&, const ProgressCallback&, std::stop_token) {}
