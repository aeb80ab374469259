#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <optional>
#include <string>
#include <vector>

// One training example as the driver makes it: the context's network input and
// the one-hot target of the next token.
struct BenchSample {
    std::vector<double> input;
    std::vector<double> target;
};

// What the figures are measured on, built once from the dataset.
struct BenchData {
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    std::string dataset;
    std::vector<BenchSample> samples;  // every training step of one pass, in order
    BenchSample fullContext;           // 256 tokens of context: no zero input to skip
};

// A file's bytes, whole.
std::string readTextFile(const std::string& path);

BenchData loadBenchData(const std::string& datasetPath);

// The middle value (the upper one of an even count); `values` must not be empty.
double median(std::vector<double> values);

struct NetworkFigures {
    double forwardMs = 0;      // median, over the dataset's contexts
    double stepsPerSecond = 0; // from the median step, over the dataset's contexts
    double fullForwardMs = 0;  // median, full 256-token context
    double fullStepsPerSecond = 0;
};

// Runs `reps` timed passes of each kind after a warm-up; trains `net` as it goes.
NetworkFigures measureNetwork(NeuralNetwork& net, const BenchData& data, int reps);

// Median times of a 128-token chat reply, idle and, when asked for, while a
// training run goes on on another thread. The two kinds alternate, so that
// a machine whose load drifts weighs on both alike.
struct ReplyFigures {
    double idleMs = 0;
    std::optional<double> duringRunMs;
    // The median of (during - idle) over the rounds' back-to-back pairs: the
    // machine's drift between rounds weighs on neither.
    std::optional<double> extraDuringRunMs;
    // The median time a reply during a run waited for the network: the step
    // in flight when it asked.
    std::optional<double> waitDuringRunMs;
    int rounds = 0;
};
// A reply during a run is asked at a random moment of a step of `stepMs`.
ReplyFigures measureReplies(NeuralNetwork& net, const BenchData& data, double lr, double stepMs, bool duringRun);

// Wall time of trainOnSequence over the whole dataset.
double runSeconds(NeuralNetwork& net, const BenchData& data, int epochs, double lr);

// Parameter bytes one host-path training step reads and writes, as the mean
// over steps spread through the dataset; trains `net` on them.
struct StepTraffic {
    double readBytes = 0;
    double writtenBytes = 0;
    double total() const { return readBytes + writtenBytes; }
};
StepTraffic hostStepTraffic(NeuralNetwork& net, const BenchData& data, double lr);

// Passes over the dataset until every reply token is predicted right, at most
// maxPasses; 0 when that is not reached. `accuracy` gets the last percentage.
int passesToLearn(NeuralNetwork& net, const BenchData& data, double lr, int maxPasses, double& accuracy);
