// Timings of one network: forward passes, training steps, a chat reply idle
// and during a run, a whole run, the parameter traffic of a step, and the
// passes it needs to learn the dataset.
#include "network_figures.hpp"

#include "Korvel/training/sliding_context.hpp"
#include "app/net_input.hpp"
#include "eval/reply_accuracy.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr int WARM_UP = 10;
constexpr int REPLY_TOKENS = 128;
// Rounds of replies: at least the first figure, more while the second lasts,
// at most the third. A reply's own spread on a virtual machine is several
// milliseconds, a host path step's well under one: only the median of many
// back-to-back pairs tells a reply during a run from an idle one that closely.
constexpr int REPLY_ROUNDS_AT_LEAST = 7;
constexpr auto REPLY_ROUNDS_TIME = std::chrono::seconds(10);
constexpr int REPLY_ROUNDS_AT_MOST = 41;
constexpr std::mt19937::result_type REPLY_ARRIVAL_SEED = 1;
const char* const REPLY_PROMPT = "[USER]Привет![AI]";
// Long enough that the run outlasts the replies made during it; it is stopped after them.
constexpr int32_t RUN_EPOCHS_UNDER_REPLIES = 500;
// Training steps whose parameter traffic is counted, spread through the dataset.
constexpr size_t TRAFFIC_SAMPLES = 40;
constexpr size_t CACHE_LINE = 64;

template <typename F>
double millisecondsOf(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

// A reply's wall time, and the part of it spent waiting for the network.
struct ReplyTime {
    double totalMs = 0;
    double waitMs = 0;
};

// 128 greedy tokens as the chat makes them: input built from the context, one
// forward pass, the arg-max appended (the reply is not cut at "[EOS]"). Like
// the chat, the reply holds the pass lock for all its passes.
ReplyTime oneReply(NeuralNetwork& net, const BenchData& data) {
    std::vector<int32_t> context = data.tok.textToTokens(REPLY_PROMPT);
    ReplyTime time;
    time.totalMs = millisecondsOf([&] {
        const auto asked = std::chrono::steady_clock::now();
        NeuralNetwork::ForwardSession session = net.beginForwardSession();
        time.waitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
        for (int k = 0; k < REPLY_TOKENS; ++k) {
            const std::vector<double> out = session.feedForward(buildNetInput(context, data.emb));
            context.push_back(static_cast<int32_t>(std::max_element(out.begin(), out.end()) - out.begin()));
        }
    });
    return time;
}

// One reply while a run trains `net` on another thread; the run starts
// before the reply and is stopped after it. The run's first progress record
// comes right after a step, so a reply asked at once would meet the next step
// nearly at its start, in every round; a user's message comes at any moment
// of a step, so the reply is asked after a random part of one.
ReplyTime replyDuringRun(NeuralNetwork& net, const BenchData& data, double lr, double stepMs, std::mt19937& random) {
    std::atomic<bool> running{false};
    std::jthread run([&](std::stop_token stop) {
        net.trainOnSequence(data.tok, data.emb, data.dataset, RUN_EPOCHS_UNDER_REPLIES, lr, buildNetInput,
                            [&](const TrainStatus&) { running = true; }, stop);
    });
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
        std::uniform_real_distribution<double>(0.0, stepMs)(random)));
    return oneReply(net, data);
}

// Indices where two blocks of equal length differ.
void changedEntries(const float* before, const float* after, size_t rows, size_t columns,
                    std::vector<uint8_t>& rowChanged, std::vector<uint8_t>& columnChanged) {
    rowChanged.assign(rows, 0);
    columnChanged.assign(columns, 0);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < columns; ++j)
            if (before[i * columns + j] != after[i * columns + j]) rowChanged[i] = columnChanged[j] = 1;
}

// Cache lines of `row` that hold the given columns.
size_t linesHolding(const float* row, const std::vector<uint32_t>& columns) {
    size_t lines = 0;
    uintptr_t last = UINTPTR_MAX;
    for (const uint32_t j : columns) {
        const uintptr_t line = reinterpret_cast<uintptr_t>(row + j) / CACHE_LINE;
        lines += line != last;
        last = line;
    }
    return lines;
}

