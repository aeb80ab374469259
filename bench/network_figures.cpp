// Timings of one network: forward passes, training steps, a chat reply, and
// the passes it needs to learn the dataset.
#include "network_figures.hpp"

#include "eval/reply_accuracy.hpp"
#include "Korvel/sliding_context.hpp"
#include "studio/net_input.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int WARM_UP = 10;
constexpr int REPLY_TOKENS = 128;
constexpr int REPLY_RUNS = 7;
const char* const REPLY_PROMPT = "[USER]Привет![AI]";

template <typename F>
double millisecondsOf(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<double> oneHot(int32_t id) {
    std::vector<double> target(MAX_VOCAB, 0.0);
    target.at(static_cast<size_t>(id)) = 1.0;
    return target;
}

// Median of `reps` timed calls of pass(k), k counting on from the warm-up.
template <typename F>
double medianMs(int reps, F&& pass) {
    for (int k = 0; k < WARM_UP; ++k) pass(k);
    std::vector<double> times;
    for (int k = 0; k < reps; ++k) times.push_back(millisecondsOf([&] { pass(WARM_UP + k); }));
    return median(times);
}

// 128 greedy tokens as the chat makes them: input built from the context, one
// forward pass, the arg-max appended (the reply is not cut at "[EOS]").
double replyMs(NeuralNetwork& net, const BenchData& data) {
    std::vector<double> times;
    for (int run = 0; run < REPLY_RUNS; ++run) {
        std::vector<int32_t> context = data.tok.textToTokens(REPLY_PROMPT);
        times.push_back(millisecondsOf([&] {
            for (int k = 0; k < REPLY_TOKENS; ++k) {
                const std::vector<double> out = net.feedForward(buildNetInput(context, data.emb));
                context.push_back(static_cast<int32_t>(std::max_element(out.begin(), out.end()) - out.begin()));
            }
        }));
    }
    return median(times);
}

}  // namespace

BenchData loadBenchData(const std::string& datasetPath) {
    std::ifstream file(datasetPath, std::ios::binary);
    if (!file) throw std::runtime_error(datasetPath + ": cannot be opened");
    std::ostringstream text;
    text << file.rdbuf();
    BenchData data;
    data.dataset = text.str();
    SlidingContext context(data.tok);
    const std::vector<int32_t> tokens = data.tok.textToTokens(data.dataset);
    for (const int32_t id : tokens) {
        if (!context.enter(id)) continue;
        if (!context.empty()) data.samples.push_back({buildNetInput(context.tokens(), data.emb), oneHot(id)});
        context.append(id);
    }
    if (data.samples.empty()) throw std::runtime_error(datasetPath + ": no training step in it");
    std::vector<int32_t> longContext;
    while (longContext.size() < static_cast<size_t>(MAX_CONTEXT))
        longContext.push_back(tokens[longContext.size() % tokens.size()]);
    data.fullContext = {buildNetInput(longContext, data.emb), oneHot(tokens.front())};
    return data;
}

NetworkFigures measureNetwork(NeuralNetwork& net, const BenchData& data, int reps) {
    const auto& samples = data.samples;
    const auto sample = [&](int k) -> const BenchSample& { return samples[static_cast<size_t>(k) % samples.size()]; };
    NetworkFigures f;
    f.forwardMs = medianMs(reps, [&](int k) { net.feedForward(sample(k).input); });
    f.stepsPerSecond = 1000.0 / medianMs(reps, [&](int k) { net.train(sample(k).input, sample(k).target, 0.01); });
    f.fullForwardMs = medianMs(reps, [&](int) { net.feedForward(data.fullContext.input); });
    f.fullStepsPerSecond =
        1000.0 / medianMs(reps, [&](int) { net.train(data.fullContext.input, data.fullContext.target, 0.01); });
    f.replyMs = replyMs(net, data);
    return f;
}

int passesToLearn(NeuralNetwork& net, const BenchData& data, double lr, int maxPasses, double& accuracy) {
    for (int pass = 1; pass <= maxPasses; ++pass) {
        net.trainOnSequence(data.tok, data.emb, data.dataset, 1, lr, buildNetInput, nullptr);
        const ReplyAccuracy result = measureReplyAccuracy(net, data.tok, data.emb, data.dataset, buildNetInput);
        accuracy = result.percent();
        if (result.correct == result.total) return pass;
    }
    return 0;
}
