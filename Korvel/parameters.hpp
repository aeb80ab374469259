#pragma once

#include "Korvel/typedef.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// A network's parameters in their flat layout. Transition t connects layer t
// to layer t+1; its weight block is (prev, next) row-major from wOff[t]:
// weight (i -> j) is at wOff[t] + i * sizes[t+1] + j, and its biases, one per
// neuron of layer t+1, start at bOff[t]. Layer l takes the slots from oOff[l]
// of an activation or error array of activationCount() floats.
struct NetworkParameters {
    int32_t numLayers = 0;
    std::vector<int32_t> sizes;
    std::vector<float> h_weights;
    std::vector<float> h_biases;
    std::vector<uint32_t> wOff;
    std::vector<uint32_t> bOff;
    std::vector<uint32_t> oOff;

    // The layout of `widths` with every parameter 0; std::invalid_argument for
    // fewer than two layers, a layer without neurons, or more parameters than
    // 32-bit offsets reach.
    explicit NetworkParameters(std::vector<int32_t> widths);
    // The widths of a layer table, with the initial weights drawn from rand().
    static NetworkParameters initialised(const LayerStructure_t* layers, int count);

    // Weights take consecutive rand() draws, (r / 2^31 * 2 - 1) * sqrt(2 / fan-in),
    // in single precision, transition after transition; biases go back to 0.
    // The caller seeds rand().
    void drawInitialParameters();

    int64_t totalParameters() const;
    size_t activationCount() const { return oOff.back() + static_cast<uint32_t>(sizes.back()); }
};

// The loss of a training step on either path: the mean squared error, in
// double, of the output layer `out` (target.size() floats) against `target`.
double outputLoss(const float* out, const std::vector<double>& target);