// One step's traffic on transition t, from the weights before and after it.
// The forward pass reads every row whose activation is not zero: for t = 0
// the non-zero inputs, above it every row (a hidden activation is exactly zero
// only now and then). The fused backward-and-update reads and writes
// the cache lines of the changed columns in every changed row; the biases are
// read in the forward pass and read and written by the update.
StepTraffic transitionTraffic(const NeuralNetwork& net, int t, const std::vector<float>& before,
                              const std::vector<double>& input) {
    const size_t prev = static_cast<size_t>(net.layerSizes()[t]);
    const size_t next = static_cast<size_t>(net.layerSizes()[t + 1]);
    const float* after = net.hostWeights().data() + net.weightOffsets()[t];
    std::vector<uint8_t> rowChanged, columnChanged;
    changedEntries(before.data() + net.weightOffsets()[t], after, prev, next, rowChanged, columnChanged);
    std::vector<uint32_t> columns;
    for (size_t j = 0; j < next; ++j)
        if (columnChanged[j]) columns.push_back(static_cast<uint32_t>(j));
    const size_t rowsRead =
        t == 0 ? static_cast<size_t>(std::count_if(input.begin(), input.end(), [](double v) { return v != 0.0; }))
               : prev;
    size_t updatedLines = 0;
    for (size_t i = 0; i < prev; ++i)
        if (rowChanged[i]) updatedLines += linesHolding(after + i * next, columns);
    const double biasBytes = static_cast<double>(next * sizeof(float));
    StepTraffic traffic;
    traffic.readBytes = static_cast<double>(rowsRead * next * sizeof(float) + updatedLines * CACHE_LINE) + 2 * biasBytes;
    traffic.writtenBytes = static_cast<double>(updatedLines * CACHE_LINE) + biasBytes;
    return traffic;
}

}  // namespace

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string readTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path + ": cannot be opened");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

BenchData loadBenchData(const std::string& datasetPath) {
    BenchData data;
    data.dataset = readTextFile(datasetPath);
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
    return f;
}

ReplyFigures measureReplies(NeuralNetwork& net, const BenchData& data, double lr, double stepMs, bool duringRun) {
    std::vector<double> idle, during, extra, waits;
    std::mt19937 random(REPLY_ARRIVAL_SEED);
    const auto end = std::chrono::steady_clock::now() + REPLY_ROUNDS_TIME;
    for (int round = 0; round < REPLY_ROUNDS_AT_MOST &&
                        (round < REPLY_ROUNDS_AT_LEAST || std::chrono::steady_clock::now() < end);
         ++round) {
        idle.push_back(oneReply(net, data).totalMs);
        if (!duringRun) continue;
        const ReplyTime underRun = replyDuringRun(net, data, lr, stepMs, random);
        during.push_back(underRun.totalMs);
        waits.push_back(underRun.waitMs);
        extra.push_back(during.back() - idle.back());
    }
    ReplyFigures figures;
    figures.idleMs = median(idle);
    figures.rounds = static_cast<int>(idle.size());
    if (duringRun) {
        figures.duringRunMs = median(during);
        figures.extraDuringRunMs = median(extra);
        figures.waitDuringRunMs = median(waits);
    }
    return figures;
}

double runSeconds(NeuralNetwork& net, const BenchData& data, int epochs, double lr) {
    return net.trainOnSequence(data.tok, data.emb, data.dataset, epochs, lr, buildNetInput, nullptr).seconds;
}

StepTraffic hostStepTraffic(NeuralNetwork& net, const BenchData& data, double lr) {
    if (net.usesVulkan()) throw std::logic_error("hostStepTraffic: the parameters of a Vulkan network stay on the device");
    const size_t stride = std::max<size_t>(1, data.samples.size() / TRAFFIC_SAMPLES);
    StepTraffic sum;
    size_t steps = 0;
    for (size_t k = 0; k < data.samples.size(); k += stride, ++steps) {
        const BenchSample& sample = data.samples[k];
        const std::vector<float> before = net.hostWeights();
        net.train(sample.input, sample.target, lr);
        for (int t = 0; t + 1 < static_cast<int>(net.layerSizes().size()); ++t) {
            const StepTraffic transition = transitionTraffic(net, t, before, sample.input);
            sum.readBytes += transition.readBytes;
            sum.writtenBytes += transition.writtenBytes;
        }
    }
    return {sum.readBytes / static_cast<double>(steps), sum.writtenBytes / static_cast<double>(steps)};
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
