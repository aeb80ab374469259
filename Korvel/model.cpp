// The network's layout, initial parameters and the choice between the GPU and
// the host path for every pass.
#include "Korvel/core.hpp"
#include "Korvel/host/host_pool.hpp"
#include "Korvel/training/learning_rate.hpp"

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

NeuralNetwork::NeuralNetwork(const LayerStructure_t* layers, int count, bool useVulkanParam)
    : NeuralNetwork(layers, count, PathRequest{useVulkanParam ? defaultComputePath(listComputeDevices()) : HOST_PATH}) {}

NeuralNetwork::NeuralNetwork(const LayerStructure_t* layers, int count, PathRequest path) {
    layOutAndInitialise(layers, count);
    startHostPool();
    if (path.device == HOST_PATH) return;
    // A device that cannot be used, a missing or damaged kernel file, or a
    // device that cannot hold the buffers: the studio stays usable on the host path.
    const std::string failure = tryBringUp(path.device);
    if (!failure.empty()) std::fprintf(stderr, "Korvel: %s; the network runs on the CPU\n", failure.c_str());
}

NeuralNetwork::~NeuralNetwork() {
    if (useVulkan) destroyVulkan();
}

// Weights take consecutive rand() draws, (r / 2^31 * 2 - 1) * sqrt(2 / fan-in),
// in single precision, transition after transition; the caller seeds rand().
static std::vector<float> drawInitialWeights(const std::vector<int32_t>& sizes, size_t total) {
    std::vector<float> weights;
    weights.reserve(total);
    for (size_t t = 0; t + 1 < sizes.size(); ++t) {
        const int32_t wCount = sizes[t] * sizes[t + 1];
        const float scale = static_cast<float>(std::sqrt(static_cast<double>(2.0f / static_cast<float>(sizes[t]))));
        for (int32_t k = 0; k < wCount; ++k) {
            const float r = static_cast<float>(std::rand());
            weights.push_back((r / 2147483648.0f * 2.0f - 1.0f) * scale);
        }
    }
    return weights;
}

// Biases start at zero.
void NeuralNetwork::layOutAndInitialise(const LayerStructure_t* layers, int count) {
    if (count < 2) throw std::invalid_argument("NeuralNetwork: a network needs at least two layers");
    numLayers = count;
    uint32_t outputOffset = 0;
    for (int l = 0; l < count; ++l) {
        if (layers[l].size < 1) throw std::invalid_argument("NeuralNetwork: layer " + std::to_string(l) + " has no neurons");
        sizes.push_back(layers[l].size);
        oOff.push_back(outputOffset);
        outputOffset += static_cast<uint32_t>(layers[l].size);
    }
    // The kernel addresses the parameters with 32-bit offsets, and a block's
    // size is a signed 32-bit count.
    const int64_t total = getTotalParameters();
    if (total > INT32_MAX)
        throw std::invalid_argument("NeuralNetwork: " + std::to_string(total) + " parameters do not fit 32-bit offsets");
    uint32_t weightOffset = 0;
    uint32_t biasOffset = 0;
    for (int t = 0; t + 1 < count; ++t) {
        wOff.push_back(weightOffset);
        bOff.push_back(biasOffset);
        weightOffset += static_cast<uint32_t>(sizes[t] * sizes[t + 1]);
        biasOffset += static_cast<uint32_t>(sizes[t + 1]);
    }
    h_weights = drawInitialWeights(sizes, weightOffset);
    h_biases.assign(biasOffset, 0.0f);
    h_outputs.assign(outputOffset, 0.0f);
    h_errors.assign(outputOffset, 0.0f);
}

int64_t NeuralNetwork::getTotalParameters() const {
    int64_t total = 0;
    for (int t = 0; t + 1 < numLayers; ++t)
        total += static_cast<int64_t>(sizes[t]) * sizes[t + 1] + sizes[t + 1];
    return total;
}

// A pass writes its input from slot 0 of the activation buffer and its target
// into a buffer of sizes[L-1] floats, so other lengths would overrun them.
static void requireLength(const char* what, size_t got, int32_t expected) {
    if (got != static_cast<size_t>(expected))
        throw std::invalid_argument(std::string("NeuralNetwork: ") + what + " has " + std::to_string(got) +
                                    " values, expected " + std::to_string(expected));
}

NeuralNetwork::ForwardSession::ForwardSession(NeuralNetwork& net) : net(net), lock(net.passLock) {}

std::vector<double> NeuralNetwork::ForwardSession::feedForward(const std::vector<double>& input) {
    requireLength("input", input.size(), net.sizes.front());
    return net.useVulkan ? net.runForwardGPU(input) : net.runForwardCPU(input);
}

NeuralNetwork::ForwardSession NeuralNetwork::beginForwardSession() { return ForwardSession(*this); }

std::vector<double> NeuralNetwork::feedForward(const std::vector<double>& input) {
    return beginForwardSession().feedForward(input);
}

// A double that is finite but beyond float's range, or too small for it, would
// be inf or 0 in the kernel: one step would turn every output into NaN, or learn nothing.
void requireUsableLearningRate(double lr) {
    const float rate = static_cast<float>(lr);
    if (std::isfinite(lr) && lr > 0.0 && std::isfinite(rate) && rate > 0.0f) return;
    char text[64];
    std::snprintf(text, sizeof text, "%g", lr);
    throw std::invalid_argument(std::string("NeuralNetwork: learning rate ") + text + " is not a finite positive float");
}

double NeuralNetwork::train(const std::vector<double>& input, const std::vector<double>& target, double lr) {
    requireUsableLearningRate(lr);
    // switchPath swaps the layer table (its kernel check runs on a probe) under the lock.
    std::lock_guard lock(passLock);
    requireLength("input", input.size(), sizes.front());
    requireLength("target", target.size(), sizes.back());
    return useVulkan ? runTrainGPU(input, target, lr) : runTrainCPU(input, target, lr);
}

// The host arrays change under the lock, so a host-path pass sees the old or
// the new parameters whole; on the GPU path passes read the device copy, which
// syncToGPU replaces under the lock as well.
void NeuralNetwork::setParameters(const std::vector<float>& weights, const std::vector<float>& biases) {
    requireLength("weights", weights.size(), static_cast<int32_t>(h_weights.size()));
    requireLength("biases", biases.size(), static_cast<int32_t>(h_biases.size()));
    {
        std::lock_guard lock(passLock);
        h_weights = weights;
        h_biases = biases;
    }
    setCalibration(std::nullopt);
    syncToGPU();
}

std::optional<ReplyCalibration> NeuralNetwork::calibration() const {
    std::lock_guard lock(calibrationMutex);
    return replyCalibration;
}

void NeuralNetwork::setCalibration(std::optional<ReplyCalibration> measured) {
    std::lock_guard lock(calibrationMutex);
    replyCalibration = measured;
}

// srand(1) is glibc's default seed: the draws the studio's network took when it was built.
void NeuralNetwork::resetParameters() {
    std::srand(1);
    setParameters(drawInitialWeights(sizes, h_weights.size()), std::vector<float>(h_biases.size(), 0.0f));
}

void NeuralNetwork::setLearningRule(const LearningRule& rule) {
    std::lock_guard lock(passLock);
    if (useVulkan && !(rule == LearningRule{}))
        throw std::logic_error("NeuralNetwork: the kernel runs only the default learning rule");
    learningRule = rule;
    ruleSteps = 0;
    firstMomentW = firstMomentB = secondMomentW = secondMomentB = {};
    ensureRuleState();
}
