#pragma once

#include "Korvel/core.hpp"
#include "Korvel/vulkan/kernel_math.h"

#include <cstdint>
#include <mutex>
#include <optional>

// What the application measured of a network's replies on its own training
// text at the end of a run.
struct ReplyCalibration {
    float threshold = 0.0f;       // a reply's confidence at or above it is a confident one
    float learnedLowest = 0.0f;   // the lowest confidence of a learned dialogue's reply
    float unknownHighest = 0.0f;  // the highest confidence of the altered messages' replies
    uint32_t dialogues = 0;       // dialogues of the text
    uint32_t learned = 0;         // of them, the ones whose reply came back exactly
    bool operator==(const ReplyCalibration&) const = default;
};

// A model as a model file holds it: a network and the calibration of its
// replies. The calibration belongs to the parameters it was measured on (by
// their NeuralNetwork::parameterVersion) and counts only while they are
// unchanged: a training step, new parameters or a reset drop it, and a run that
// goes back to its starting parameters finds it again. Callable from any thread.
class ModelRecord {
public:
    explicit ModelRecord(NeuralNetwork& network) : net(network) {}
    ModelRecord(const ModelRecord&) = delete;
    ModelRecord& operator=(const ModelRecord&) = delete;

    NeuralNetwork& network() const { return net; }

    // The calibration of the parameters as they are now; none when none was
    // measured on them.
    std::optional<ReplyCalibration> calibration() const { return calibrationOf(net.parameterVersion()); }
    // The calibration of the parameters of one version, as copyParameters gave it.
    std::optional<ReplyCalibration> calibrationOf(uint64_t version) const {
        std::lock_guard lock(mutex);
        return measured && measuredOn == version ? measured : std::nullopt;
    }
    // Keeps `calibration` as measured on the parameters of `version`: the
    // parameterVersion() from before the measuring's first pass.
    void setCalibration(std::optional<ReplyCalibration> calibration, uint64_t version) {
        std::lock_guard lock(mutex);
        measured = calibration;
        measuredOn = version;
    }

    // The learning rule the parameters of `version` were trained by: another
    // rule's, as a model file gave them, while they are unchanged; this build's
    // once anything changed them (a step of this rule, new parameters, a reset).
    uint32_t learningRuleOf(uint64_t version) const {
        std::lock_guard lock(mutex);
        return otherRuleOn == version ? otherRule : kernel::LEARNING_RULE;
    }
    void setLearningRule(uint32_t rule, uint64_t version) {
        std::lock_guard lock(mutex);
        otherRule = rule;
        otherRuleOn = version;
    }

private:
    NeuralNetwork& net;
    mutable std::mutex mutex;
    std::optional<ReplyCalibration> measured;
    uint64_t measuredOn = 0;
    uint32_t otherRule = kernel::LEARNING_RULE;
    uint64_t otherRuleOn = 0;
};
