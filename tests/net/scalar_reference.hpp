#pragma once

#include "Korvel/core.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

// The network math written out one neuron at a time, straight from the
// formulas, with its own copy of the parameters: the yardstick for the host
// path. w[t][i * sizes[t+1] + j] is the weight from neuron i of layer t to
// neuron j of layer t+1. The output layer is a sigmoid, the top hidden layer
// tanh(z), the hidden layers below it the wave of 16 z: with h the fraction
// of 16 z, 16 h (1/2 - h) on the first half of a period and -16 (h - 1/2) (1 - h)
// on the second; only the two top transitions learn, the output one with a
// step gain of 0.4, the one below with 0.6.
struct ScalarReference {
    std::vector<int32_t> sizes;
    std::vector<std::vector<float>> w, b, a, e;

    explicit ScalarReference(const NeuralNetwork& net) : sizes(net.layerSizes()) {
        const size_t transitions = sizes.size() - 1;
        for (size_t t = 0; t < transitions; ++t) {
            const auto wBegin = net.hostWeights().begin() + net.weightOffsets()[t];
            const auto bBegin = net.hostBiases().begin() + net.biasOffsets()[t];
            w.emplace_back(wBegin, wBegin + sizes[t] * sizes[t + 1]);
            b.emplace_back(bBegin, bBegin + sizes[t + 1]);
        }
        for (const int32_t size : sizes) {
            a.emplace_back(size, 0.0f);
            e.emplace_back(size, 0.0f);
        }
    }

    std::vector<double> forward(const std::vector<double>& input) {
        for (int i = 0; i < sizes[0]; ++i) a[0][i] = static_cast<float>(input[i]);
        const size_t last = sizes.size() - 1;
        for (size_t t = 0; t < last; ++t) {
            for (int j = 0; j < sizes[t + 1]; ++j) {
                float z = b[t][j];
                for (int i = 0; i < sizes[t]; ++i) z += w[t][i * sizes[t + 1] + j] * a[t][i];
                a[t + 1][j] = t + 1 == last       ? 1.0f / (1.0f + std::exp(-z))
                              : t + 2 == last ? std::tanh(z)
                                              : wave(16.0f * z);
            }
        }
        return std::vector<double>(a[last].begin(), a[last].end());
    }

    static float wave(float x) {
        const float h = x - std::floor(x);
        return h < 0.5f ? 16.0f * h * (0.5f - h) : -16.0f * (h - 0.5f) * (1.0f - h);
    }

    double train(const std::vector<double>& input, const std::vector<double>& target, double lr) {
        const std::vector<double> out = forward(input);
        const size_t last = sizes.size() - 1;
        const size_t lowest = last >= 2 ? last - 2 : 0;
        double loss = 0.0;
        for (size_t k = 0; k < out.size(); ++k) loss += (target[k] - out[k]) * (target[k] - out[k]);
        for (int k = 0; k < sizes[last]; ++k) e[last][k] = a[last][k] - static_cast<float>(target[k]);
        for (size_t t = last - 1; t > lowest; --t) {
            for (int i = 0; i < sizes[t]; ++i) {
                float sum = 0.0f;
                for (int j = 0; j < sizes[t + 1]; ++j) sum += w[t][i * sizes[t + 1] + j] * e[t + 1][j];
                e[t][i] = sum * (1.0f - a[t][i] * a[t][i]);
            }
        }
        const float flr = static_cast<float>(lr);
        for (size_t t = lowest; t < last; ++t) {
            const float gain = t + 1 == last ? 0.4f : 0.6f;
            for (int j = 0; j < sizes[t + 1]; ++j) {
                for (int i = 0; i < sizes[t]; ++i) w[t][i * sizes[t + 1] + j] -= gain * flr * e[t + 1][j] * a[t][i];
                b[t][j] -= gain * flr * e[t + 1][j];
            }
        }
        return loss / static_cast<double>(out.size());
    }
};
