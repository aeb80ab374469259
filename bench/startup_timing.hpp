#pragma once

#include "app/path_timing.hpp"

#include <string>
#include <vector>

// The studio's start-up timing of the compute paths, run here as the studio
// runs it: its own time, and the speeds it finds beside the benchmark's.

// Runs the timing on the studio's network and prints what each path cost and gave.
PathTiming printStartupTiming(const std::vector<ComputeDevice>& devices);

// A path the benchmark measured, with its training speed on the dataset's contexts.
struct BenchmarkedPath {
    std::string name;
    int path;
    double stepsPerSecond;
};
// The timing's speed of each benchmarked path it measured beside the benchmark's.
void printStartupBesideBenchmark(const PathTiming& timing, const std::vector<BenchmarkedPath>& benchmarked);
