// Benchmark of the studio's network on the Vulkan and the host path beside a
// PyTorch baseline of the same math. Run from the run directory, where the
// kernel and bench/torch_baseline.py are.
//   korvel_bench [--dataset FILE] [--reps N] [--passes]
#include "network_figures.hpp"
#include "torch_baseline.hpp"

#include "Korvel/core.hpp"
#include "Korvel/host_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

const LayerStructure_t STUDIO_LAYERS[] = {
    {2048, SIGMOID}, {2048, SIGMOID}, {2048, SIGMOID}, {1024, SIGMOID}, {270, SIGMOID},
};
constexpr int MAX_PASSES = 10;
constexpr double LEARNING_RATE = 0.01;

struct Options {
    std::string datasetPath = "dataset.txt";
    int reps = 200;
    bool passes = false;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--passes") o.passes = true;
        else if (arg == "--dataset" && k + 1 < argc) o.datasetPath = argv[++k];
        else if (arg == "--reps" && k + 1 < argc) o.reps = std::max(100, std::atoi(argv[++k]));
        else throw std::invalid_argument("unknown argument " + arg + "; usage: korvel_bench [--dataset FILE] [--reps N>=100] [--passes]");
    }
    return o;
}

// One row: the figure, PyTorch's, and the ratio that is above 1 when this
// path is ahead (faster, or more steps per second).
void printFigure(const char* what, double value, std::optional<double> torch, bool higherIsBetter) {
    std::printf("  %-40s %10.3f", what, value);
    if (torch) std::printf(" %10.3f %8.2f", *torch, higherIsBetter ? value / *torch : *torch / value);
    std::printf("\n");
}

void printNetwork(const char* path, const NetworkFigures& f, const std::optional<TorchFigures>& t) {
    std::printf("%-42s %10s %10s %8s\n", path, "figure", t ? "PyTorch" : "", t ? "ratio" : "");
    const auto torch = [&](double TorchFigures::*field) { return t ? std::optional<double>((*t).*field) : std::nullopt; };
    printFigure("forward pass, dataset contexts (ms)", f.forwardMs, torch(&TorchFigures::forwardMs), false);
    printFigure("forward pass, 256-token context (ms)", f.fullForwardMs, torch(&TorchFigures::forwardMs), false);
    printFigure("training, dataset contexts (steps/s)", f.stepsPerSecond, torch(&TorchFigures::stepsPerSecond), true);
    printFigure("training, 256-token context (steps/s)", f.fullStepsPerSecond, torch(&TorchFigures::stepsPerSecond),
                true);
    printFigure("128-token chat reply (ms)", f.replyMs, torch(&TorchFigures::replyMs), false);
}

void printPasses(NeuralNetwork& net, const BenchData& data) {
    double accuracy = 0;
    const int passes = passesToLearn(net, data, LEARNING_RATE, MAX_PASSES, accuracy);
    if (passes > 0) std::printf("  %-40s %10d (lr %.3f)\n", "passes to 100% reply accuracy", passes, LEARNING_RATE);
    else std::printf("  %-40s not reached in %d (%.1f%%)\n", "passes to 100% reply accuracy", MAX_PASSES, accuracy);
}

// A fresh network with the studio's initial weights: the studio's network is
// the first user of rand() in its process.
std::unique_ptr<NeuralNetwork> studioNetwork(bool useVulkan) {
    // The Vulkan figures come from the first listed device even when it is
    // CPU-type, which the network would leave for the host path by default.
    const std::vector<ComputeDevice> devices = listComputeDevices();
    const int path = useVulkan && !devices.empty() ? static_cast<int>(devices.front().index) : HOST_PATH;
    std::srand(1);
    return std::make_unique<NeuralNetwork>(STUDIO_LAYERS, 5, NeuralNetwork::PathRequest{path});
}

void benchPath(const char* name, bool useVulkan, const Options& o, const BenchData& data,
               const std::optional<TorchFigures>& torch) {
    std::unique_ptr<NeuralNetwork> net = studioNetwork(useVulkan);
    if (useVulkan && !net->usesVulkan()) {
        std::printf("%s: not available (no usable Vulkan device or kernel), skipped\n", name);
        return;
    }
    printNetwork(name, measureNetwork(*net, data, o.reps), torch);
    if (o.passes) {
        net = studioNetwork(useVulkan);
        printPasses(*net, data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
    try {
        const Options o = parseOptions(argc, argv);
        const BenchData data = loadBenchData(o.datasetPath);
        const unsigned threads = HostPool().threadCount();
        std::printf("dataset %s: %zu training steps per pass; medians of %d after a warm-up\n",
                    o.datasetPath.c_str(), data.samples.size(), o.reps);
        std::string problem;
        const std::optional<TorchFigures> torch = runTorchBaseline(threads, o.reps, problem);
        if (torch) std::printf("threads: host pool %u, PyTorch %d (ratio > 1: ahead of PyTorch)\n", threads, torch->threads);
        else std::printf("threads: host pool %u; PyTorch baseline not run: %s\n", threads, problem.c_str());
        benchPath("Vulkan path", true, o, data, torch);
        benchPath("host path", false, o, data, torch);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
