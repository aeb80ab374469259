// The forward pass and the training step on the GPU: each is one command
// buffer of kernel dispatches, one submission and one idle wait.
#include "Korvel/vulkan/vulkan_backend.hpp"
#include "Korvel/host/learning_rule.hpp"
#include "Korvel/vulkan/kernel_math.h"

namespace {

using kernel::GROUP_SIZE;
using kernel::MODE_BACKWARD;
using kernel::MODE_FORWARD_HIDDEN;
using kernel::MODE_FORWARD_OUTPUT;
using kernel::MODE_FORWARD_SMOOTH;
using kernel::MODE_OUTPUT_ERROR;
using kernel::MODE_UPDATE;
using kernel::MODE_UPDATE_OUTPUT;

// The kernel's rule: the top LEARNING_TRANSITIONS transitions learn.
int lowestLearning(int numLayers) {
    return lowestLearningTransition(numLayers, static_cast<int>(kernel::LEARNING_TRANSITIONS));
}

// A forward dispatch only reads what the one before it wrote; in a training
// step later dispatches also overwrite what earlier ones read (errors, weights).
constexpr vk::AccessFlags FORWARD_SRC = vk::AccessFlagBits::eShaderWrite;
constexpr vk::AccessFlags FORWARD_DST = vk::AccessFlagBits::eShaderRead;
constexpr vk::AccessFlags TRAIN_ACCESS = vk::AccessFlagBits::eShaderRead | vk::AccessFlagBits::eShaderWrite;

void recordComputeBarrier(vk::CommandBuffer cmd, vk::AccessFlags src, vk::AccessFlags dst) {
    const vk::MemoryBarrier barrier(src, dst);
    cmd.pipelineBarrier(vk::PipelineStageFlagBits::eComputeShader, vk::PipelineStageFlagBits::eComputeShader, {},
                        barrier, {}, {});
}

// The values go straight into the host-coherent mapping, rounded to float.
void writeFloats(void* mapped, const std::vector<double>& values) {
    float* dst = static_cast<float*>(mapped);
    for (size_t i = 0; i < values.size(); ++i) dst[i] = static_cast<float>(values[i]);
}

// One pass's command buffer, freed back to the pool however the pass ends.
class PassCommandBuffer {
public:
    PassCommandBuffer(vk::Device device, vk::CommandPool pool)
        : device(device), pool(pool),
          cmd(device.allocateCommandBuffers(vk::CommandBufferAllocateInfo(pool, vk::CommandBufferLevel::ePrimary, 1))
                  .front()) {}
    ~PassCommandBuffer() { device.freeCommandBuffers(pool, cmd); }
    PassCommandBuffer(const PassCommandBuffer&) = delete;
    PassCommandBuffer& operator=(const PassCommandBuffer&) = delete;

    const vk::Device device;
    const vk::CommandPool pool;
    const vk::CommandBuffer cmd;
};

}  // namespace

std::vector<double> VulkanBackend::forward(const std::vector<double>& input) {
    writeFloats(pO, input);
    {
        const PassCommandBuffer pass(ctx.device, ctx.cmdPool);
        beginRecording(pass.cmd);
        recordForwardStage(pass.cmd, 0.0f, FORWARD_SRC, FORWARD_DST);
        runRecorded(pass.cmd);
    }
    const float* out = gpuOutputLayer();
    return std::vector<double>(out, out + params.sizes.back());
}

// The loss reads the activations of this step's forward stage: the update
// stage changes only weights and biases.
double VulkanBackend::train(const std::vector<double>& input, const std::vector<double>& target, double lr) {
    writeFloats(pO, input);
    writeFloats(pT, target);
    const float rate = static_cast<float>(lr);
    {
        const PassCommandBuffer pass(ctx.device, ctx.cmdPool);
        beginRecording(pass.cmd);
        recordForwardStage(pass.cmd, rate, TRAIN_ACCESS, TRAIN_ACCESS);
        recordOutputError(pass.cmd, rate);
        recordBackwardStage(pass.cmd, rate);
        recordUpdateStage(pass.cmd, rate);
        runRecorded(pass.cmd);
    }
    return outputLoss(gpuOutputLayer(), target);
}

TrainParams VulkanBackend::transitionParams(uint32_t mode, int t, float lr) const {
    return TrainParams{mode,           static_cast<uint32_t>(params.sizes[t]), static_cast<uint32_t>(params.sizes[t + 1]),
                       params.wOff[t], params.bOff[t],
                       params.oOff[t], params.oOff[t + 1],
                       lr};
}

