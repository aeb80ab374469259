#pragma once

#include "Korvel/host/learning_rule.hpp"
#include "Korvel/parameters.hpp"

#include <cstddef>
#include <memory>
#include <vector>

class HostPool;

// The host path: the kernel's math in float32 on the CPU, spread over a worker
// pool, on the parameters it is given (which it trains in place). It owns the
// pool and the scratch of its passes: the activations, the error terms and the
// partial sums of the forward transitions.
class HostBackend {
public:
    // The host path sums a forward transition's rows in at most this many
    // slices, whose count depends on the work alone, never on the thread
    // count: every machine trains to the same parameters.
    static constexpr size_t MAX_FORWARD_SLICES = 64;
    // Partial sums of two transitions are kept: the next one finishes the
    // activations of the last one's sums while it adds up its own.
    static constexpr size_t FORWARD_PARTIAL_BLOCKS = 2 * MAX_FORWARD_SLICES;

    // threads 0: one per CPU this process may use.
    explicit HostBackend(NetworkParameters& params, unsigned threads = 0);
    ~HostBackend();
    HostBackend(const HostBackend&) = delete;
    HostBackend& operator=(const HostBackend&) = delete;

    // input has sizes[0] values; the result has sizes[L-1].
    std::vector<double> forward(const std::vector<double>& input);
    // One step; the loss of the prediction before the update.
    double train(const std::vector<double>& input, const std::vector<double>& target, double lr);
    unsigned threadCount() const;
    // The rule this path trains by; the default one is the kernel's.
    void setLearningRule(const LearningRule& rule);
    const LearningRule& learningRule() const { return rule; }

private:
    NetworkParameters& params;
    std::unique_ptr<HostPool> hostPool;
    // One slot per neuron of every layer, from oOff[l].
    std::vector<float> h_outputs;
    std::vector<float> h_errors;
    // [transition % 2][slice][neuron] with a stride of partialStride floats.
    std::vector<float> forwardPartials;
    size_t partialStride = 0;
    LearningRule rule;
    // A rule with state of its own: the steps it made and its per-parameter
    // moments, laid out as the parameters (empty for the plain rule).
    int64_t ruleSteps = 0;
    std::vector<float> firstMomentW, firstMomentB, secondMomentW, secondMomentB;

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
    void backwardAndUpdateCPU(int t, float lr, bool passDown);
    float statefulRate(float rate) const;
    void statefulUpdate(size_t at, bool biases, const float* e, float a, float rate, size_t n);
};
