// Benchmark of the studio's network: the default path, a Vulkan device and
// the host path, the host path again on one and two pinned CPUs and beside a
// competing busy process, each beside a PyTorch baseline of the same math with
// the same thread count; two pinned CPUs, and all of them beside the busy
// process, in turns with one pinned thread; the parameter traffic of a step
// against the memory's copy bandwidth and against the streaming rate of an
// array of a step's size that stays in the caches; the time the default path
// takes to learn a larger dataset, beside the earlier learning rule's; and the
// targets as ratios.
// Run from the run directory, where the kernel and bench/torch_baseline.py are.
// First of all, the studio's start-up timing of the paths, its own time and
// the speeds it finds, which the end sets beside the benchmark's.
//   korvel_bench [--dataset FILE] [--learn-dataset FILE] [--reps N] [--epochs N] [--passes] [--startup]
//                [--learn-only]
#include "bench_report.hpp"
#include "cache_limit.hpp"
#include "learning_time.hpp"
#include "machine_load.hpp"
#include "network_figures.hpp"
#include "rates_in_turns.hpp"
#include "startup_timing.hpp"
#include "torch_baseline.hpp"

#include "Korvel/core.hpp"
#include "Korvel/host/host_pool.hpp"
#include "Korvel/training/run_defaults.hpp"

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int MAX_PASSES = 10;
// The busy process stops by itself after this even if the benchmark dies.
constexpr int BUSY_SECONDS_AT_MOST = 240;
constexpr double REPLY_MS_TARGET = 100.0;
constexpr double TORCH_STEPS_TARGET = 12.0;
// Learning the larger dataset: the default run, then one epoch at a time for at
// most as many epochs as one press of "Учить дальше" trains.
constexpr int32_t LEARN_EPOCHS_AFTER_DEFAULT = 50;
constexpr int LEARNED_PERCENT = 95;
constexpr double LEARN_SPEED_UP_TARGET = 10.0;
// The earlier learning rule on mixed1000 with the same plan, on the host path
// with all CPUs of this machine: the run docs/performance.md records ("Learning
// a larger dataset"), measured at this commit.
constexpr const char* EARLIER_RULE_COMMIT = "5db0cb6";
constexpr const char* EARLIER_RULE_DATASET = "mixed1000.txt";
constexpr LearningTime EARLIER_RULE_LEARNING = {.dialogues = 1000,
                                                .learned = 2,
                                                .epochs = 60,
                                                .reached = false,
                                                .seconds = 786.4,
                                                .trainingSeconds = 758.8,
                                                .steps = 1477680};

struct Options {
    std::string datasetPath = "dataset.txt";
    std::string learnPath;  // none: the time to learn a dataset is not measured
    int reps = 200;
    int epochs = DEFAULT_EPOCHS;
    double lr = DEFAULT_LEARNING_RATE;
    bool passes = false;
    bool startupOnly = false;
    bool learnOnly = false;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--passes") o.passes = true;
        else if (arg == "--startup") o.startupOnly = true;
        else if (arg == "--learn-only") o.learnOnly = true;
        else if (arg == "--dataset" && k + 1 < argc) o.datasetPath = argv[++k];
        else if (arg == "--learn-dataset" && k + 1 < argc) o.learnPath = argv[++k];
        else if (arg == "--reps" && k + 1 < argc) o.reps = std::max(100, std::atoi(argv[++k]));
        else if (arg == "--epochs" && k + 1 < argc) o.epochs = std::max(1, std::atoi(argv[++k]));
        else
            throw std::invalid_argument("unknown argument " + arg +
                                        "; usage: korvel_bench [--dataset FILE] [--learn-dataset FILE] [--reps N>=100] "
                                        "[--epochs N] [--passes] [--startup] [--learn-only]");
    }
    return o;
}

std::string pathName(int path, const std::vector<ComputeDevice>& devices) {
    if (path == HOST_PATH) return "host path";
    for (const ComputeDevice& d : devices)
        if (static_cast<int>(d.index) == path) return "Vulkan device " + std::to_string(path) + " (" + d.name + ")";
    return "Vulkan device " + std::to_string(path);
}

