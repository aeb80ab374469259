#pragma once

#include "Korvel/parameters.hpp"

#include <vulkan/vulkan.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// The kernel's push-constant block, mirrored field for field in shader.comp.
struct TrainParams {
    uint32_t mode;
    uint32_t prevSize;
    uint32_t nextSize;
    uint32_t wOff;
    uint32_t bOff;
    uint32_t oOff;
    uint32_t nextOOff;
    float lr;
};

static_assert(sizeof(TrainParams) == 32);
static_assert(offsetof(TrainParams, mode) == 0);
static_assert(offsetof(TrainParams, prevSize) == 4);
static_assert(offsetof(TrainParams, nextSize) == 8);
static_assert(offsetof(TrainParams, wOff) == 12);
static_assert(offsetof(TrainParams, bOff) == 16);
static_assert(offsetof(TrainParams, oOff) == 20);
static_assert(offsetof(TrainParams, nextOOff) == 24);
static_assert(offsetof(TrainParams, lr) == 28);

// An instance, one physical device of its enumeration, a logical device with
// one compute queue, and a command pool. The constructor throws, naming the
// call or the device, when device `deviceIndex` cannot be used, with nothing
// left created.
class VulkanContext {
public:
    explicit VulkanContext(int deviceIndex);
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    const int deviceIndex;
    vk::Instance instance;
    vk::PhysicalDevice physDev;
    vk::Device device;
    vk::Queue queue;
    vk::CommandPool cmdPool;
    uint32_t computeQueueFamilyIndex = 0xFFFFFFFF;

private:
    void bringUp();
    void release();
};

// The compute pipeline of the kernel file, with the layout of its five
// storage-buffer bindings and its push-constant block.
class KernelPipeline {
public:
    explicit KernelPipeline(const VulkanContext& context);
    ~KernelPipeline();
    KernelPipeline(const KernelPipeline&) = delete;
    KernelPipeline& operator=(const KernelPipeline&) = delete;

    vk::DescriptorSetLayout dsLayout;
    vk::ShaderModule shaderModule;
    vk::PipelineLayout pipeLayout;
    vk::Pipeline pipeline;

private:
    vk::Device device;
    void create(const VulkanContext& context);
    void release();
};

// A device brought up to run the kernel. Every backend on the device shares
// it: the network's, and the known-answer check's probe.
struct VulkanDevice {
    explicit VulkanDevice(int deviceIndex) : context(deviceIndex), kernel(context) {}
    VulkanContext context;
    KernelPipeline kernel;
};

// The network's passes on one device: five storage buffers mapped for life
// (weights, biases, activations, error terms, target), the descriptor set that
// binds them, and the recorded passes. The buffers hold the parameters the
// passes use; the host arrays of `params` catch up in download().
class VulkanBackend {
public:
    // Creates the buffers for params' layout and uploads its parameters;
    // throws, naming the call or the limit, when the device cannot hold them.
    VulkanBackend(std::shared_ptr<const VulkanDevice> device, NetworkParameters& params);
    ~VulkanBackend();
    VulkanBackend(const VulkanBackend&) = delete;
    VulkanBackend& operator=(const VulkanBackend&) = delete;

    // input has sizes[0] values; the result has sizes[L-1].
    std::vector<double> forward(const std::vector<double>& input);
    // One step; the loss of the prediction before the update.
    double train(const std::vector<double>& input, const std::vector<double>& target, double lr);
    // Host arrays to the buffers, and back.
    void upload();
    void download();
    int deviceIndex() const { return shared->context.deviceIndex; }

private:
    std::shared_ptr<const VulkanDevice> shared;
    const VulkanContext& ctx;
    NetworkParameters& params;
    vk::Buffer gpuW, gpuB, gpuO, gpuE, gpuT;
    vk::DeviceMemory memW, memB, memO, memE, memT;
    void* pW = nullptr;
    void* pB = nullptr;
    void* pO = nullptr;
    void* pE = nullptr;
    void* pT = nullptr;
    vk::DescriptorPool descriptorPool;
    vk::DescriptorSet descriptorSet;

    void initVulkanResources();
    void createBuf(uint64_t sz, vk::Buffer& b, vk::DeviceMemory& m, void*& ptr);
    uint32_t findMemoryType(uint32_t f, vk::MemoryPropertyFlags p) const;
    void destroyVulkan();

    TrainParams transitionParams(uint32_t mode, int t, float lr) const;
    void beginRecording(vk::CommandBuffer cmd);
    void recordForwardStage(vk::CommandBuffer cmd, float lr, vk::AccessFlags barrierSrc, vk::AccessFlags barrierDst);
    void recordOutputError(vk::CommandBuffer cmd, float lr);
    void recordBackwardStage(vk::CommandBuffer cmd, float lr);
    void recordUpdateStage(vk::CommandBuffer cmd, float lr);
    void recordDispatch(vk::CommandBuffer cmd, const TrainParams& p, uint32_t n);
    void runRecorded(vk::CommandBuffer cmd);
    const float* gpuOutputLayer() const;
};

// Brings device `deviceIndex` up for a network of `params` (the context, the
// kernel's pipeline, the buffers with the parameters uploaded) and runs the
// known-answer check on it; throws naming what failed, with nothing left up.
std::unique_ptr<VulkanBackend> bringUpVulkanBackend(int deviceIndex, NetworkParameters& params);
