// The network's front: its parameters, the backend of the path in use, and the
// calls every pass goes through.
#include "Korvel/core.hpp"
#include "Korvel/host/host_backend.hpp"
#include "Korvel/host/usable_cpus.hpp"
#include "Korvel/training/learning_rate.hpp"
#include "Korvel/vulkan/device_choice.hpp"
#include "Korvel/vulkan/vulkan_backend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

NeuralNetwork::NeuralNetwork(const LayerStructure_t* layers, int count, bool useVulkanParam)
    : NeuralNetwork(layers, count, PathRequest{useVulkanParam ? defaultComputePath(listComputeDevices()) : HOST_PATH}) {}

// A device that cannot be used, a missing or damaged kernel file, or a device
// that cannot hold the buffers: the studio stays usable on the host path.
NeuralNetwork::NeuralNetwork(const LayerStructure_t* layers, int count, PathRequest path)
    : params(NetworkParameters::initialised(layers, count)) {
    if (path.device != HOST_PATH) {
        try {
            useBackend(bringUpVulkanBackend(path.device, params));
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Korvel: %s; the network runs on the CPU\n", bringUpFailure(e).describe().c_str());
        }
    }
    useBackend(std::make_unique<HostBackend>(params));
}

NeuralNetwork::~NeuralNetwork() = default;

void NeuralNetwork::useBackend(std::unique_ptr<HostBackend> host) {
    hostThreads = host->threadCount();
    pathInUse = HOST_PATH;
    backend = std::move(host);
}

void NeuralNetwork::useBackend(std::unique_ptr<VulkanBackend> device) {
    pathInUse = device->deviceIndex();
    hostThreads = 0;
    backend = std::move(device);
}

int NeuralNetwork::currentPath() const { return pathInUse; }

bool NeuralNetwork::usesVulkan() const { return pathInUse != HOST_PATH; }

// Off the host path there is no pool to ask; a new one would take every usable CPU.
unsigned NeuralNetwork::hostThreadCount() const {
    const unsigned threads = hostThreads;
    return threads != 0 ? threads : usableCpuCount();
}

int64_t NeuralNetwork::getTotalParameters() const { return params.totalParameters(); }

// A pass writes its input from slot 0 of the activation buffer and its target
// into a buffer of sizes[L-1] floats, so other lengths would overrun them.
static void requireLength(const char* what, size_t got, int32_t expected) {
    if (got != static_cast<size_t>(expected))
        throw std::invalid_argument(std::string("NeuralNetwork: ") + what + " has " + std::to_string(got) +
                                    " values, expected " + std::to_string(expected));
}

std::vector<double> NeuralNetwork::forwardLocked(const std::vector<double>& input) {
    requireLength("input", input.size(), params.sizes.front());
    return std::visit([&](const auto& path) { return path->forward(input); }, backend);
}

NeuralNetwork::ForwardSession::ForwardSession(NeuralNetwork& net) : net(net), lock(net.passLock) {}

std::vector<double> NeuralNetwork::ForwardSession::feedForward(const std::vector<double>& input) {
    return net.forwardLocked(input);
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
    requireLength("input", input.size(), params.sizes.front());
    requireLength("target", target.size(), params.sizes.back());
    // switchPath swaps the backend under the lock.
    std::lock_guard lock(passLock);
    version = ++versionsGiven;
    return std::visit([&](const auto& path) { return path->train(input, target, lr); }, backend);
}

// The host arrays change under the lock, so a host-path pass sees the old or
// the new parameters whole; on the GPU path passes read the device copy, which
// is replaced under the same lock. The values are copied into the arrays, not
// assigned: an assignment writes the vector itself, whose size other threads
// read without the lock.
void NeuralNetwork::replaceParameters(const std::vector<float>& weights, const std::vector<float>& biases) {
    requireLength("weights", weights.size(), static_cast<int32_t>(params.h_weights.size()));
    requireLength("biases", biases.size(), static_cast<int32_t>(params.h_biases.size()));
    std::ranges::copy(weights, params.h_weights.begin());
    std::ranges::copy(biases, params.h_biases.begin());
    uploadParameters();
}

uint64_t NeuralNetwork::setParameters(const std::vector<float>& weights, const std::vector<float>& biases) {
    std::lock_guard lock(passLock);
    replaceParameters(weights, biases);
    version = ++versionsGiven;
    return version;
}

void NeuralNetwork::restoreParameters(const ParameterCopy& copy) {
    std::lock_guard lock(passLock);
    replaceParameters(copy.weights, copy.biases);
    version = copy.version;
}

// srand(1) is glibc's default seed: the draws the studio's network took when it was built.
void NeuralNetwork::resetParameters() {
    NetworkParameters initial(params.sizes);
    std::srand(1);
    initial.drawInitialParameters();
    setParameters(initial.h_weights, initial.h_biases);
}

NeuralNetwork::ParameterCopy NeuralNetwork::copyParameters() {
    std::lock_guard lock(passLock);
    downloadParameters();
    return {params.h_weights, params.h_biases, version};
}

// Callers make sure no pass is in flight: the lock keeps a chat pass and the
// training thread's final copy apart.
void NeuralNetwork::syncToGPU() {
    std::lock_guard lock(passLock);
    uploadParameters();
}

void NeuralNetwork::syncToCPU() {
    std::lock_guard lock(passLock);
    downloadParameters();
}

void NeuralNetwork::uploadParameters() {
    if (auto* device = std::get_if<std::unique_ptr<VulkanBackend>>(&backend)) (*device)->upload();
}

void NeuralNetwork::downloadParameters() {
    if (auto* device = std::get_if<std::unique_ptr<VulkanBackend>>(&backend)) (*device)->download();
}

// Only the host path runs another rule than the kernel's, for studies.
void NeuralNetwork::setLearningRule(const LearningRule& rule) {
    std::lock_guard lock(passLock);
    auto* host = std::get_if<std::unique_ptr<HostBackend>>(&backend);
    if (!host) throw std::logic_error("NeuralNetwork: another learning rule runs on the host path only");
    (*host)->setLearningRule(rule);
}