void printDevices(const std::vector<ComputeDevice>& devices, int defaultPath) {
    std::printf("Vulkan devices, best first:%s\n", devices.empty() ? " none listed" : "");
    for (const ComputeDevice& d : devices)
        std::printf("  %u  %-40s %s%s\n", d.index, d.name.c_str(), deviceKindName(d.type),
                    static_cast<int>(d.index) == defaultPath ? "  <- default" : "");
    std::printf("default path: %s\n", pathName(defaultPath, devices).c_str());
}

// The Vulkan device measured beside the default: the first CPU-type one listed
// (lavapipe, what the default run is compared with), else the first listed,
// else the loader's first device, which comes up only if there is one.
int measuredVulkanDevice(const std::vector<ComputeDevice>& devices) {
    for (const ComputeDevice& d : devices)
        if (d.type == DeviceKind::Cpu) return static_cast<int>(d.index);
    return devices.empty() ? 0 : static_cast<int>(devices.front().index);
}

// A fresh network with the studio's initial weights: the studio's network is
// the first user of rand() in its process.
std::unique_ptr<NeuralNetwork> studioNetwork(int path) {
    std::srand(1);
    return std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{path});
}

struct SectionResult {
    bool ran = false;
    std::string title;
    int path = HOST_PATH;
    NetworkFigures figures;
    ReplyFigures replies;
    std::optional<double> runSeconds;
    std::optional<StepTraffic> traffic;
};

struct Section {
    std::string title;
    int path;
    bool whole;  // also a reply during a run and a whole run
};

std::string threads(unsigned count) { return std::to_string(count) + (count == 1 ? " thread" : " threads"); }

std::optional<double> torchField(const std::optional<TorchFigures>& t, double TorchFigures::*field) {
    return t ? std::optional<double>((*t).*field) : std::nullopt;
}

void printResult(const SectionResult& r, const std::optional<TorchFigures>& t, const Options& o, double copyBandwidth) {
    const NetworkFigures& f = r.figures;
    printFigure("forward pass, dataset contexts (ms)", f.forwardMs, torchField(t, &TorchFigures::forwardMs), false);
    printFigure("forward pass, 256-token context (ms)", f.fullForwardMs, torchField(t, &TorchFigures::forwardMs), false);
    printFigure("training, dataset contexts (steps/s)", f.stepsPerSecond, torchField(t, &TorchFigures::stepsPerSecond),
                true);
    printFigure("training, 256-token context (steps/s)", f.fullStepsPerSecond,
                torchField(t, &TorchFigures::stepsPerSecond), true);
    printFigure("128-token chat reply, idle (ms)", r.replies.idleMs, torchField(t, &TorchFigures::replyMs), false);
    if (r.replies.duringRunMs) {
        printFigure("128-token chat reply during a run (ms)", *r.replies.duringRunMs, {}, false);
        printFigure(("  longer than idle, median of " + std::to_string(r.replies.rounds) + " pairs (ms)").c_str(),
                    *r.replies.extraDuringRunMs, {}, false);
        printFigure("  waiting for the step in flight, median (ms)", *r.replies.waitDuringRunMs, {}, false);
    }
    if (r.runSeconds) {
        const std::string what = "a run of " + std::to_string(o.epochs) + " epochs on the dataset (s)";
        printFigure(what.c_str(), *r.runSeconds, {}, false);
    }
    if (r.traffic) {
        printFigure("parameter MB read per step", r.traffic->readBytes / 1e6, {}, false);
        printFigure("parameter MB written per step", r.traffic->writtenBytes / 1e6, {}, false);
        const double rate = r.traffic->total() * f.stepsPerSecond;
        printFigure("rate on them at the steps/s above (GB/s)", rate / 1e9, {}, true);
        printFigure("  share of the copy bandwidth", rate / copyBandwidth, {}, true);
    }
}

