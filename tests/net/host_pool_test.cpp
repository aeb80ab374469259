// The host path's worker pool: sized from the CPUs the process may use, and
// its parallel-for runs every index once, in chunks of whole grains, split
// only as far as the work is worth handing out, each on its home thread
// unless that thread is late.
#include "Korvel/host/host_pool.hpp"
#include "Korvel/host/thread_schedule.hpp"
#include "support/first_cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LoopCase {
    unsigned threads;
    size_t count;
    size_t grain;
    size_t work;      // per index
    unsigned chunks;  // the loop must be split into
};

TEST(HostPool, EveryIndexRunsOnceInChunksOfWholeGrains) {
    const LoopCase cases[] = {
        {1, 10, 1, 1 << 20, 1},     {4, 1, 16, 1 << 20, 1},   {4, 3, 1, 1 << 20, 3},   {4, 100, 16, 1 << 20, 7},
        {15, 2048, 16, 2048, 128},  {15, 270, 16, 1024, 16},  {7, 5, 1, 1 << 20, 5},   {3, 1000, 7, 1 << 20, 143},
        {8, 4096, 16, 1, 1},        {8, 270, 16, 100, 1},     {2, 64, 1, 1 << 20, 64}, {15, 64, 1, 68000, 64},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " indices, grain " << c.grain
                                        << ", work " << c.work);
        HostPool pool(c.threads);
        ASSERT_EQ(pool.threadCount(), c.threads);
        std::vector<std::atomic<int>> hits(c.count);
        std::vector<std::atomic<int>> chunkRuns(c.count);
        std::vector<std::atomic<size_t>> chunkSizes(c.count);
        std::atomic<bool> offGrain{false}, empty{false};
        const auto body = [&](unsigned chunk, size_t begin, size_t end) {
            if (begin % c.grain != 0 || (end % c.grain != 0 && end != c.count)) offGrain = true;
            if (begin >= end) empty = true;
            for (size_t i = begin; i < end; ++i) ++hits[i];
            ++chunkRuns.at(chunk);
            chunkSizes.at(chunk) = end - begin;
        };
        const unsigned chunks = pool.parallelFor(c.count, c.grain, c.work, body);
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
        EXPECT_FALSE(offGrain.load());
        EXPECT_FALSE(empty.load());
        ASSERT_EQ(chunks, c.chunks);
        for (size_t k = 0; k < c.count; ++k) EXPECT_EQ(chunkRuns[k].load(), k < chunks ? 1 : 0) << "chunk " << k;
        // Home ranges of equal work: the chunks differ by one grain at most, the last short of it at most.
        const auto [shortest, longest] = std::minmax_element(chunkSizes.begin(), chunkSizes.begin() + chunks,
                                                             [](const auto& a, const auto& b) { return a < b; });
        EXPECT_LE(longest->load() - shortest->load(), 2 * c.grain - 1);
    }
}

