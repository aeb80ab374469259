// The epoch loop over one dataset: one training step per token position with a
// non-empty context, a progress record every 10 steps.
#include "Korvel/core.hpp"
#include "Korvel/sliding_context.hpp"
#include "Korvel/token/token.hpp"

#include <algorithm>
#include <chrono>

namespace {

constexpr int64_t REPORT_EVERY = 10;

// The steps one epoch really makes: the positions whose context is not empty.
int64_t stepsPerEpoch(const std::vector<int32_t>& tokens, const Tokenizer& tok) {
    // Walks the tokens with the same enter, empty and append order as the training loop, so the
    // count matches what an uninterrupted epoch does. For "[USER]" and two plain tokens, the
    // marker finds an empty context and adds nothing, so three tokens give two steps.
    SlidingContext context(tok);
    int64_t steps = 0;
    for (const int32_t id : tokens) {
        if (!context.enter(id)) continue;
        if (!context.empty()) ++steps;
        context.append(id);
    }
    return steps;
}

std::vector<double> oneHot(int32_t id) {
    std::vector<double> target(MAX_VOCAB, 0.0);
    // at() throws for an id outside 0 to MAX_VOCAB - 1; a negative id turns into a huge index and
    // is caught too.
    target.at(static_cast<size_t>(id)) = 1.0;
    return target;
}

// Counts and clock of one run, and the record made from them.
struct RunProgress {
    std::chrono::system_clock::time_point startTime = std::chrono::system_clock::now();
    int64_t totalSteps = 0;
    int64_t currentGlobalStep = 0;
    int64_t totalParams = 0;
    int32_t totalEpochs = 0;
    int32_t totalTokens = 0;
    // Stays 0 in the records of the first epoch, since a sum is stored only once the position loop
    // ends.
    double lastEpochLoss = 0.0;

    // Called after the step is counted, so neither currentGlobalStep nor totalSteps is zero here.
    // epochLoss is a running sum, not a mean.
    TrainStatus record(int32_t epoch, size_t position, double loss, double epochLoss) const {
        const double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - startTime).count();
        const double speed = static_cast<double>(currentGlobalStep) / elapsed;
        TrainStatus status{};
        status.currentEpoch = epoch;
        status.totalEpochs = totalEpochs;
        status.currentToken = static_cast<int32_t>(position);
        status.totalTokens = totalTokens;
        status.currentLoss = loss;
        status.epochLoss = epochLoss;
        status.lastEpochLoss = lastEpochLoss;
        status.speed = speed;
        // Seconds left: with 20 of 100 steps done in 4 s, speed is 5 and eta is 80 / 5 = 16.
        status.eta = static_cast<double>(totalSteps - currentGlobalStep) / speed;
        status.percentage = static_cast<float>(currentGlobalStep) / static_cast<float>(totalSteps) * 100.0f;
        status.totalParams = totalParams;
        return status;
    }
};

}  // namespace

RunOutcome NeuralNetwork::trainOnSequence(const Tokenizer& tok, const Embedder& emb, const std::string& dataset,
                                    int32_t epochs, double lr, const InputBuilder& buildInput,
                                    const ProgressCallback& onProgress, std::stop_token stop) {
    const std::vector<int32_t> tokens = tok.textToTokens(dataset);
    // A lone token has nothing before it to learn from.
    if (tokens.size() <= 1) return {};

    RunProgress progress;
    // A negative epoch count becomes zero, matching the loop below, which then never runs.
    progress.totalSteps = static_cast<int64_t>(std::max(epochs, 0)) * stepsPerEpoch(tokens, tok);
    progress.totalParams = getTotalParameters();
    progress.totalEpochs = epochs;
    progress.totalTokens = static_cast<int32_t>(tokens.size());

    for (int32_t epoch = 1; epoch <= epochs && !stop.stop_requested(); ++epoch) {
        double currentEpochLoss = 0.0;
        // A new context each epoch keeps the dataset's end from leaking into its beginning.
        SlidingContext context(tok);
        // A stop request takes effect between tokens; a step under way finishes and its update is
        // kept.
        for (size_t i = 0; i < tokens.size() && !stop.stop_requested(); ++i) {
            const int32_t id = tokens[i];
            if (!context.enter(id)) continue;
            if (!context.empty()) {
                const double loss = train(buildInput(context.tokens(), emb), oneHot(id), lr);
                currentEpochLoss += loss;
                ++progress.currentGlobalStep;
                if (onProgress && progress.currentGlobalStep % REPORT_EVERY == 0)
                    onProgress(progress.record(epoch, i, loss, currentEpochLoss));
            }
            // Appended only after the step, or the network would be shown the token it has to
            // predict.
            context.append(id);
        }
        progress.lastEpochLoss = currentEpochLoss;
    }
    // Needed after a stop as well: the GPU updates changed the device's buffers, not the host
    // arrays.
    if (useVulkan) syncToCPU();
    const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - progress.startTime).count();
    return {stop.stop_requested() ? RunEnd::Stopped : RunEnd::Finished, progress.currentGlobalStep, seconds};
}
