/*
 * Times the studio's compute paths and prints what was found, in two separate steps.
 * printStartupTiming runs the timing and returns its result; printStartupBesideBenchmark takes
 * such a result and sets it against benchmark speeds, so nothing is timed again. Both rely on the
 * same path numbers, where HOST_PATH stands for the host and other values are printed as Vulkan
 * device numbers.
 */
#include "startup_timing.hpp"

#include "bench_report.hpp"

#include <cstdio>

PathTiming printStartupTiming(const std::vector<ComputeDevice>& devices) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const PathTiming timing = timeComputePaths(STUDIO_LAYERS, STUDIO_LAYER_COUNT, devices, timingInput(emb));
    printSectionHeader("studio start-up timing of the paths", false);
    printFigure("whole timing, set-ups included (ms)", 1000.0 * timing.seconds, {}, false);
    for (const PathSpeed& s : timing.speeds) {
        const std::string where = s.path == HOST_PATH ? "host path" : "Vulkan device " + std::to_string(s.path);
        printFigure((where + ": set-up (ms)").c_str(), s.setUpMs, {}, false);
        // The set-up time is already printed, so a path that failed still shows what it cost.
        if (!s.cameUp) {
            std::printf("  %s: did not come up\n", where.c_str());
            continue;
        }
        printFigure(("  forward pass (ms)"), s.forwardMs, {}, false);
        printFigure(("  training (steps/s)"), s.stepsPerSecond, {}, true);
    }
    const int fastest = fastestPath(timing);
    std::printf("  fastest, the studio's default: %s\n",
                fastest == HOST_PATH ? "host path" : ("Vulkan device " + std::to_string(fastest)).c_str());
    return timing;
}

void printStartupBesideBenchmark(const PathTiming& timing, const std::vector<BenchmarkedPath>& benchmarked) {
    std::printf("\n%-48s %10s %10s %8s\n", "start-up timing beside the benchmark (steps/s)", "start-up", "benchmark",
                "ratio");
    for (const BenchmarkedPath& b : benchmarked) {
        const PathSpeed* s = speedOf(timing, b.path);
        if (!s) continue;
        // Above 1 the start-up timing found the path faster: 50 against 40 steps/s prints 1.25.
        std::printf("  %-46s %10.3f %10.3f %8.2f\n", b.name.c_str(), s->stepsPerSecond, b.stepsPerSecond,
                    s->stepsPerSecond / b.stepsPerSecond);
    }
}
