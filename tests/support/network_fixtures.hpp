#pragma once

#include "Korvel/core.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The device the Vulkan tests run on: the first listed (lavapipe on a machine
// without a GPU), asked for by index, since by default a network leaves a
// CPU-type device for the host path. HOST_PATH when none is listed.
inline int firstListedDevice() {
    const std::vector<ComputeDevice> devices = listComputeDevices();
    return devices.empty() ? HOST_PATH : static_cast<int>(devices.front().index);
}

// What a switch of the path said went wrong, "" when nothing did.
inline std::string failureText(const std::optional<Failure>& failure) { return failure ? failure->describe() : ""; }

inline std::vector<LayerStructure_t> layersOf(const std::vector<int32_t>& widths) {
    std::vector<LayerStructure_t> layers;
    for (const int32_t width : widths) layers.push_back({width, SIGMOID});
    return layers;
}

// A network on the host path, whatever devices the machine has.
inline NeuralNetwork hostNetwork(const std::vector<int32_t>& widths) {
    const std::vector<LayerStructure_t> layers = layersOf(widths);
    return NeuralNetwork(layers.data(), static_cast<int>(layers.size()), false);
}

// A network built as the first user of rand(): srand(1) restores glibc's
// default seed, so two networks from one table start with the same weights.
// useVulkan true puts it on firstListedDevice().
inline std::unique_ptr<NeuralNetwork> freshNetwork(const std::vector<int32_t>& widths, bool useVulkan) {
    const std::vector<LayerStructure_t> layers = layersOf(widths);
    const NeuralNetwork::PathRequest path{useVulkan ? firstListedDevice() : HOST_PATH};
    std::srand(1);
    return std::make_unique<NeuralNetwork>(layers.data(), static_cast<int>(layers.size()), path);
}

// Every parameter as it is on the path in use, copied from the device's
// buffers when the network runs on one (which brings the host arrays up to date).
using ParameterCopy = NeuralNetwork::ParameterCopy;

inline ParameterCopy parametersOf(NeuralNetwork& net) { return net.copyParameters(); }

inline std::vector<double> randomVector(size_t count, double amplitude, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> v(count);
    for (double& x : v) x = dist(gen);
    return v;
}

inline std::vector<double> oneHot(size_t count, size_t hot) {
    std::vector<double> v(count, 0.0);
    v[hot] = 1.0;
    return v;
}

inline double meanSquaredError(const std::vector<double>& out, const std::vector<double>& target) {
    double sum = 0.0;
    for (size_t k = 0; k < out.size(); ++k) sum += (target[k] - out[k]) * (target[k] - out[k]);
    return sum / static_cast<double>(out.size());
}

// The first entry that is not finite, then the first outside the tolerance,
// with both values; "" when every entry fits.
template <typename A, typename B>
std::string firstMismatch(const A& got, const B& want, double tolerance) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (size_t k = 0; k < got.size(); ++k)
        if (!std::isfinite(got[k])) return "index " + std::to_string(k) + " is " + std::to_string(got[k]);
    for (size_t k = 0; k < got.size(); ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return "index " + std::to_string(k) + ": " + std::to_string(got[k]) + " vs " + std::to_string(want[k]);
    return "";
}
