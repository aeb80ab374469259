/*
 * Checks how the fastest compute path is chosen, first on made-up speeds and then on real timings
 * of a small network. The made-up speeds go straight into a PathTiming, so fastestPath and speedOf
 * are tested without any device. The real timings come from timeComputePaths, which is given a
 * ranked device list and lists the host path last. They are checked for their shape and for being
 * positive, not for which path wins, since that depends on the machine.
 */
#include "app/path_timing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const LayerStructure_t SMALL[] = {{2048, SIGMOID}, {16, SIGMOID}, {MAX_VOCAB, SIGMOID}};

PathSpeed measured(int path, double stepsPerSecond) { return {path, true, stepsPerSecond, 1.0, 1.0}; }
PathSpeed notUp(int path) { return {path, false, 0.0, 0.0, 1.0}; }

}  // namespace

TEST(FastestPath, TakesTheMostStepsPerSecondAmongPathsThatCameUp) {
    const struct {
        const char* name;
        std::vector<PathSpeed> speeds;
        int fastest;
    } cases[] = {
        {"nothing measured", {}, HOST_PATH},
        {"the device is faster", {measured(0, 300.0), measured(HOST_PATH, 40.0)}, 0},
        {"the host path is faster", {measured(2, 12.0), measured(HOST_PATH, 40.0)}, HOST_PATH},
        {"a device that did not come up", {notUp(1), measured(HOST_PATH, 40.0)}, HOST_PATH},
    };
    for (const auto& c : cases) {
        const PathTiming timing{c.speeds, 0.2, false};
        EXPECT_EQ(fastestPath(timing), c.fastest) << c.name;
        // A null result is expected only for the empty list: there fastestPath still answers
        // HOST_PATH, but no speed was measured for it.
        EXPECT_EQ(speedOf(timing, c.fastest) != nullptr, !c.speeds.empty()) << c.name;
    }
    // The path has an entry here, but one that did not come up has no speed to give.
    EXPECT_EQ(speedOf(PathTiming{{notUp(1)}, 0.1, false}, 1), nullptr);
}

TEST(TimeComputePaths, TimesTheFirstRankedDeviceAndTheHostPath) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::vector<double> input = timingInput(emb);
    const std::vector<ComputeDevice> devices = listComputeDevices();
    const std::vector<ComputeDevice> missing = {{99, "no such device", DeviceKind::DiscreteGpu}};
    const struct {
        const char* name;
        std::vector<ComputeDevice> ranked;
        bool deviceMissing;
    } cases[] = {{"no device", {}, false},
                 {"a device index the loader does not have", missing, true},
                 {"this machine", devices, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the timing writes to stderr, as for a device that cannot be set up, is kept out of
        // the test's output and not checked.
        testing::internal::CaptureStderr();
        const PathTiming timing = timeComputePaths(SMALL, 3, c.ranked, input);
        testing::internal::GetCapturedStderr();
        // At most one device is timed, the first in the ranking, however many the machine lists.
        // The host path follows it even when that device fails.
        ASSERT_EQ(timing.speeds.size(), c.ranked.empty() ? 1u : 2u);
        const PathSpeed& host = timing.speeds.back();
        EXPECT_EQ(host.path, HOST_PATH);
        EXPECT_TRUE(host.cameUp);
        EXPECT_GT(host.stepsPerSecond, 0.0);
        EXPECT_GT(host.forwardMs, 0.0);
        if (!c.ranked.empty()) {
            EXPECT_EQ(timing.speeds.front().path, static_cast<int>(c.ranked.front().index));
        }
        // Nothing is asserted about cameUp for this machine's own device, which may be listed and
        // still not start.
        if (c.deviceMissing) {
            EXPECT_FALSE(timing.speeds.front().cameUp);
        }
        EXPECT_FALSE(timing.stopped);
        // Each path is timed for about its share; the set-ups come on top.
        EXPECT_GE(timing.seconds, 0.001 * static_cast<double>(TIME_PER_PATH.count()) * timing.speeds.size() * 0.5);
    }
}

TEST(TimeComputePaths, AStopRequestEndsItEarly) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    std::stop_source stop;
    // Requested before the timing begins, so not even the host path is timed, and the choice falls
    // back to HOST_PATH on an empty list.
    stop.request_stop();
    const PathTiming timing = timeComputePaths(SMALL, 3, {}, timingInput(emb), stop.get_token());
    EXPECT_TRUE(timing.stopped);
    EXPECT_TRUE(timing.speeds.empty());
    EXPECT_EQ(fastestPath(timing), HOST_PATH);
}