// Each thread's k-th chunk waits until every thread has begun its k-th, so
// none is done before the others have begun all of theirs and there is
// nothing to take over: each chunk runs on its home thread, the caller's
// first, and on the same thread in the next loop, which is what keeps a
// thread's rows in its own caches. A pool that handed out chunks otherwise
// would keep them waiting until the bound.
TEST(HostPool, EachChunkRunsOnItsHomeThreadLoopAfterLoop) {
    constexpr unsigned THREADS = 4, PER_THREAD = 2, CHUNKS = THREADS * PER_THREAD;
    HostPool pool(THREADS);
    std::vector<std::thread::id> first(CHUNKS), second(CHUNKS);
    const auto loop = [&](std::vector<std::thread::id>& ranOn) {
        std::atomic<unsigned> begun[PER_THREAD] = {0, 0};
        pool.parallelFor(CHUNKS, 1, 1 << 20, [&](unsigned chunk, size_t, size_t) {
            ranOn.at(chunk) = std::this_thread::get_id();
            std::atomic<unsigned>& round = begun[chunk % PER_THREAD];
            ++round;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (round < THREADS && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    };
    loop(first);
    loop(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], std::this_thread::get_id());
    for (unsigned k = 0; k < CHUNKS; ++k) {
        SCOPED_TRACE(testing::Message() << "chunk " << k);
        EXPECT_EQ(first[k], first[k - k % PER_THREAD]) << "a home range's chunks run on one thread";
        if (k % PER_THREAD == 0 && k > 0) {
            EXPECT_NE(first[k], first[k - 1]) << "a range of its own";
        }
    }
}

// The thread that takes the first chunk stalls in it, as one switched out for
// another process would: the other threads must finish every other chunk.
TEST(HostPool, AStalledChunkHoldsUpNoOtherChunk) {
    HostPool pool(4);
    std::atomic<int> othersDone{0};
    std::atomic<bool> stalled{false}, othersFinishedMeanwhile{false};
    const unsigned chunks = pool.parallelFor(8, 1, 1 << 20, [&](unsigned, size_t, size_t) {
        if (stalled.exchange(true)) {
            ++othersDone;
            return;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (othersDone < 7 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        othersFinishedMeanwhile = othersDone == 7;
    });
    ASSERT_EQ(chunks, 8u);
    EXPECT_TRUE(othersFinishedMeanwhile.load()) << othersDone.load() << " of the other 7 chunks ran during the stall";
}

// Loops that keep waiting milliseconds for one worker's chunk halve the number
// of threads taking part; a long run of loops that wait for nothing doubles it
// again.
TEST(HostPool, StalledLoopsNarrowThePoolAndCalmOnesWidenItAgain) {
    HostPool pool(8);
    ASSERT_EQ(pool.width(), 8u);
    const std::thread::id caller = std::this_thread::get_id();
    // The caller's first chunk waits until a worker has begun one, so that
    // the caller cannot run every chunk itself before the workers wake.
    const auto stalledLoop = [&] {
        std::atomic<bool> stalled{false};
        bool callerWaited = false;
        pool.parallelFor(64, 1, 1 << 20, [&](unsigned, size_t, size_t) {
            if (std::this_thread::get_id() != caller) {
                if (!stalled.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else if (!callerWaited) {
                while (!stalled) std::this_thread::sleep_for(std::chrono::microseconds(50));
                callerWaited = true;
            }
        });
    };
    // One element: run on the caller, with nothing to wait for.
    const auto calmLoop = [&] { pool.parallelFor(1, 1, 1, [](unsigned, size_t, size_t) {}); };
    stalledLoop();
    EXPECT_EQ(pool.width(), 8u) << "a lone stall";
    for (int k = 0; k < 8; ++k) calmLoop();
    stalledLoop();
    EXPECT_EQ(pool.width(), 8u) << "a stall eight calm loops after the last";
    stalledLoop();
    EXPECT_EQ(pool.width(), 4u);
    stalledLoop();
    stalledLoop();
    EXPECT_EQ(pool.width(), 1u);

    std::atomic<long> total{0};
    int loops = 0;
    for (; pool.width() < 8 && loops < 50000; ++loops)
        pool.parallelFor(64, 1, 1 << 20,
                         [&](unsigned, size_t begin, size_t end) { total += static_cast<long>(end - begin); });
    EXPECT_EQ(pool.width(), 8u) << "after " << loops << " calm loops";
    EXPECT_EQ(total.load(), 64L * loops);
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

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

TEST(HostPool, IdleWorkersAndAWaitingCallerSleepInsteadOfSpinning) {
    HostPool pool(4);
    std::atomic<int> parts{0};
    pool.parallelFor(4, 1, 1 << 20, [&](unsigned, size_t, size_t) { ++parts; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every worker is asleep by now
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idleSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(idleSeconds, 0.05) << "three idle workers used " << idleSeconds << " s of CPU in 0.2 s";

    // A worker's chunk takes 200 ms; the caller's first chunk ends once that
    // one has begun, so the caller then waits for it, asleep. A caller that
    // spun would use about the whole 200 ms; the bound leaves room for a
    // sanitizer's bookkeeping and page faults on a loaded machine.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> slowChunkBegun{false};
    double callerSeconds = 0;
    pool.parallelFor(4, 1, 1 << 20, [&](unsigned, size_t, size_t) {
        if (std::this_thread::get_id() != caller) {
            if (!slowChunkBegun.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else if (callerSeconds == 0) {
            while (!slowChunkBegun) std::this_thread::sleep_for(std::chrono::microseconds(100));
            callerSeconds = -threadCpuSeconds();
        }
        ++parts;
    });
    callerSeconds += threadCpuSeconds();
    EXPECT_EQ(parts.load(), 8);
    EXPECT_LT(callerSeconds, 0.05) << "the caller used " << callerSeconds << " s of CPU waiting for one chunk";
}

void workFor(double cpuSeconds) {
    for (const double until = threadCpuSeconds() + cpuSeconds; threadCpuSeconds() < until;) {
    }
}

// The caller and the worker on one CPU, as two threads of a pool can be
// beside other processes. Between loops the caller works 2 ms; the worker,
// waiting for the next loop inside a burst, would spin away up to 1 ms of
// it (0.2 s over the 200 loops, measured). Once it finds the caller at work
// on its CPU it sleeps instead (7 ms in all).
TEST(HostPool, AWaitingWorkerLeavesItsCpuToTheCallerAtWorkOnIt) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const cpu_set_t one = firstCpusOf(original, 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    constexpr int LOOPS = 200;
    constexpr double CALLER_WORK = 0.002;
    double workerSeconds = 0;
    {
        HostPool pool(2);  // its worker inherits the one CPU
        const HostPool::Burst burst(pool);
        const double processBefore = processCpuSeconds();
        const double callerBefore = threadCpuSeconds();
        for (int loop = 0; loop < LOOPS; ++loop) {
            pool.parallelFor(2, 1, 1 << 20, [](unsigned, size_t, size_t) {});
            workFor(CALLER_WORK);
        }
        workerSeconds = (processCpuSeconds() - processBefore) - (threadCpuSeconds() - callerBefore);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_LT(workerSeconds, 0.1 * LOOPS * CALLER_WORK)
        << "the worker used " << workerSeconds << " s of CPU while the caller worked " << LOOPS * CALLER_WORK << " s";
}

cpu_set_t onlyCpu(int cpu) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    return only;
}

struct NewCallerCase {
    const char* name;
    bool mayUseBoth;  // else the new caller may use only the worker's CPU
};

// A thread that starts looping on the CPU a worker last worked on, as one
// woken while the workers spun after another thread's loops: it moves to a
// CPU no worker did, and keeps the mask it had. One allowed only that CPU
// stays there. The worker sleeps by then, so the kernel would leave the new
// caller where it is.
TEST(HostPool, ANewCallerOnAWorkersCpuMovesToAFreeOneAndKeepsItsMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "one CPU only";
    const cpu_set_t two = firstCpusOf(original, 2);
    std::optional<HostPool> pool;
    int workerCpu = -1;
    std::thread first([&] {
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        pool.emplace(2);  // its worker may use both CPUs
        const std::thread::id self = std::this_thread::get_id();
        std::atomic<bool> workerBegun{false};
        pool->parallelFor(2, 1, 1 << 20, [&](unsigned, size_t, size_t) {
            if (std::this_thread::get_id() != self) {
                workerCpu = sched_getcpu();
                workerBegun = true;
                return;
            }
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!workerBegun && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    });
    first.join();
    ASSERT_TRUE(CPU_ISSET(workerCpu, &two)) << "the worker's chunk ran on CPU " << workerCpu;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker is asleep by now

    const NewCallerCase cases[] = {{"may use both CPUs", true}, {"may use only the worker's CPU", false}};
    for (const NewCallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cpu_set_t mask = c.mayUseBoth ? two : onlyCpu(workerCpu);
        int ranOn = -1;
        cpu_set_t after;
        std::thread next([&] {
            const cpu_set_t there = onlyCpu(workerCpu);
            ASSERT_EQ(sched_setaffinity(0, sizeof there, &there), 0);
            ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);  // stays where it is
            pool->parallelFor(1, 1, 1, [](unsigned, size_t, size_t) {});
            ranOn = sched_getcpu();
            sched_getaffinity(0, sizeof after, &after);
        });
        next.join();
        if (c.mayUseBoth) {
            EXPECT_NE(ranOn, workerCpu);
            EXPECT_TRUE(CPU_ISSET(ranOn, &two)) << "CPU " << ranOn;
        } else {
            EXPECT_EQ(ranOn, workerCpu);
        }
        EXPECT_TRUE(CPU_EQUAL(&after, &mask)) << "the new caller's mask changed";
    }
}

// The workers ask for short time slices and keep their nice value; the
// caller (a thread of its own here, with a raised nice value and the kernel's
// default slice) keeps its own attributes through a burst of loops, so that
// a pass run on the interface thread leaves that thread's scheduling alone.
TEST(HostPool, ItsWorkersAskForShortTimeSlicesAndTheCallerKeepsItsOwn) {
    SchedAttr before{}, callerAfter{};
    struct Seen {
        SchedAttr attr{};
        bool onCaller = false;
    };
    std::vector<Seen> seen(16);
    unsigned chunks = 0;
    int raisedNice = 0;
    std::thread caller([&] {
        SchedAttr fresh;
        ASSERT_TRUE(currentThreadSchedule(fresh));
        fresh.flags = 0;
        fresh.runtime = 0;  // back to the kernel's default slice
        ASSERT_TRUE(setCurrentThreadSchedule(fresh));
        raisedNice = std::min(fresh.nice + 3, 19);
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), raisedNice), 0);
        ASSERT_TRUE(currentThreadSchedule(before));
        const std::thread::id self = std::this_thread::get_id();
        HostPool pool(4);
        const HostPool::Burst burst(pool);
        // The caller's chunks wait for a worker to begin one, so that the
        // caller cannot take over every chunk before the workers wake.
        std::atomic<bool> workerBegun{false};
        chunks = pool.parallelFor(seen.size(), 1, 1 << 20, [&](unsigned chunk, size_t, size_t) {
            currentThreadSchedule(seen.at(chunk).attr);
            seen.at(chunk).onCaller = std::this_thread::get_id() == self;
            if (!seen.at(chunk).onCaller) {
                workerBegun = true;
                return;
            }
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!workerBegun && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        currentThreadSchedule(callerAfter);
    });
    caller.join();
    if (before.runtime == 0) GTEST_SKIP() << "this kernel has no custom time slices";
    EXPECT_EQ(callerAfter.runtime, before.runtime);
    EXPECT_EQ(callerAfter.nice, raisedNice);
    EXPECT_EQ(callerAfter.policy, before.policy);
    ASSERT_EQ(chunks, seen.size());
    size_t onWorkers = 0;
    for (size_t k = 0; k < chunks; ++k) {
        SCOPED_TRACE(testing::Message() << "chunk " << k);
        if (seen[k].onCaller) {
            EXPECT_EQ(seen[k].attr.runtime, before.runtime);
            continue;
        }
        ++onWorkers;
        EXPECT_LT(seen[k].attr.runtime, before.runtime);
        EXPECT_EQ(seen[k].attr.nice, raisedNice) << "a worker inherits the nice value of the thread that made it";
    }
    EXPECT_GT(onWorkers, 0u);
}

struct CpuMaxCase {
    const char* text;
    std::optional<double> cpus;
};

TEST(CpuLimits, CgroupV2CpuMaxGivesTheQuotaInCpus) {
    const CpuMaxCase cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0}, {"150000 100000", 1.5},
        {"50000 100000\n", 0.5},        {"max", std::nullopt},     {"", std::nullopt},
        {"abc 100000", std::nullopt},    {"100000 0", std::nullopt}, {"-1 100000", std::nullopt},
        {"100000", std::nullopt},        {"100000 100000 7", std::nullopt},
    };
    for (const CpuMaxCase& c : cases) EXPECT_EQ(cpu_limits::fromCpuMax(c.text), c.cpus) << '"' << c.text << '"';
}

struct CfsCase {
    const char* quota;
    const char* period;
    std::optional<double> cpus;
};

TEST(CpuLimits, CgroupV1CfsQuotaOverPeriodGivesTheQuotaInCpus) {
    const CfsCase cases[] = {
        {"-1\n", "100000\n", std::nullopt}, {"400000\n", "100000\n", 4.0}, {"25000", "100000", 0.25},
        {"", "", std::nullopt},              {"100000", "", std::nullopt},   {"1x", "100000", std::nullopt},
    };
    for (const CfsCase& c : cases)
        EXPECT_EQ(cpu_limits::fromCfs(c.quota, c.period), c.cpus) << '"' << c.quota << "\" / \"" << c.period << '"';
}

struct CapCase {
    unsigned cpus;
    std::optional<double> quota;
    unsigned threads;
};

TEST(CpuLimits, AQuotaCapsTheAffinityCountRoundedUpToAtLeastOneThread) {
    const CapCase cases[] = {
        {15, std::nullopt, 15}, {15, 4.0, 4}, {15, 1.5, 2}, {15, 0.25, 1}, {2, 8.0, 2},
        {4, 4.0, 4},            {0, std::nullopt, 1},      {15, 2.0000000001, 2},
    };
    for (const CapCase& c : cases)
        EXPECT_EQ(cpu_limits::capByQuota(c.cpus, c.quota), c.threads)
            << c.cpus << " CPUs, quota " << (c.quota ? std::to_string(*c.quota) : "none");
}

// mountinfo lines as Debian 12 (pure v2), a v1 host with a hybrid v2 mount,
// and a container that sees only its own part of the v1 hierarchy write them.
const char* const V2_MOUNTS = "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char* const HYBRID_MOUNTS =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* const CONTAINER_MOUNTS =
    "700 690 0:30 /docker/abc /sys/fs/cgroup/cpu ro,nosuid master:11 - cgroup cgroup rw,cpu,cpuacct\n";

struct FoldersCase {
    const char* procCgroup;
    const char* mountInfo;
    cpu_limits::CgroupFolders folders;
};

TEST(CpuLimits, TheProcessCgroupIsFoundBelowItsHierarchysMount) {
    const FoldersCase cases[] = {
        {"0::/user.slice/session-2.scope\n", V2_MOUNTS,
         {"/sys/fs/cgroup/user.slice/session-2.scope", "/sys/fs/cgroup", "", ""}},
        {"0::/\n", V2_MOUNTS, {"/sys/fs/cgroup", "/sys/fs/cgroup", "", ""}},
        {"4:memory:/x\n2:cpu,cpuacct:/build/job:7\n0::/build\n", HYBRID_MOUNTS,
         {"/sys/fs/cgroup/unified/build", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/cpu,cpuacct/build/job:7",
          "/sys/fs/cgroup/cpu,cpuacct"}},
        {"3:cpu,cpuacct:/docker/abc/worker\n", CONTAINER_MOUNTS,
         {"", "", "/sys/fs/cgroup/cpu/worker", "/sys/fs/cgroup/cpu"}},
        {"3:cpu,cpuacct:/elsewhere\n", CONTAINER_MOUNTS, {"", "", "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"}},
        {"3:cpu,cpuacct:/docker/abcdef\n", CONTAINER_MOUNTS, {"", "", "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"}},
        {"0::/a\n", "", {"", "", "", ""}},
        {"", V2_MOUNTS, {"", "", "", ""}},
    };
    for (const FoldersCase& c : cases) {
        SCOPED_TRACE(c.procCgroup);
        const cpu_limits::CgroupFolders got = cpu_limits::cgroupFolders(c.procCgroup, c.mountInfo);
        EXPECT_EQ(got.v2Folder, c.folders.v2Folder);
        EXPECT_EQ(got.v2Mount, c.folders.v2Mount);
        EXPECT_EQ(got.v1Folder, c.folders.v1Folder);
        EXPECT_EQ(got.v1Mount, c.folders.v1Mount);
    }
}

TEST(CpuLimits, EveryFolderUpToTheMountIsRead) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(cpu_limits::foldersUpTo("/cg/a/b", "/cg"), (Folders{"/cg/a/b", "/cg/a", "/cg"}));
    EXPECT_EQ(cpu_limits::foldersUpTo("/cg", "/cg"), Folders{"/cg"});
    EXPECT_EQ(cpu_limits::foldersUpTo("/cgx/a", "/cg"), Folders{"/cg"});
    EXPECT_EQ(cpu_limits::foldersUpTo("", ""), Folders{});
}

// The calling thread's mask is what the count reads; it is put back after.
TEST(CpuLimits, TheAffinityMaskCapsTheUsableCpus) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const unsigned all = usableCpuCount();
    for (const int want : {1, 2}) {
        if (CPU_COUNT(&original) < want) continue;
        const cpu_set_t pinned = firstCpusOf(original, want);
        ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
        EXPECT_EQ(usableCpuCount(), std::min<unsigned>(static_cast<unsigned>(want), all));
        EXPECT_EQ(HostPool().threadCount(), std::min<unsigned>(static_cast<unsigned>(want), all));
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(usableCpuCount(), all);
}

}  // namespace
