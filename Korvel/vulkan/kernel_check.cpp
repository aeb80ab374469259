// Validation of the kernel module before the driver sees it.
#include "Korvel/vulkan/kernel_check.hpp"

#include "Korvel/core.hpp"
#include "Korvel/host/host_pool.hpp"
#include "Korvel/vulkan/kernel_math.h"

#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t HEADER_WORDS = 5;
constexpr uint32_t OP_ENTRY_POINT = 15;
constexpr uint32_t EXECUTION_MODEL_GL_COMPUTE = 5;
// OpEntryPoint: word count and opcode, execution model, function id, then the name.
constexpr size_t ENTRY_NAME_WORD = 3;

// The first message of the validator, which names the first fault it met.
std::string validationError(const std::vector<uint32_t>& words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string first;
    tools.SetMessageConsumer([&first](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        if (first.empty()) first = message;
    });
    if (tools.Validate(words)) return {};
    return first.empty() ? "rejected by the SPIR-V validator" : first;
}

// The entry point's name is a zero-terminated string packed into the words
// after ENTRY_NAME_WORD; the instruction's own length bounds it.
bool namesMain(const uint32_t* instruction, size_t wordCount) {
    if (wordCount <= ENTRY_NAME_WORD) return false;
    const char* name = reinterpret_cast<const char*>(instruction + ENTRY_NAME_WORD);
    const size_t maxLength = (wordCount - ENTRY_NAME_WORD) * sizeof(uint32_t);
    return strnlen(name, maxLength) == 4 && std::strncmp(name, "main", 4) == 0;
}

bool hasComputeMain(const std::vector<uint32_t>& words) {
    for (size_t at = HEADER_WORDS; at < words.size();) {
        const size_t wordCount = words[at] >> 16;
        if (wordCount == 0 || at + wordCount > words.size()) return false;
        const uint32_t opcode = words[at] & 0xFFFF;
        if (opcode == OP_ENTRY_POINT && wordCount > 1 && words[at + 1] == EXECUTION_MODEL_GL_COMPUTE &&
            namesMain(&words[at], wordCount))
            return true;
        at += wordCount;
    }
    return false;
}

}  // namespace

void checkKernelModule(const std::string& file, const std::vector<uint32_t>& words) {
    if (words.empty()) throw std::runtime_error(file + ": the file is empty");
    const std::string error = validationError(words);
    if (!error.empty()) throw std::runtime_error(file + ": not a valid SPIR-V module: " + error);
    if (!hasComputeMain(words)) throw std::runtime_error(file + ": no GLCompute entry point \"main\"");
}

// ---- the known-answer check ------------------------------------------------

