#pragma once

#include "Korvel/failure.hpp"
#include "Korvel/host/learning_rule.hpp"
#include "Korvel/parameters.hpp"
#include "Korvel/pass_lock.hpp"
#include "Korvel/typedef.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

class Tokenizer;
class Embedder;
class HostBackend;
class VulkanBackend;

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

// What kind of device a Vulkan device says it is.
enum class DeviceKind { DiscreteGpu, IntegratedGpu, VirtualGpu, Cpu, Other };

// In English, for the terminal: "discrete GPU", "CPU", ...
const char* deviceKindName(DeviceKind kind);

// A Vulkan device as the loader enumerates it.
struct ComputeDevice {
    uint32_t index = 0;  // position in the loader's enumeration
    std::string name;
    DeviceKind type = DeviceKind::Other;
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
// kernel). The network is a front over its parameters and the backend of the
// path in use, which switchPath swaps. One pass runs at a time: the passes,
// the syncs, the parameter copies and the switch take passLock, so the chat,
// a training run and a save may call in from several threads.
class NeuralNetwork {
public:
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
    // puts them on the device, under the pass lock; returns their version.
    uint64_t setParameters(const std::vector<float>& weights, const std::vector<float>& biases);
    // Back to the initial parameters: srand(1), the default seed, then the
    // same draws as at construction.
    void resetParameters();
    // Every weight and bias as the passes use them, copied whole under the
    // pass lock: what a save writes while other threads train or switch.
    struct ParameterCopy {
        std::vector<float> weights, biases;
        uint64_t version = 0;  // parameterVersion() of the parameters copied
        // The same parameters, whatever their versions.
        bool operator==(const ParameterCopy& other) const {
            return weights == other.weights && biases == other.biases;
        }
    };
    ParameterCopy copyParameters();
    // Puts a copy back, with its version: the parameters are what they were.
    void restoreParameters(const ParameterCopy& copy);
    // Which parameters the passes use: a new number at every change of them
    // (a training step, setParameters, resetParameters), never one given
    // before, except that restoreParameters gives the copy's back. A path
    // switch keeps it. What is measured of a network (its calibration) is kept
    // with the version it was measured on.
    uint64_t parameterVersion() const { return version; }

    // Moves the parameters to another path (a device index or HOST_PATH) while no
    // pass runs. Nothing on success; otherwise the network stays where it was and
    // the failure says what failed: the Vulkan call and its VkResult, the errno
    // of a thread that could not start, or (no call) the check that refused the
    // device, in its detail.
    std::optional<Failure> switchPath(int path);
    // The path in use: a device index of listComputeDevices(), or HOST_PATH.
    int currentPath() const;
    // Threads the host path uses (or would use) on this process's CPUs.
    unsigned hostThreadCount() const;

    // The host arrays catch up with the device's buffers, or the buffers with
    // the host arrays; nothing to copy on the host path.
    void syncToGPU();
    void syncToCPU();

    // The host path's learning rule, which is the kernel's until this sets
    // another, for studies; std::logic_error on a device.
    void setLearningRule(const LearningRule& rule);

    int64_t getTotalParameters() const;
    bool usesVulkan() const;
    // The layout never changes after construction. The host arrays are the
    // passes' own on the host path: read them only while no pass can run, or
    // through copyParameters.
    const std::vector<int32_t>& layerSizes() const { return params.sizes; }
    const std::vector<float>& hostWeights() const { return params.h_weights; }
    const std::vector<float>& hostBiases() const { return params.h_biases; }
    const std::vector<uint32_t>& weightOffsets() const { return params.wOff; }
    const std::vector<uint32_t>& biasOffsets() const { return params.bOff; }
    const std::vector<uint32_t>& outputOffsets() const { return params.oOff; }

private:
    NetworkParameters params;
    // The path in use; switchPath swaps it under passLock. pathInUse and
    // hostThreads say what it is to readers that do not take the lock
    // (hostThreads is 0 off the host path).
    std::variant<std::unique_ptr<HostBackend>, std::unique_ptr<VulkanBackend>> backend;
    std::atomic<int> pathInUse{HOST_PATH};
    std::atomic<unsigned> hostThreads{0};
    // Serialises passes: a backend's buffers, queue, pool and scratch serve one caller at a time.
    PassLock passLock;
    // Written under passLock; versionsGiven is the last number handed out.
    std::atomic<uint64_t> version{0};
    uint64_t versionsGiven = 0;

    // For callers that hold passLock.
    std::vector<double> forwardLocked(const std::vector<double>& input);
    void replaceParameters(const std::vector<float>& weights, const std::vector<float>& biases);
    void uploadParameters();
    void downloadParameters();
    void useBackend(std::unique_ptr<HostBackend> host);
    void useBackend(std::unique_ptr<VulkanBackend> device);
};
