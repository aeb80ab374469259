#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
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

// The timing on a thread of its own, so that a window shows at once; it builds
// networks of its own and never touches the caller's. Its result is kept
// until it is taken.
class PathTimer {
public:
    PathTimer() = default;
    // Stops a timing under way and waits for its thread.
    ~PathTimer() { stop(); }
    PathTimer(const PathTimer&) = delete;
    PathTimer& operator=(const PathTimer&) = delete;

    // Times the layer table on the first of `ranked` and on the host path,
    // stopping a timing under way first; without `ranked` the thread lists the
    // devices itself (listing opens a Vulkan instance, which need not hold up
    // the caller). onDone runs on the timing's thread once the result can be taken.
    void start(const LayerStructure_t* layers, int count, std::optional<std::vector<ComputeDevice>> ranked,
               const Embedder& emb, std::function<void()> onDone);
    // Whether a timing has started and its result has not been taken yet.
    bool underWay() const;
    // The finished timing, once; nothing while it runs or after it was taken.
    std::optional<PathTiming> take();
    // Waits for the timing under way, if any: it draws initial weights from
    // rand(), which must not interleave with another network's draws.
    void wait();
    // Stops the timing under way, if any, and waits for its thread.
    void stop();

private:
    mutable std::mutex mutex;  // guards finished and running
    std::optional<PathTiming> finished;
    bool running = false;
    // Last, so that it is joined before what it writes to goes.
    std::jthread worker;

    void time(const LayerStructure_t* layers, int count, const std::optional<std::vector<ComputeDevice>>& ranked,
              const std::vector<double>& input, const std::function<void()>& onDone, const std::stop_token& stop);
};
