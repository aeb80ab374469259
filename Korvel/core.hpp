#pragma once

#include "pass_lock.hpp"
#include "typedef.hpp"

#include <vulkan/vulkan.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

class Tokenizer;
class Embedder;
class HostPool;

// Progress of a training run, handed to the progress callback every 10 steps.
struct TrainStatus {
    int32_t currentEpoch;
    int32_t totalEpochs;
    int32_t currentToken;
    int32_t totalTokens;
    double currentLoss;
    double epochLoss;
    double lastEpochLoss;
    double speed;
    double eta;
    float percentage;
    int64_t totalParams;
};

using InputBuilder = std::function<std::vector<double>(const std::vector<int32_t>&, const Embedder&)>;
using ProgressCallback = std::function<void(const TrainStatus&)>;

// A fully connected network whose parameters live in flat float arrays.
// Every pass runs on the Vulkan compute kernel when a device is usable, and on
// the multi-threaded host path (the same math, the reference for the kernel)
// otherwise. One pass runs at a time: feedForward, train and the syncs take
// passLock, so the chat and a training run may call in from two threads.
class NeuralNetwork {
public:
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

    NeuralNetwork(const LayerStructure_t* layers, int count, bool useVulkanParam);
    ~NeuralNetwork();
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;

    // input has sizes[0] values; the result has sizes[L-1].
    std::vector<double> feedForward(const std::vector<double>& input);
    // One step on one pair; returns the mean squared error of the prediction
    // made before the update. target has sizes[L-1] values.
    double train(const std::vector<double>& input, const std::vector<double>& target, double lr);
    // Trains on every token of the dataset for the given epochs. A stop request
    // ends the run between two steps (the parameters are still copied back).
    void trainOnSequence(const Tokenizer& tok, const Embedder& emb, const std::string& dataset,
                         int32_t epochs, double lr, const InputBuilder& buildInput,
                         const ProgressCallback& onProgress, std::stop_token stop = {});

    void syncToGPU();
    void syncToCPU();

    int64_t getTotalParameters() const;
    bool usesVulkan() const { return useVulkan; }
    const std::vector<int32_t>& layerSizes() const { return sizes; }
    const std::vector<float>& hostWeights() const { return h_weights; }
    const std::vector<float>& hostBiases() const { return h_biases; }
    const std::vector<uint32_t>& weightOffsets() const { return wOff; }
    const std::vector<uint32_t>& biasOffsets() const { return bOff; }
    const std::vector<uint32_t>& outputOffsets() const { return oOff; }

private:
    // Model and layout. The weight block of transition t is (prev, next)
    // row-major from wOff[t]: weight (i -> j) is at wOff[t] + i * sizes[t+1] + j.
    int32_t numLayers = 0;
    std::vector<int32_t> sizes;
    std::vector<float> h_weights;
    std::vector<float> h_biases;
    std::vector<float> h_outputs;
    std::vector<float> h_errors;
    std::vector<uint32_t> wOff;
    std::vector<uint32_t> bOff;
    std::vector<uint32_t> oOff;
    bool useVulkan = false;

    // Vulkan compute context.
    vk::Instance instance;
    vk::PhysicalDevice physDev;
    vk::Device device;
    vk::Queue queue;
    vk::CommandPool cmdPool;
    uint32_t computeQueueFamilyIndex = 0xFFFFFFFF;

    // GPU buffers, descriptors and pipeline; every buffer is mapped for life.
    vk::Buffer gpuW, gpuB, gpuO, gpuE, gpuT;
    vk::DeviceMemory memW, memB, memO, memE, memT;
    void* pW = nullptr;
    void* pB = nullptr;
    void* pO = nullptr;
    void* pE = nullptr;
    void* pT = nullptr;
    vk::DescriptorSetLayout dsLayout;
    vk::DescriptorPool descriptorPool;
    vk::DescriptorSet descriptorSet;
    vk::ShaderModule shaderModule;
    vk::PipelineLayout pipeLayout;
    vk::Pipeline pipeline;

    // Serialises passes: the buffers, queue and command pool serve one caller at a time.
    PassLock passLock;
    // Worker threads of the host path, and their partial sums of a forward
    // transition, [part][neuron] with a stride of partialStride floats; both
    // empty on the GPU path.
    std::unique_ptr<HostPool> hostPool;
    std::vector<float> forwardPartials;
    size_t partialStride = 0;

    void layOutAndInitialise(const LayerStructure_t* layers, int count);

    // Vulkan set-up and teardown.
    void initVulkan();
    void initVulkanResources();
    void createBuf(uint64_t sz, vk::Buffer& b, vk::DeviceMemory& m, void*& ptr);
    uint32_t findMemoryType(uint32_t f, vk::MemoryPropertyFlags p);
    std::vector<uint32_t> readFile(const std::string& n);
    void destroyVulkan();

    // GPU passes.
    std::vector<double> runForwardGPU(const std::vector<double>& input);
    double runTrainGPU(const std::vector<double>& input, const std::vector<double>& target, double lr);
    TrainParams transitionParams(uint32_t mode, int t, float lr) const;
    void beginRecording(vk::CommandBuffer cmd);
    void recordForwardStage(vk::CommandBuffer cmd, float lr, vk::AccessFlags barrierSrc, vk::AccessFlags barrierDst);
    void recordOutputError(vk::CommandBuffer cmd, float lr);
    void recordBackwardStage(vk::CommandBuffer cmd, float lr);
    void recordUpdateStage(vk::CommandBuffer cmd, float lr);
    void recordDispatch(vk::CommandBuffer cmd, const TrainParams& p, uint32_t n);
    void runRecorded(vk::CommandBuffer cmd);
    const float* gpuOutputLayer() const;

    // Host path: the same math as the kernel, on the CPU.
    std::vector<double> runForwardCPU(const std::vector<double>& input);
    double runTrainCPU(const std::vector<double>& input, const std::vector<double>& target, double lr);
    // Its stages, with h_outputs and h_errors as the activation and error buffers.
    void forwardCPU(const std::vector<double>& input);
    void forwardTransitionCPU(int t);
    void outputErrorCPU(const std::vector<double>& target);
    void backwardAndUpdateCPU(int t, float rate);
};

static_assert(sizeof(NeuralNetwork::TrainParams) == 32);
static_assert(offsetof(NeuralNetwork::TrainParams, mode) == 0);
static_assert(offsetof(NeuralNetwork::TrainParams, prevSize) == 4);
static_assert(offsetof(NeuralNetwork::TrainParams, nextSize) == 8);
static_assert(offsetof(NeuralNetwork::TrainParams, wOff) == 12);
static_assert(offsetof(NeuralNetwork::TrainParams, bOff) == 16);
static_assert(offsetof(NeuralNetwork::TrainParams, oOff) == 20);
static_assert(offsetof(NeuralNetwork::TrainParams, nextOOff) == 24);
static_assert(offsetof(NeuralNetwork::TrainParams, lr) == 28);
