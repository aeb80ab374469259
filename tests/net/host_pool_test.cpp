// The host path's parallel-for: every index once, parts on whole grains, and
// the work split only as far as it is worth a wake-up.
#include "Korvel/host_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct LoopCase {
    unsigned threads;
    size_t count;
    size_t grain;
    size_t work;         // per index
    unsigned parts;      // the loop must be split into
};

TEST(HostPool, EveryIndexRunsOnceInPartsOfWholeGrains) {
    const LoopCase cases[] = {
        {1, 10, 1, 1 << 20, 1},        {4, 1, 16, 1 << 20, 1},     {4, 3, 1, 1 << 20, 3},
        {4, 100, 16, 1 << 20, 4},      {15, 2048, 16, 2048, 15},   {15, 270, 16, 1024, 15},
        {7, 5, 1, 1 << 20, 5},         {3, 1000, 7, 1 << 20, 3},   {8, 4096, 16, 1, 1},
        {8, 270, 16, 100, 1},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " indices, grain " << c.grain
                                        << ", work " << c.work);
        HostPool pool(c.threads);
        ASSERT_EQ(pool.threadCount(), c.threads);
        std::vector<std::atomic<int>> hits(c.count);
        std::vector<std::atomic<int>> partRuns(c.threads);
        std::atomic<bool> offGrain{false};
        const unsigned parts = pool.parallelFor(c.count, c.grain, c.work, [&](unsigned part, size_t begin, size_t end) {
            if (begin % c.grain != 0 || (end % c.grain != 0 && end != c.count)) offGrain = true;
            for (size_t i = begin; i < end; ++i) ++hits[i];
            ++partRuns.at(part);
        });
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
        EXPECT_FALSE(offGrain.load());
        // The forward pass keeps one buffer of partial sums per part and adds
        // parts 0 .. parts-1: each must have run exactly once.
        ASSERT_EQ(parts, c.parts);
        for (unsigned p = 0; p < c.threads; ++p) EXPECT_EQ(partRuns[p].load(), p < parts ? 1 : 0) << "part " << p;
    }
}

TEST(HostPool, LoopsBackToBackAndAfterTheWorkersSleptAllComplete) {
    HostPool pool(6);
    std::atomic<long> total{0};
    const auto addIndices = [&](unsigned, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) total += static_cast<long>(i);
    };
    for (int round = 0; round < 1000; ++round) pool.parallelFor(600, 1, 1 << 20, addIndices);
    EXPECT_EQ(total.load(), 1000L * (599 * 600 / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // long enough for every worker to sleep
    pool.parallelFor(600, 1, 1 << 20, addIndices);
    EXPECT_EQ(total.load(), 1001L * (599 * 600 / 2));
}

}  // namespace
