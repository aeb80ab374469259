// Validation of the kernel module before the driver sees it, and the check of
// what a kernel that passes computes.
#include "Korvel/vulkan/kernel_check.hpp"

#include "Korvel/host/host_backend.hpp"
#include "Korvel/vulkan/kernel_math.h"
#include "Korvel/vulkan/vulkan_backend.hpp"

#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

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

// The network's layers, each narrowed, so that the probe takes the load widths
// of the network's own rows and runs every forward mode the network does
// (steep, smooth, output) and learns in the same transitions.
std::vector<int32_t> probeWidths(const std::vector<int32_t>& sizes) {
    std::vector<int32_t> widths;
    for (const int32_t width : sizes) widths.push_back(probeWidth(width));
    return widths;
}

// A small network's fixed parameters, input and target.
struct Probe {
    NetworkParameters params;
    std::vector<double> input, target;
};

// Uniform in [-1, 1), the same sequence in every run.
class FixedValues {
public:
    float next() { return static_cast<float>(gen()) / 4294967296.0f * 2.0f - 1.0f; }

private:
    std::mt19937 gen{PROBE_SEED};
};

// Steep hidden sums stay within about 1 / WAVE_GAIN, a period of the wave, so
// a change of its input moves it without folding back; the top hidden layer's and
// the output's sums stay near 1, in their slopes. Every fourth input is zero,
// as in a short context, which the kernel skips.
void fillProbe(Probe& probe) {
    FixedValues values;
    NetworkParameters& p = probe.params;
    p.h_weights.clear();
    p.h_biases.clear();
    for (int32_t t = 0; t + 1 < p.numLayers; ++t) {
        const bool steep = t + 3 < p.numLayers;
        const float fanIn = std::sqrt(static_cast<float>(p.sizes[t]));
        const float weightScale = steep ? 1.0f / (kernel::WAVE_GAIN * fanIn) : 2.0f / fanIn;
        const float biasScale = steep ? 0.1f / kernel::WAVE_GAIN : 0.1f;
        for (int32_t k = 0; k < p.sizes[t] * p.sizes[t + 1]; ++k) p.h_weights.push_back(values.next() * weightScale);
        for (int32_t j = 0; j < p.sizes[t + 1]; ++j) p.h_biases.push_back(values.next() * biasScale);
    }
    for (int32_t i = 0; i < p.sizes.front(); ++i) probe.input.push_back(i % 4 == 3 ? 0.0 : values.next());
    probe.target.assign(static_cast<size_t>(p.sizes.back()), 0.0);
    probe.target[probe.target.size() / 2] = 1.0;
}

Probe makeProbe(const std::vector<int32_t>& networkSizes) {
    Probe probe{NetworkParameters(probeWidths(networkSizes)), {}, {}};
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

// The probe runs twice from the same parameters: on the host path with one
// thread, and in buffers of its own on the device, through the device's
// pipeline. Nothing of the network's is touched.
void checkKernelKnownAnswer(const std::shared_ptr<const VulkanDevice>& device, const std::vector<int32_t>& sizes) {
    Probe onHost = makeProbe(sizes);
    NetworkParameters onDevice = onHost.params;
    HostBackend host(onHost.params, 1);
    VulkanBackend gpu(device, onDevice);
    const std::vector<double>& input = onHost.input;
    requireAgreement("forward pass", "output", gpu.forward(input), host.forward(input));
    const double gpuLoss = gpu.train(input, onHost.target, PROBE_LEARNING_RATE);
    const double hostLoss = host.train(input, onHost.target, PROBE_LEARNING_RATE);
    requireAgreement("training step", "loss", std::vector{gpuLoss}, std::vector{hostLoss});
    gpu.download();
    requireAgreement("training step", "bias", onDevice.h_biases, onHost.params.h_biases);
    requireAgreement("training step", "weight", onDevice.h_weights, onHost.params.h_weights);
}
