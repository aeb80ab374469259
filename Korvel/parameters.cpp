// The flat layout of a network's parameters and their initial values.
#include "Korvel/parameters.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

NetworkParameters::NetworkParameters(std::vector<int32_t> widths) : sizes(std::move(widths)) {
    if (sizes.size() < 2) throw std::invalid_argument("NeuralNetwork: a network needs at least two layers");
    numLayers = static_cast<int32_t>(sizes.size());
    uint32_t outputOffset = 0;
    for (int32_t l = 0; l < numLayers; ++l) {
        if (sizes[l] < 1) throw std::invalid_argument("NeuralNetwork: layer " + std::to_string(l) + " has no neurons");
        oOff.push_back(outputOffset);
        outputOffset += static_cast<uint32_t>(sizes[l]);
    }
    // The kernel addresses the parameters with 32-bit offsets, and a block's
    // size is a signed 32-bit count.
    const int64_t total = totalParameters();
    if (total > INT32_MAX)
        throw std::invalid_argument("NeuralNetwork: " + std::to_string(total) + " parameters do not fit 32-bit offsets");
    uint32_t weightOffset = 0;
    uint32_t biasOffset = 0;
    for (int32_t t = 0; t + 1 < numLayers; ++t) {
        wOff.push_back(weightOffset);
        bOff.push_back(biasOffset);
        weightOffset += static_cast<uint32_t>(sizes[t] * sizes[t + 1]);
        biasOffset += static_cast<uint32_t>(sizes[t + 1]);
    }
    h_weights.assign(weightOffset, 0.0f);
    h_biases.assign(biasOffset, 0.0f);
}

NetworkParameters NetworkParameters::initialised(const LayerStructure_t* layers, int count) {
    if (count < 2) throw std::invalid_argument("NeuralNetwork: a network needs at least two layers");
    std::vector<int32_t> widths;
    for (int l = 0; l < count; ++l) widths.push_back(layers[l].size);
    NetworkParameters params(std::move(widths));
    params.drawInitialParameters();
    return params;
}

void NetworkParameters::drawInitialParameters() {
    auto weight = h_weights.begin();
    for (int32_t t = 0; t + 1 < numLayers; ++t) {
        const int32_t wCount = sizes[t] * sizes[t + 1];
        const float scale = static_cast<float>(std::sqrt(static_cast<double>(2.0f / static_cast<float>(sizes[t]))));
        for (int32_t k = 0; k < wCount; ++k) {
            const float r = static_cast<float>(std::rand());
            *weight++ = (r / 2147483648.0f * 2.0f - 1.0f) * scale;
        }
    }
    h_biases.assign(h_biases.size(), 0.0f);
}

int64_t NetworkParameters::totalParameters() const {
    int64_t total = 0;
    for (int32_t t = 0; t + 1 < numLayers; ++t) total += static_cast<int64_t>(sizes[t]) * sizes[t + 1] + sizes[t + 1];
    return total;
}

double outputLoss(const float* out, const std::vector<double>& target) {
    double sum = 0.0;
    for (size_t k = 0; k < target.size(); ++k) {
        const double diff = target[k] - static_cast<double>(out[k]);
        sum += diff * diff;
    }
    return sum / static_cast<double>(target.size());
}