void VulkanBackend::beginRecording(vk::CommandBuffer cmd) {
    cmd.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    cmd.bindPipeline(vk::PipelineBindPoint::eCompute, shared->kernel.pipeline);
    cmd.bindDescriptorSets(vk::PipelineBindPoint::eCompute, shared->kernel.pipeLayout, 0, descriptorSet, {});
}

void VulkanBackend::recordForwardStage(vk::CommandBuffer cmd, float lr, vk::AccessFlags barrierSrc,
                                       vk::AccessFlags barrierDst) {
    for (int t = 0; t + 1 < params.numLayers; ++t) {
        // The kernel is told which layer a transition writes: the output layer
        // takes the sigmoid, the top hidden layer the smooth tanh, the others the wave.
        const uint32_t mode = t + 2 == params.numLayers   ? MODE_FORWARD_OUTPUT
                              : t + 3 == params.numLayers ? MODE_FORWARD_SMOOTH
                                                          : MODE_FORWARD_HIDDEN;
        recordDispatch(cmd, transitionParams(mode, t, lr), static_cast<uint32_t>(params.sizes[t + 1]));
        // The next transition, or the output error, reads the layer just written.
        recordComputeBarrier(cmd, barrierSrc, barrierDst);
    }
}

void VulkanBackend::recordOutputError(vk::CommandBuffer cmd, float lr) {
    const uint32_t outSize = static_cast<uint32_t>(params.sizes.back());
    const TrainParams p{MODE_OUTPUT_ERROR, 0, outSize, 0, 0, 0, params.oOff.back(), lr};
    recordDispatch(cmd, p, p.nextSize);
    // The backward stage (or, with two layers, the update) reads these error terms.
    recordComputeBarrier(cmd, TRAIN_ACCESS, TRAIN_ACCESS);
}

// Error terms go down to the lowest layer whose weights learn: the input
// layer, and the steep layers that keep their weights, get none.
void VulkanBackend::recordBackwardStage(vk::CommandBuffer cmd, float lr) {
    for (int t = params.numLayers - 2; t > lowestLearning(params.numLayers); --t) {
        recordDispatch(cmd, transitionParams(MODE_BACKWARD, t, lr), static_cast<uint32_t>(params.sizes[t]));
        // Lower dispatches read these error terms; the updates overwrite weights read here.
        recordComputeBarrier(cmd, TRAIN_ACCESS, TRAIN_ACCESS);
    }
}

// No barriers between the updates: each writes only its own weight and bias blocks.
void VulkanBackend::recordUpdateStage(vk::CommandBuffer cmd, float lr) {
    for (int t = lowestLearning(params.numLayers); t + 1 < params.numLayers; ++t) {
        const uint32_t mode = t + 2 == params.numLayers ? MODE_UPDATE_OUTPUT : MODE_UPDATE;
        recordDispatch(cmd, transitionParams(mode, t, lr), static_cast<uint32_t>(params.sizes[t + 1]));
    }
}

// n elements, one invocation each, in work groups of GROUP_SIZE.
void VulkanBackend::recordDispatch(vk::CommandBuffer cmd, const TrainParams& p, uint32_t n) {
    cmd.pushConstants(shared->kernel.pipeLayout, vk::ShaderStageFlagBits::eCompute, 0, sizeof(TrainParams), &p);
    cmd.dispatch((n + GROUP_SIZE - 1) / GROUP_SIZE, 1, 1);
}

void VulkanBackend::runRecorded(vk::CommandBuffer cmd) {
    // The host reads outputs here and weights in download(): make the kernel's writes visible.
    const vk::MemoryBarrier toHost(vk::AccessFlagBits::eShaderWrite, vk::AccessFlagBits::eHostRead);
    cmd.pipelineBarrier(vk::PipelineStageFlagBits::eComputeShader, vk::PipelineStageFlagBits::eHost, {}, toHost, {},
                        {});
    cmd.end();
    ctx.queue.submit(vk::SubmitInfo({}, {}, cmd));
    // Results are read from the mappings and the command buffer is freed right after.
    ctx.queue.waitIdle();
}

// sizes[L-1] floats of the mapped activation buffer.
const float* VulkanBackend::gpuOutputLayer() const { return static_cast<const float*>(pO) + params.oOff.back(); }
