// The path timing on its own thread: its result is taken once, and a stop or
// a new start leaves nothing of the timing before it.
#include "app/path_timing.hpp"

#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

const LayerStructure_t SMALL[] = {{2048, SIGMOID}, {16, SIGMOID}, {MAX_VOCAB, SIGMOID}};
const std::vector<ComputeDevice> NO_DEVICE;

}  // namespace

TEST(PathTimer, AFinishedTimingIsTakenOnceAndThenNothingIsUnderWay) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    PathTimer timer;
    EXPECT_FALSE(timer.underWay());
    EXPECT_FALSE(timer.take().has_value());
    std::atomic<int> done{0};
    timer.start(SMALL, 3, NO_DEVICE, emb, [&done] { ++done; });
    EXPECT_TRUE(timer.underWay());
    ASSERT_TRUE(waitUntil([&done] { return done.load() == 1; }));
    EXPECT_TRUE(timer.underWay()) << "its result is in but not taken";
    const std::optional<PathTiming> timing = timer.take();
    ASSERT_TRUE(timing.has_value());
    ASSERT_EQ(timing->speeds.size(), 1u);
    EXPECT_EQ(timing->speeds.front().path, HOST_PATH);
    EXPECT_FALSE(timer.underWay());
    EXPECT_FALSE(timer.take().has_value()) << "taken twice";
}

TEST(PathTimer, AStopOrANewStartLeavesNothingOfTheTimingBefore) {
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    PathTimer timer;
    std::atomic<int> done{0};
    timer.start(SMALL, 3, NO_DEVICE, emb, [&done] { ++done; });
    timer.stop();
    EXPECT_FALSE(timer.underWay());
    EXPECT_FALSE(timer.take().has_value());

    // A second start waits for the first timing's thread and times afresh.
    timer.start(SMALL, 3, NO_DEVICE, emb, [&done] { ++done; });
    timer.start(SMALL, 3, NO_DEVICE, emb, [&done] { ++done; });
    timer.wait();
    EXPECT_TRUE(timer.take().has_value());
    EXPECT_FALSE(timer.take().has_value()) << "one result for the timings started";
    EXPECT_LE(done.load(), 2) << "a stopped timing has no result to report";
}
