#pragma once

#include "pass_lock.hpp"
#include "typedef.hpp"

#include <vulkan/vulkan.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// How a training run ended, so the caller can say so.
enum class RunEnd {
    Finished,        // every epoch ran
    Stopped,         // a stop request ended it between two steps; what was learned is kept
    Diverged,        // a step's loss was not finite: the parameters went back to the run's start
    NothingToLearn,  // the text gave fewer than two tokens; nothing was touched
};

struct RunOutcome {
    RunEnd end = RunEnd::NothingToLearn;
    int64_t steps = 0;     // training steps made
    double seconds = 0.0;  // wall time of the run
};

// What the application measured of a network's replies on its own training
// text at the end of a run. The network only keeps it with its parameters and
// in the model file: any change of the parameters drops it.
struct ReplyCalibration {
    float threshold = 0.0f;       // a reply's confidence at or above it is a confident one
    float learnedLowest = 0.0f;   // the lowest confidence of a learned dialogue's reply
    // The highest confidence of the altered messages' replies, where it is at
    // least 0.9 of learnedLowest; a lower value stands for any such one.
    float unknownHighest = 0.0f;
    uint32_t dialogues = 0;       // dialogues of the text
    uint32_t learned = 0;         // of them, the ones whose reply came back exactly
    bool operator==(const ReplyCalibration&) const = default;
};

// A Vulkan device as the loader enumerates it.
struct ComputeDevice {
    uint32_t index = 0;  // position in the loader's enumeration
    std::string name;
    vk::PhysicalDeviceType type = vk::PhysicalDeviceType::eOther;
};

// Where a network runs its passes: a Vulkan device by its enumeration index, or the host path.
constexpr int HOST_PATH = -1;

// The usable Vulkan devices (a compute queue family and host-visible coherent
// memory), best first: discrete, integrated, virtual GPUs, other kinds, then
// CPU-type devices; equals keep the enumeration order. Empty without a driver.
std::vector<ComputeDevice> listComputeDevices();
// The path a network takes by default: the best real GPU of the ranked list,
// or the host path when every usable device is CPU-type (or there is none).
int defaultComputePath(const std::vector<ComputeDevice>& ranked);

