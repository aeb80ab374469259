/*
 * Measures how fast a fresh network trains on the best-ranked device and on the host path, so that
 * the quicker can be chosen. timeComputePaths calls timePath for one path after the other, and
 * timePath leaves the timed loops to timePasses; all of them poll the same stop token. PathTimer
 * runs this on its own thread and hands the result over in `finished` under the mutex. Its
 * `running` flag stays true from start() until the result is taken, stop() is called or an
 * exception ends the timing.
 */
#include "app/path_timing.hpp"

#include "Korvel/training/run_defaults.hpp"
#include "app/net_input.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WARM_UP_STEPS = 2;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<double> timingTarget(size_t outputs) {
    std::vector<double> target(outputs, 0.0);
    target[outputs / 2] = 1.0;
    return target;
}

// Forward passes first, then steps until the path's time is up (one at least).
void timePasses(NeuralNetwork& net, const std::vector<double>& input, const std::stop_token& stop,
                PathSpeed& speed) {
    // This untimed pass also tells how many outputs the target needs.
    const std::vector<double> target = timingTarget(net.feedForward(input).size());
    // The first steps wake the pool's threads and touch the parameters for the first time.
    for (int k = 0; k < WARM_UP_STEPS; ++k) net.train(input, target, DEFAULT_LEARNING_RATE);
    const Clock::time_point start = Clock::now();
    int forwards = 0;
    while (forwards < TIMED_FORWARD_PASSES && !stop.stop_requested()) {
        net.feedForward(input);
        ++forwards;
    }
    // A stop before the first pass leaves forwards at 0, which must not become the divisor.
    speed.forwardMs = forwards > 0 ? msSince(start) / forwards : 0.0;
    // The median step: a step that lost its CPUs to another process says
    // nothing of the path.
    std::vector<double> stepMs;
    // The condition comes last so that stepMs holds at least one entry even after a stop; the
    // median below indexes into it.
    do {
        const Clock::time_point stepStart = Clock::now();
        net.train(input, target, DEFAULT_LEARNING_RATE);
        stepMs.push_back(msSince(stepStart));
    } while (Clock::now() - start < TIME_PER_PATH && !stop.stop_requested());
    // Only the middle element has to be in its sorted place. Of 5 steps that is the third
    // shortest, of 4 the longer of the middle two; a median of 4 ms gives 250 steps per second.
    std::nth_element(stepMs.begin(), stepMs.begin() + static_cast<std::ptrdiff_t>(stepMs.size() / 2), stepMs.end());
    speed.stepsPerSecond = 1000.0 / stepMs[stepMs.size() / 2];
}

PathSpeed timePath(const LayerStructure_t* layers, int count, int path, const std::vector<double>& input,
                   const std::stop_token& stop) {
    PathSpeed speed;
    speed.path = path;
    const Clock::time_point start = Clock::now();
    const auto net = std::make_unique<NeuralNetwork>(layers, count, NeuralNetwork::PathRequest{path});
    speed.setUpMs = msSince(start);
    // A device that fails to come up leaves the network on the host path.
    speed.cameUp = net->currentPath() == path;
    // A stop during the set-up leaves cameUp true with both speeds at 0.
    if (speed.cameUp && !stop.stop_requested()) timePasses(*net, input, stop, speed);
    return speed;
}

}  // namespace

std::vector<double> timingInput(const Embedder& emb) {
    // Word ids after the four markers, as a dialogue would have them.
    std::vector<int32_t> context;
    // Gives the 16 distinct ids 4, 11, 18 and so on up to 109.
    for (int32_t k = 0; k < TIMING_CONTEXT_TOKENS; ++k) context.push_back(4 + (k * 7) % 200);
    return buildNetInput(context, emb);
}

PathTiming timeComputePaths(const LayerStructure_t* layers, int count, const std::vector<ComputeDevice>& ranked,
                            const std::vector<double>& input, std::stop_token stop) {
    const Clock::time_point start = Clock::now();
    PathTiming timing;
    std::vector<int> paths;
    if (!ranked.empty()) paths.push_back(static_cast<int>(ranked.front().index));
    paths.push_back(HOST_PATH);
    for (const int path : paths) {
        if (stop.stop_requested()) break;
        timing.speeds.push_back(timePath(layers, count, path, input, stop));
    }
    // Asked again after the loop, so a stop during the last path also marks the speeds as partial.
    timing.stopped = stop.stop_requested();
    timing.seconds = msSince(start) / 1000.0;
    return timing;
}

// On a tie the earlier entry wins, since the comparison is strict.
int fastestPath(const PathTiming& timing) {
    const PathSpeed* best = nullptr;
    for (const PathSpeed& speed : timing.speeds)
        if (speed.cameUp && (!best || speed.stepsPerSecond > best->stepsPerSecond)) best = &speed;
    return best ? best->path : HOST_PATH;
}

const PathSpeed* speedOf(const PathTiming& timing, int path) {
    for (const PathSpeed& speed : timing.speeds)
        if (speed.path == path && speed.cameUp) return &speed;
    return nullptr;
}

void PathTimer::start(const LayerStructure_t* layers, int count, std::optional<std::vector<ComputeDevice>> ranked,
                      const Embedder& emb, std::function<void()> onDone) {
    stop();
    {
        // Set before the thread exists: set later, it could overwrite the false of a timing that
        // failed at once.
        std::lock_guard lock(mutex);
        running = true;
    }
    // The input is built here, on the caller's thread, so the worker never reads emb. The layer
    // table is captured as a pointer and must outlive the timing.
    worker = std::jthread([this, layers, count, ranked = std::move(ranked), input = timingInput(emb),
                           onDone = std::move(onDone)](std::stop_token stop) {
        time(layers, count, ranked, input, onDone, stop);
    });
}

void PathTimer::time(const LayerStructure_t* layers, int count,
                     const std::optional<std::vector<ComputeDevice>>& ranked, const std::vector<double>& input,
                     const std::function<void()>& onDone, const std::stop_token& stop) {
    PathTiming timing;
    try {
        const std::vector<ComputeDevice> devices = ranked ? *ranked : listComputeDevices();
        timing = timeComputePaths(layers, count, devices, input, stop);
    } catch (const std::exception& e) {
        // No memory for the networks timed, say: the ranking's default stays.
        std::fprintf(stderr, "TaVi Studio: the compute paths were not timed: %s\n", e.what());
        std::lock_guard lock(mutex);
        running = false;
        return;
    }
    // stop() resets `running` itself once it has joined this thread.
    if (timing.stopped) return;
    {
        std::lock_guard lock(mutex);
        finished = std::move(timing);
    }
    // Called with the mutex released, so onDone may call take(). It must not call wait() or
    // stop(), which would join the thread it runs on.
    if (onDone) onDone();
}

bool PathTimer::underWay() const {
    std::lock_guard lock(mutex);
    return running;
}

std::optional<PathTiming> PathTimer::take() {
    std::lock_guard lock(mutex);
    std::optional<PathTiming> result = std::move(finished);
    // A moved-from optional still counts as holding a value; without the reset a second take()
    // would return an emptied timing.
    finished.reset();
    if (result) running = false;
    return result;
}

void PathTimer::wait() {
    if (worker.joinable()) worker.join();
}

void PathTimer::stop() {
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    // Locked only after the join, because the worker needs this mutex to publish. It may have
    // published before it saw the request, so the result is cleared here.
    std::lock_guard lock(mutex);
    finished.reset();
    running = false;
}