namespace {

// As in the GPU-against-host tests of shallow networks: the two paths add in
// other orders, which moves the last float bits; a wrong program misses by far more.
constexpr double KNOWN_ANSWER_TOLERANCE = 1e-5;
constexpr double PROBE_LEARNING_RATE = 0.1;
constexpr uint32_t PROBE_SEED = 5;
// Wider layers become PROBE_WIDTH neurons plus their width modulo 4, so that
// the probe's rows take the same load width (four, two or one float) as theirs.
constexpr int32_t PROBE_WIDTH = 16;

int32_t probeWidth(int32_t width) { return width < PROBE_WIDTH + 4 ? width : PROBE_WIDTH + width % 4; }

// The network's layers, each narrowed, so that every probe layer and weight
// block is no larger than the network's own and its buffers hold the probe.
// With all of them the probe runs every forward mode the network does (steep,
// smooth, output) and learns in the same transitions.
std::vector<int32_t> probeWidths(const std::vector<int32_t>& sizes) {
    std::vector<int32_t> widths;
    for (const int32_t width : sizes) widths.push_back(probeWidth(width));
    return widths;
}

// A small network in the members' form (layout, host arrays, a one-thread host
// pool), with fixed parameters, input and target.
struct Probe {
    int32_t numLayers = 0;
    std::vector<int32_t> sizes;
    std::vector<float> weights, biases, outputs, errors;
    std::vector<uint32_t> wOff, bOff, oOff;
    std::unique_ptr<HostPool> pool = std::make_unique<HostPool>(1);
    std::vector<float> partials;
    size_t partialStride = 0;
    std::vector<double> input, target;
};

// Uniform in [-1, 1), the same sequence in every run.
class FixedValues {
public:
    float next() { return static_cast<float>(gen()) / 4294967296.0f * 2.0f - 1.0f; }

private:
    std::mt19937 gen{PROBE_SEED};
};

void layOutProbe(Probe& probe) {
    probe.numLayers = static_cast<int32_t>(probe.sizes.size());
    uint32_t outputs = 0, weights = 0, biases = 0;
    for (int32_t l = 0; l < probe.numLayers; ++l) {
        probe.oOff.push_back(outputs);
        outputs += static_cast<uint32_t>(probe.sizes[l]);
    }
    for (int32_t t = 0; t + 1 < probe.numLayers; ++t) {
        probe.wOff.push_back(weights);
        probe.bOff.push_back(biases);
        weights += static_cast<uint32_t>(probe.sizes[t] * probe.sizes[t + 1]);
        biases += static_cast<uint32_t>(probe.sizes[t + 1]);
    }
    probe.outputs.assign(outputs, 0.0f);
    probe.errors.assign(outputs, 0.0f);
    // One thread runs the probe: no rounding to cache lines.
    probe.partialStride = static_cast<size_t>(*std::max_element(probe.sizes.begin(), probe.sizes.end()));
    probe.partials.assign(NeuralNetwork::FORWARD_PARTIAL_BLOCKS * probe.partialStride, 0.0f);
}

// Steep hidden sums stay within about 1 / HIDDEN_GAIN, so the steep tanh is
// not saturated and passes changes of its input on; the top hidden layer's and
// the output's sums stay near 1, in their slopes. Every fourth input is zero,
// as in a short context, which the kernel skips.
void fillProbe(Probe& probe) {
    FixedValues values;
    for (int32_t t = 0; t + 1 < probe.numLayers; ++t) {
        const bool steep = t + 3 < probe.numLayers;
        const float fanIn = std::sqrt(static_cast<float>(probe.sizes[t]));
        const float weightScale = steep ? 1.0f / (kernel::HIDDEN_GAIN * fanIn) : 2.0f / fanIn;
        const float biasScale = steep ? 0.1f / kernel::HIDDEN_GAIN : 0.1f;
        for (int32_t k = 0; k < probe.sizes[t] * probe.sizes[t + 1]; ++k) probe.weights.push_back(values.next() * weightScale);
        for (int32_t j = 0; j < probe.sizes[t + 1]; ++j) probe.biases.push_back(values.next() * biasScale);
    }
    for (int32_t i = 0; i < probe.sizes.front(); ++i) probe.input.push_back(i % 4 == 3 ? 0.0 : values.next());
    probe.target.assign(static_cast<size_t>(probe.sizes.back()), 0.0);
    probe.target[probe.target.size() / 2] = 1.0;
}

Probe makeProbe(const std::vector<int32_t>& networkSizes) {
    Probe probe;
    probe.sizes = probeWidths(networkSizes);
    layOutProbe(probe);
    fillProbe(probe);
    return probe;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Throws naming the kernel file, the stage, and the first entry that is not
// finite or else the first outside the tolerance, with both values.
template <typename Gpu, typename Host>
void requireAgreement(const char* stage, const char* entry, const Gpu& gpu, const Host& host) {
    const auto fail = [&](size_t k) {
        throw std::runtime_error(std::string(KERNEL_FILE) + ": the " + stage + " of the known-answer check disagrees " +
                                 "with the host path: " + entry + " " + std::to_string(k) + " is " + number(gpu[k]) +
                                 " against " + number(host[k]));
    };
    for (size_t k = 0; k < host.size(); ++k)
        if (!std::isfinite(gpu[k])) fail(k);
    for (size_t k = 0; k < host.size(); ++k)
        if (std::abs(static_cast<double>(gpu[k]) - static_cast<double>(host[k])) > KNOWN_ANSWER_TOLERANCE) fail(k);
}

}  // namespace

// Runs a probe network in this network's buffers and pipeline, on whatever
// device is up, so that a valid but wrong module is refused before any pass
// relies on it. The caller makes sure no pass runs meanwhile.
void NeuralNetwork::checkKernelKnownAnswer() {
    // Both paths read the layout, the host arrays and the host pool from the
    // members, so the probe is swapped in and out again however the check ends:
    // the network's own host arrays come back untouched, and the device's
    // parameters that the probe's overwrote are copied back.
    class ProbeInPlace {
    public:
        ProbeInPlace(NeuralNetwork& net, Probe& probe)
            : net(net), probe(probe), savedWeights(floats(net.pW, probe.weights.size())),
              savedBiases(floats(net.pB, probe.biases.size())) {
            swapLayouts();
            std::ranges::copy(net.h_weights, static_cast<float*>(net.pW));
            std::ranges::copy(net.h_biases, static_cast<float*>(net.pB));
        }
        ~ProbeInPlace() {
            swapLayouts();
            std::ranges::copy(savedWeights, static_cast<float*>(net.pW));
            std::ranges::copy(savedBiases, static_cast<float*>(net.pB));
        }
        ProbeInPlace(const ProbeInPlace&) = delete;
        ProbeInPlace& operator=(const ProbeInPlace&) = delete;

    private:
        static std::vector<float> floats(void* mapped, size_t count) {
            const float* first = static_cast<const float*>(mapped);
            return std::vector<float>(first, first + count);
        }
        void swapLayouts() {
            std::swap(net.numLayers, probe.numLayers);
            std::swap(net.sizes, probe.sizes);
            std::swap(net.h_weights, probe.weights);
            std::swap(net.h_biases, probe.biases);
            std::swap(net.h_outputs, probe.outputs);
            std::swap(net.h_errors, probe.errors);
            std::swap(net.wOff, probe.wOff);
            std::swap(net.bOff, probe.bOff);
            std::swap(net.oOff, probe.oOff);
            std::swap(net.hostPool, probe.pool);
            std::swap(net.forwardPartials, probe.partials);
            std::swap(net.partialStride, probe.partialStride);
        }

        NeuralNetwork& net;
        Probe& probe;
        const std::vector<float> savedWeights, savedBiases;
    };

    Probe probe = makeProbe(sizes);
    const ProbeInPlace inPlace(*this, probe);
    requireAgreement("forward pass", "output", runForwardGPU(probe.input), runForwardCPU(probe.input));
    const double gpuLoss = runTrainGPU(probe.input, probe.target, PROBE_LEARNING_RATE);
    const double hostLoss = runTrainCPU(probe.input, probe.target, PROBE_LEARNING_RATE);
    requireAgreement("training step", "loss", std::vector{gpuLoss}, std::vector{hostLoss});
    requireAgreement("training step", "bias", std::span(static_cast<const float*>(pB), h_biases.size()), h_biases);
    requireAgreement("training step", "weight", std::span(static_cast<const float*>(pW), h_weights.size()), h_weights);
}
