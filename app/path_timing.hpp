#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

// A short measurement of where a network trains fastest. The ranking of the
// devices cannot know it: a discrete GPU whose host-visible memory sits across
// the bus, or a weak integrated one, can lose to the host path of a many-core
// machine, and a CPU-type device loses to it on the same cores.

// Contexts reset at every "[USER]", so a run mostly sees dialogue-long ones;
// the host path skips the zeros after the newest token, so the length matters.
constexpr int TIMING_CONTEXT_TOKENS = 16;
// Of the timed passes, after a forward pass and two steps that are not counted.
constexpr int TIMED_FORWARD_PASSES = 3;
// Each path is timed for about this long, its set-up not counted.
constexpr std::chrono::milliseconds TIME_PER_PATH{100};

struct PathSpeed {
    int path = HOST_PATH;         // a device index or HOST_PATH
    bool cameUp = false;          // false: the device could not be brought up, nothing was timed
    double stepsPerSecond = 0.0;  // training steps, from the median step
    double forwardMs = 0.0;       // one forward pass
    double setUpMs = 0.0;         // a network of the layer table laid out on the path, parameters uploaded
};

struct PathTiming {
    std::vector<PathSpeed> speeds;  // the best-ranked device, if any, then the host path
    double seconds = 0.0;           // the whole measurement, set-ups included
    bool stopped = false;           // a stop request ended it early; the speeds are partial
};

// The network input of a dialogue-long context, for the timed passes.
std::vector<double> timingInput(const Embedder& emb);

// Times training steps and forward passes of a fresh network of the layer
// table on the first device of `ranked` (listComputeDevices' order) and on the
// host path, one after the other. Each network draws its initial weights from
// rand(). Stops between passes when asked.
PathTiming timeComputePaths(const LayerStructure_t* layers, int count, const std::vector<ComputeDevice>& ranked,
                            const std::vector<double>& input, std::stop_token stop = {});

// The path whose steps were fastest; HOST_PATH when nothing came up.
int fastestPath(const PathTiming& timing);
// The measured speed of a path, or nullptr when it was not measured or did not come up.
const PathSpeed* speedOf(const PathTiming& timing, int path);