SectionResult runSection(const Section& s, const Options& o, const BenchData& data,
                         const std::optional<TorchFigures>& torch, double copyBandwidth) {
    SectionResult r;
    std::unique_ptr<NeuralNetwork> net = studioNetwork(s.path);
    const bool onVulkan = s.path != HOST_PATH;
    if (net->usesVulkan() != onVulkan) {
        std::printf("\n%s: not available, skipped\n", s.title.c_str());
        return r;
    }
    printSectionHeader(s.title, torch.has_value());
    r.ran = true;
    r.title = s.title;
    r.path = s.path;
    r.figures = measureNetwork(*net, data, o.reps);
    r.replies = measureReplies(*net, data, o.lr, 1000.0 / r.figures.stepsPerSecond, s.whole);
    if (!onVulkan) r.traffic = hostStepTraffic(*net, data, o.lr);
    if (s.whole) r.runSeconds = runSeconds(*studioNetwork(s.path), data, o.epochs, o.lr);
    printResult(r, torch, o, copyBandwidth);
    if (o.passes) {
        double accuracy = 0;
        const int passes = passesToLearn(*studioNetwork(s.path), data, o.lr, MAX_PASSES, accuracy);
        if (passes > 0) std::printf("  %-46s %10d\n", "passes to 100% reply accuracy", passes);
        else std::printf("  %-46s not reached in %d (%.1f%%)\n", "passes to 100% reply accuracy", MAX_PASSES, accuracy);
    }
    return r;
}

std::optional<TorchFigures> torchBaseline(unsigned threads, const Options& o) {
    std::string problem;
    std::optional<TorchFigures> torch = runTorchBaseline(threads, o.reps, problem);
    if (!torch) std::printf("PyTorch baseline with %u threads not run: %s\n", threads, problem.c_str());
    return torch;
}

// A host-path network whose pool is pinned to the first `cpus` usable CPUs (0: not pinned).
std::unique_ptr<NeuralNetwork> hostNetworkPinnedTo(unsigned cpus) {
    std::optional<PinnedToCpus> pin;
    if (cpus > 0) pin.emplace(cpus);
    return studioNetwork(HOST_PATH);
}

// The host path on `cpus` CPUs (pinned, or all usable when `pinned` is false)
// against one thread pinned to one CPU, in turns.
RatesInTurns againstOnePinnedThread(const std::string& title, unsigned cpus, bool pinned, const BenchData& data) {
    const unsigned widePin = pinned ? cpus : 0;
    const std::unique_ptr<NeuralNetwork> wide = hostNetworkPinnedTo(widePin);
    const std::unique_ptr<NeuralNetwork> one = hostNetworkPinnedTo(1);
    const RatesInTurns t = ratesInTurns({*wide, widePin}, {*one, 1}, data);
    std::printf("\n%s, in turns with 1 thread pinned to 1 CPU: the same %zu steps each, medians of %d rounds\n",
                title.c_str(), t.stepsPerTurn, t.rounds);
    printFigure(("training on " + threads(cpus) + " (steps/s)").c_str(), t.firstStepsPerSecond, {}, true);
    printFigure("training on 1 thread pinned to 1 CPU (steps/s)", t.secondStepsPerSecond, {}, true);
    printFigure("  ratio of each round, median", t.ratio, {}, true);
    return t;
}

// The figures the targets compare, from the sections that ran.
struct Results {
    SectionResult defaultPath, vulkan, host;
    std::optional<double> torchStepsPerSecond;  // on all usable CPUs
    std::optional<RatesInTurns> twoPinned, busy;  // each against one pinned thread
    double copyBandwidth = 0;
    std::optional<CacheLimit> cacheLimit;
    std::optional<LearningTime> learning;
};

std::string learnedLine(const LearningTime& t) {
    char line[160];
    std::snprintf(line, sizeof line, "%s after %d epochs: %d of %d dialogues learned", t.reached ? "reached" : "not reached",
                  t.epochs, t.learned, t.dialogues);
    return line;
}

