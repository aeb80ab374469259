// The epoch loop over one dataset: one training step per token position with a
// non-empty context, a progress record every 10 steps.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/learning_rate.hpp"
#include "Korvel/training/sliding_context.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t REPORT_EVERY = 10;

std::vector<double> oneHot(int32_t id) {
    std::vector<double> target(MAX_VOCAB, 0.0);
    target.at(static_cast<size_t>(id)) = 1.0;
    return target;
}

double secondsSince(std::chrono::system_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
}

// Counts and clock of one run, where its latest step was, and the record made from them.
struct RunProgress {
    std::chrono::system_clock::time_point startTime;
    int64_t totalSteps = 0;
    int64_t currentGlobalStep = 0;
    int64_t totalParams = 0;
    int32_t totalEpochs = 0;
    int32_t totalTokens = 0;
    double lastEpochLoss = 0.0;
    // The latest step's epoch, position and loss, and its epoch's sum so far.
    int32_t epoch = 0;
    size_t position = 0;
    double loss = 0.0;
    double epochLoss = 0.0;

    void beginEpoch(int32_t e) {
        epoch = e;
        epochLoss = 0.0;
    }
    void step(size_t at, double stepLoss) {
        position = at;
        loss = stepLoss;
        epochLoss += stepLoss;
        ++currentGlobalStep;
    }
    void endEpoch() { lastEpochLoss = epochLoss; }

    TrainStatus record() const {
        const double speed = static_cast<double>(currentGlobalStep) / secondsSince(startTime);
        TrainStatus status{};
        status.currentEpoch = epoch;
        status.totalEpochs = totalEpochs;
        status.currentToken = static_cast<int32_t>(position);
        status.totalTokens = totalTokens;
        status.currentLoss = loss;
        status.epochLoss = epochLoss;
        status.lastEpochLoss = lastEpochLoss;
        status.speed = speed;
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
    requireUsableLearningRate(lr);
    return trainOnTokens(tok, emb, tok.textToTokens(dataset), epochs, lr, buildInput, onProgress, stop);
}

RunOutcome NeuralNetwork::trainOnTokens(const Tokenizer& tok, const Embedder& emb, const std::vector<int32_t>& tokens,
                                        int32_t epochs, double lr, const InputBuilder& buildInput,
                                        const ProgressCallback& onProgress, std::stop_token stop) {
    RunProgress progress{std::chrono::system_clock::now()};
    requireUsableLearningRate(lr);
    if (tokens.size() <= 1) return {RunEnd::NothingToLearn, 0, secondsSince(progress.startTime)};

    progress.totalSteps = static_cast<int64_t>(std::max(epochs, 0)) * stepsPerEpoch(tokens, tok);
    progress.totalEpochs = epochs;
    progress.totalTokens = static_cast<int32_t>(tokens.size());
    // What a diverged run goes back to, as the passes use them: the path may
    // be switched during the run, which takes the parameters along.
    progress.totalParams = getTotalParameters();
    const ParameterCopy start = copyParameters();

    RunEnd end = RunEnd::Finished;
    for (int32_t epoch = 1; epoch <= epochs && end == RunEnd::Finished; ++epoch) {
        progress.beginEpoch(epoch);
        SlidingContext context(tok);
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (stop.stop_requested()) {
                end = RunEnd::Stopped;
                break;
            }
            const int32_t id = tokens[i];
            if (!context.enter(id)) continue;
            if (!context.empty()) {
                progress.step(i, train(buildInput(context.tokens(), emb), oneHot(id), lr));
                if (!std::isfinite(progress.loss)) {
                    end = RunEnd::Diverged;
                    break;
                }
                if (onProgress && progress.currentGlobalStep % REPORT_EVERY == 0) onProgress(progress.record());
            }
            context.append(id);
        }
        if (end == RunEnd::Finished) progress.endEpoch();
    }

    if (end == RunEnd::Diverged) {
        restoreParameters(start);  // with their version, so what was measured of them counts again
        std::fprintf(stderr, "Korvel: step %lld gave a loss of %g; the parameters are back at the run's start\n",
                     static_cast<long long>(progress.currentGlobalStep), progress.loss);
    } else {
        syncToCPU();  // nothing to copy on the host path, which it tells under the lock
    }
    // The last step need not have been a reporting one: the display ends on
    // where the run really ended, with the last whole epoch's loss.
    if (onProgress && progress.currentGlobalStep > 0) onProgress(progress.record());
    return {end, progress.currentGlobalStep, secondsSince(progress.startTime)};
}