// A fully connected network whose parameters live in flat float arrays.
// Every pass runs on the path in use: the Vulkan compute kernel on one device,
// or the multi-threaded host path (the same math, the reference for the
// kernel). One pass runs at a time: feedForward, train and the syncs take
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

    // A network that asks for one path: a device index of listComputeDevices(), or HOST_PATH.
    struct PathRequest {
        int device;
    };

    // Holds the pass lock across a run of forward passes, so that a chat reply
    // waits for at most the training step in flight instead of one per token.
    class ForwardSession {
    public:
        std::vector<double> feedForward(const std::vector<double>& input);

    private:
        friend class NeuralNetwork;
        explicit ForwardSession(NeuralNetwork& net);
        NeuralNetwork& net;
        std::unique_lock<PassLock> lock;
    };

    // useVulkanParam true takes the default path (defaultComputePath), false the host path.
    NeuralNetwork(const LayerStructure_t* layers, int count, bool useVulkanParam);
    NeuralNetwork(const LayerStructure_t* layers, int count, PathRequest path);
    ~NeuralNetwork();
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;

    // input has sizes[0] values; the result has sizes[L-1].
    std::vector<double> feedForward(const std::vector<double>& input);
    ForwardSession beginForwardSession();
    // One step on one pair; returns the mean squared error of the prediction
    // made before the update. target has sizes[L-1] values; lr must be finite
    // and positive (std::invalid_argument otherwise, before anything is touched).
    double train(const std::vector<double>& input, const std::vector<double>& target, double lr);
    // Trains on every token of the dataset for the given epochs. A stop request
    // ends the run between two steps (the parameters are still copied back); a
    // step whose loss is not finite ends it at once, back at the parameters it
    // started from. lr as for train. After the last step one more record
    // reports where the run ended.
    RunOutcome trainOnSequence(const Tokenizer& tok, const Embedder& emb, const std::string& dataset,
                               int32_t epochs, double lr, const InputBuilder& buildInput,
                               const ProgressCallback& onProgress, std::stop_token stop = {});
    // The same on a text tokenised already, as tok.textToTokens gives it: a
    // caller that needs the tokens itself tokenises the text once.
    RunOutcome trainOnTokens(const Tokenizer& tok, const Embedder& emb, const std::vector<int32_t>& tokens,
                             int32_t epochs, double lr, const InputBuilder& buildInput,
                             const ProgressCallback& onProgress, std::stop_token stop = {});

    // Replaces every parameter (the flat layout's weights and biases, lengths
    // as hostWeights() and hostBiases(), std::invalid_argument otherwise) and
    // puts them on the device, under the pass lock.
    void setParameters(const std::vector<float>& weights, const std::vector<float>& biases);
    // Back to the initial parameters: srand(1), the default seed, then the
    // same draws as at construction.
    void resetParameters();

    // The calibration of the current parameters; none after construction,
    // resetParameters, setParameters and the first step of a run.
    std::optional<ReplyCalibration> calibration() const;
    void setCalibration(std::optional<ReplyCalibration> measured);

    // Moves the parameters to another path (a device index or HOST_PATH) while no
    // pass runs. "" on success; otherwise the network stays where it was and the
    // text says what failed.
    std::string switchPath(int path);
    // The path in use: a device index of listComputeDevices(), or HOST_PATH.
    int currentPath() const;
    // Threads the host path uses (or would use) on this process's CPUs.
    unsigned hostThreadCount() const;
    // The host path sums a forward transition's rows in at most this many
    // slices, whose count depends on the work alone, never on the thread
    // count: every machine trains to the same parameters.
    static constexpr size_t MAX_FORWARD_SLICES = 64;
    // Partial sums of two transitions are kept: the next one finishes the
    // activations of the last one's sums while it adds up its own.
    static constexpr size_t FORWARD_PARTIAL_BLOCKS = 2 * MAX_FORWARD_SLICES;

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
    // The enumeration index of physDev while useVulkan is true, HOST_PATH otherwise.
    int deviceInUse = HOST_PATH;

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
    // A reply on the interface thread reads it while a run's thread may set it.
    mutable std::mutex calibrationMutex;
    std::optional<ReplyCalibration> replyCalibration;
    // Worker threads of the host path, and the partial sums of two forward
    // transitions, [transition % 2][slice][neuron] with a stride of
    // partialStride floats; both empty on the GPU path.
    std::unique_ptr<HostPool> hostPool;
    std::vector<float> forwardPartials;
    size_t partialStride = 0;

    void layOutAndInitialise(const LayerStructure_t* layers, int count);

    // Bringing up and leaving a path. The parameters are in the host arrays
    // whenever a device is brought up.
    void startHostPool();
    void stopHostPool();
    // Device `index` up with the host arrays' parameters, the host pool
    // released; "" then. Otherwise what failed, with no device left up.
    std::string tryBringUp(int index);
    void bringUpDevice(int index);
    void leaveDevice();

    // Vulkan set-up and teardown. initVulkan throws, naming the call or the
    // device, when device `deviceIndex` of the enumeration cannot be used.
    void initVulkan(int deviceIndex);
    void initVulkanResources();
    void createBuf(uint64_t sz, vk::Buffer& b, vk::DeviceMemory& m, void*& ptr);
    uint32_t findMemoryType(uint32_t f, vk::MemoryPropertyFlags p);
    std::vector<uint32_t> readFile(const std::string& n);
    void destroyVulkan();
    // The parameter copies of syncToGPU and syncToCPU, for callers that hold passLock.
    void uploadParameters();
    void downloadParameters();
    // Runs a known input and training step on the device against the host path;
    // throws std::runtime_error naming the kernel file when they disagree. Needs
    // the buffers and pipeline of initVulkanResources, the host pool up and no
    // pass in flight; it leaves the parameters on the device and in the host
    // arrays as they were. It runs before any other caller can exist or under
    // passLock (switchPath), so it must not take passLock itself.
    void checkKernelKnownAnswer();

    // The loss of a training step on either path: the mean squared error, in
    // double, of the output layer `out` (target.size() floats) against `target`.
    static double outputLoss(const float* out, const std::vector<double>& target);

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
    // How a forward transition's rows were summed: in `slices` slices, the
    // partial sums of slice k from partials + k * partialStride.
    struct TransitionSums {
        size_t slices;
        const float* partials;
    };
    float* partialsOf(int t);
    TransitionSums sumInputTransitionCPU();
    TransitionSums finishAndSumTransitionCPU(int t, TransitionSums below);
    void finishOutputLayerCPU(TransitionSums last);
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