// Whether the dataset to learn is the one the earlier rule's figure is of.
bool besideEarlierRule(const Options& o) {
    return std::filesystem::path(o.learnPath).filename() == EARLIER_RULE_DATASET;
}

// A fresh network on `path` learns the dataset as a user trains it, beside the
// earlier rule's figure when that is of the same dataset.
std::optional<LearningTime> measureLearning(const Options& o, const BenchData& data, int path, const std::string& title) {
    if (o.learnPath.empty()) return std::nullopt;
    const LearningPlan plan{DEFAULT_EPOCHS, DEFAULT_EPOCHS + LEARN_EPOCHS_AFTER_DEFAULT, DEFAULT_LEARNING_RATE,
                            LEARNED_PERCENT};
    const std::string text = readTextFile(o.learnPath);
    std::printf("\nlearning %s on %s: a run of %d epochs at LR %.3g, then one epoch at a time, each followed by the "
                "learned check, until %d%% of the dialogues are learned, %d epochs at most\n",
                o.learnPath.c_str(), title.c_str(), plan.firstEpochs, plan.lr, plan.learnedPercent, plan.epochsAtMost);
    const LearningTime t = timeToLearn(*studioNetwork(path), data.tok, data.emb, text, plan);
    std::printf("  %s\n", learnedLine(t).c_str());
    printFigure("seconds, training and the checks", t.seconds, {}, false);
    printFigure("seconds, training alone", t.trainingSeconds, {}, false);
    if (t.steps > 0) printFigure("  training steps/s", static_cast<double>(t.steps) / t.trainingSeconds, {}, true);
    const LearningTime& e = EARLIER_RULE_LEARNING;
    if (besideEarlierRule(o))
        std::printf("  the earlier rule, measured at commit %s: %s in %.1f s (%.1f s training, %.0f steps/s)\n",
                    EARLIER_RULE_COMMIT, learnedLine(e).c_str(), e.seconds, e.trainingSeconds,
                    static_cast<double>(e.steps) / e.trainingSeconds);
    return t;
}

// The earlier rule's seconds over today's. It never learned the dataset, so
// its seconds are those to its last epoch, and the true ratio is larger.
std::optional<double> learningSpeedUp(const Results& r, const Options& o) {
    if (!r.learning || !r.learning->reached || !besideEarlierRule(o)) return std::nullopt;
    return EARLIER_RULE_LEARNING.seconds / r.learning->seconds;
}

// The host path's rate on a step's parameter bytes at all CPUs.
std::optional<double> hostRate(const Results& r) {
    if (!r.host.traffic) return std::nullopt;
    return r.host.traffic->total() * r.host.figures.stepsPerSecond;
}

// The limit the host path's loops would reach if nothing but streaming its
// rows from its caches cost time, measured right after its figures.
std::optional<CacheLimit> measureCacheLimit(const Results& r, unsigned cpus) {
    if (!r.host.traffic) return std::nullopt;
    const CacheLimit limit = cacheResidentLimit(static_cast<size_t>(r.host.traffic->readBytes), cpus);
    std::printf("\ncache-resident limit: %s, one pinned to each CPU, each stream-updating its own slice of %.1f MB "
                "(a step's parameter bytes read), pass after pass\n",
                threads(limit.threads).c_str(), limit.bytes / 1e6);
    printFigure("streaming rate, read + written, median (GB/s)", limit.bytesPerSecond / 1e9, {}, true);
    printFigure("host path's rate on a step's bytes (GB/s)", *hostRate(r) / 1e9, {}, true);
    printFigure("copy bandwidth, 256 MB (GB/s)", r.copyBandwidth / 1e9, {}, true);
    printFigure("  host path / streaming rate", *hostRate(r) / limit.bytesPerSecond, {}, true);
    printFigure("  host path / copy bandwidth", *hostRate(r) / r.copyBandwidth, {}, true);
    return limit;
}

