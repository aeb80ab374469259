#pragma once

#include "Korvel/vulkan/kernel_math.h"

#include <cstdint>
#include <vector>

// How the host path trains: the activations, the output error and the update
// rule. The default is the rule the kernel implements; the study tool
// (tools/learning_study) sets others on the host path to compare them.
struct LearningRule {
    enum class Output { Sigmoid, Softmax };
    enum class Update { Plain, Momentum, Adaptive };
    // The kernel's wave; the earlier rule's steep tanh(clamp(steepGain z, +-15))
    // (with a gain of 1000); sin(steepGain z); a triangle wave of period 1 in steepGain z.
    enum class Steep { Wave, Tanh, Sine, Triangle };

    // Hidden layers are `steep` of steepGain z, except the top `smoothLayers`
    // ones, which are tanh(smoothGain z).
    Steep steep = Steep::Wave;
    float steepGain = kernel::WAVE_GAIN;
    int smoothLayers = 1;
    float smoothGain = kernel::SMOOTH_GAIN;
    Output output = Output::Sigmoid;
    Update update = Update::Plain;
    // The transitions from the top that learn (0: all); the ones below keep
    // their weights and get no error terms.
    int learningTransitions = static_cast<int>(kernel::LEARNING_TRANSITIONS);
    // Step gain per transition from the top (the output transition first);
    // the last entry stands for the transitions below it.
    std::vector<float> stepGains{kernel::OUTPUT_STEP_GAIN, kernel::HIDDEN_STEP_GAIN};
    // The output error is scaled by this at a position whose arg-max already
    // is its target.
    float rightScale = 1.0f;
    // Momentum: v = momentum v + g. Adaptive: the first and second moments
    // of g with these decays, the step m / (sqrt(v) + epsilon), bias-corrected.
    float momentum = 0.9f;
    float beta1 = 0.9f;
    float beta2 = 0.999f;
    float epsilon = 1e-8f;

    bool operator==(const LearningRule&) const = default;
};

// The lowest transition that learns, of a network of numLayers layers whose
// top learningTransitions learn (0: all).
inline int lowestLearningTransition(int numLayers, int learningTransitions) {
    const int transitions = numLayers - 1;
    return learningTransitions <= 0 || learningTransitions >= transitions ? 0 : transitions - learningTransitions;
}