std::optional<double> turnsRatio(const std::optional<RatesInTurns>& turns) {
    return turns ? std::optional<double>(turns->ratio) : std::nullopt;
}

// How many training steps a reply during a run took longer than one idle.
std::optional<double> replyDelayInSteps(const SectionResult& r) {
    if (!r.replies.extraDuringRunMs) return std::nullopt;
    return *r.replies.extraDuringRunMs * r.figures.stepsPerSecond / 1000.0;
}

void printLearningTarget(const Results& r, const Options& o) {
    printTarget({"learning " + std::string(EARLIER_RULE_DATASET) + ": earlier rule's seconds (its cap) / now",
                 learningSpeedUp(r, o), LEARN_SPEED_UP_TARGET, true,
                 r.learning && !r.learning->reached ? "not reached" : "not measured"});
}

void printTargets(const Results& r, const Options& o) {
    std::printf("\ntargets%64s  bound       result\n", "ratio");
    std::optional<double> runRatio;
    if (r.vulkan.runSeconds && r.defaultPath.runSeconds) runRatio = *r.vulkan.runSeconds / *r.defaultPath.runSeconds;
    printTarget({"a run of " + std::to_string(o.epochs) + " epochs: lavapipe's time / the default path's", runRatio,
                 10.0, true});
    // Both beside the same busy process: the pool must never lose to a single thread under the same contention.
    printTarget({"busy process: host path steps/s / one worker's beside it", turnsRatio(r.busy), 1.0, true});
    printTarget({"pinned to 2 CPUs: host path steps/s / one worker's", turnsRatio(r.twoPinned), 1.6, true});
    std::optional<double> share, cacheShare;
    if (hostRate(r) && r.copyBandwidth > 0) share = *hostRate(r) / r.copyBandwidth;
    if (hostRate(r) && r.cacheLimit) cacheShare = *hostRate(r) / r.cacheLimit->bytesPerSecond;
    printTarget({"all CPUs: rate on a step's parameter bytes / copy bandwidth", share, 0.5, true});
    printTarget({"all CPUs: rate on a step's bytes / cache-resident rate", cacheShare, 0.7, true});
    std::optional<double> reply;
    if (r.defaultPath.ran) reply = r.defaultPath.replies.idleMs / REPLY_MS_TARGET;
    std::optional<double> aheadOfTorch;
    if (r.host.ran && r.torchStepsPerSecond) aheadOfTorch = r.host.figures.stepsPerSecond / *r.torchStepsPerSecond;
    printTarget({"all CPUs: host path steps/s / PyTorch's with as many threads", aheadOfTorch, TORCH_STEPS_TARGET, true});
    printLearningTarget(r, o);
    printTarget({"128-token reply on the default path / 100 ms", reply, 1.0, false});
    printTarget({"reply during a run - idle, in training steps: default path", replyDelayInSteps(r.defaultPath), 1.0,
                 false});
    if (r.vulkan.ran)
        printTarget({"reply during a run - idle, in training steps: Vulkan path", replyDelayInSteps(r.vulkan), 1.0,
                     false});
}

// The host path on all CPUs and on one pinned CPU beside a busy process of as
// many spinning threads, and the two in turns.
RatesInTurns besideBusyProcess(const Options& o, const BenchData& data, unsigned cpus, double copyBandwidth) {
    const BusyProcess busy(cpus, BUSY_SECONDS_AT_MOST);
    const std::string title = "host path, " + threads(cpus) + ", beside a busy process of " + threads(cpus);
    runSection({title, HOST_PATH, false}, o, data, torchBaseline(cpus, o), copyBandwidth);
    {
        const PinnedToCpus pin(1);
        runSection({"host path, 1 thread pinned to CPU " + pin.cpuList() + ", beside the busy process", HOST_PATH,
                    false},
                   o, data, torchBaseline(1, o), copyBandwidth);
    }
    return againstOnePinnedThread("host path beside the busy process", cpus, false, data);
}

int runBenchmark(const Options& o) {
    const BenchData data = loadBenchData(o.datasetPath);
    const unsigned cpus = usableCpuCount();
    std::printf("dataset %s: %zu training steps per pass; medians of %d after a warm-up\n", o.datasetPath.c_str(),
                data.samples.size(), o.reps);
    std::printf("usable CPUs (affinity mask and cgroup quota): %u\n", cpus);
    const std::vector<ComputeDevice> devices = listComputeDevices();
    const int defaultPath = defaultComputePath(devices);
    const int vulkanDevice = measuredVulkanDevice(devices);
    printDevices(devices, defaultPath);
    const auto titleOf = [&](int path) {
        return pathName(path, devices) + (path == HOST_PATH ? ", " + threads(cpus) : "") +
               (path == defaultPath ? " (the default path)" : "");
    };
    Results r;
    if (o.learnOnly) {
        r.learning = measureLearning(o, data, defaultPath, titleOf(defaultPath));
        printLearningTarget(r, o);
        return 0;
    }
    // First, on an idle machine, as at the studio's start.
    const PathTiming startup = printStartupTiming(devices);
    if (o.startupOnly) return 0;

    {
        HostPool pool;
        r.copyBandwidth = copyBandwidthBytesPerSecond(pool);
        std::printf("memory: plain copy of 256 MB on %u threads, %.2f GB/s read + written\n", pool.threadCount(),
                    r.copyBandwidth / 1e9);
    }
    const std::optional<TorchFigures> torch = torchBaseline(cpus, o);
    if (torch) std::printf("PyTorch baseline: %d threads (ratio > 1: ahead of PyTorch)\n", torch->threads);
    r.torchStepsPerSecond = torchField(torch, &TorchFigures::stepsPerSecond);

    r.defaultPath = runSection({titleOf(defaultPath), defaultPath, true}, o, data, torch, r.copyBandwidth);
    if (defaultPath == HOST_PATH) {
        r.host = r.defaultPath;
        r.cacheLimit = measureCacheLimit(r, cpus);
    }
    if (vulkanDevice != defaultPath)
        r.vulkan = runSection({titleOf(vulkanDevice), vulkanDevice, true}, o, data, torch, r.copyBandwidth);
    if (defaultPath != HOST_PATH) {
        r.host = runSection({titleOf(HOST_PATH), HOST_PATH, true}, o, data, torch, r.copyBandwidth);
        r.cacheLimit = measureCacheLimit(r, cpus);
    }
    r.learning = measureLearning(o, data, defaultPath, titleOf(defaultPath));
    for (const unsigned pinned : {1u, 2u}) {
        if (pinned > cpus) continue;
        const PinnedToCpus pin(pinned);
        const std::string title = "host path, " + threads(pinned) + " pinned to CPU " + pin.cpuList();
        runSection({title, HOST_PATH, false}, o, data, torchBaseline(pinned, o), r.copyBandwidth);
    }
    if (cpus >= 2) r.twoPinned = againstOnePinnedThread("host path pinned to 2 CPUs", 2, true, data);
    r.busy = besideBusyProcess(o, data, cpus, r.copyBandwidth);
    std::vector<BenchmarkedPath> benchmarked;
    for (const SectionResult* s : {&r.defaultPath, &r.vulkan, &r.host})
        if (s->ran && (s != &r.host || defaultPath != HOST_PATH))
            benchmarked.push_back({s->title, s->path, s->figures.stepsPerSecond});
    printStartupBesideBenchmark(startup, benchmarked);
    printTargets(r, o);
    return 0;
}

// The busy process: dies with the benchmark, and stops by itself at the latest after `seconds`.
int runBusyProcess(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 0;  // the benchmark is already gone
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 1;
    const int seconds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, BUSY_SECONDS_AT_MOST) : 1;
    return spinThreads(threads, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--busy") return runBusyProcess(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
    try {
        return runBenchmark(parseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel_bench: %s\n", e.what());
        return 1;
    }
}
