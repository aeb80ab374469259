#pragma once

#include "Korvel/host/usable_cpus.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// A fixed set of worker threads for the host path's parallel loops. The calling
// thread takes a share of every loop too, so a pool of n threads starts n - 1
// workers. One loop runs at a time: the network's passLock already serialises
// the passes that use the pool. By default there is one thread per CPU the
// process may use; more would only queue for the same CPUs.
//
// A loop is cut into chunks of whole grains, and every thread has a home
// range of them: the same stretch of the chunks of a loop of the same size,
// loop after loop, so that the rows the host path's thread went over in one
// step are in its own caches in the next. A thread runs its own chunks first
// to last; one that is done takes over the last chunks another has not begun,
// so a thread that is late, or switched out for another process, holds up at
// most the one chunk it is running. When loops keep waiting that long for
// such a chunk (other processes want the CPUs), the pool narrows: fewer
// threads take part, the rest sleep; after a long run of loops without a
// stall it widens again.
//
// A thread that waits spins only while no other thread of the pool is at
// work on its CPU: beside other processes two of them can share one, and the
// spinning would take the CPU from the thread that is late.
//
// A loop from another thread than the last one's (a chat reply after a
// training step, or the run again after the reply) first moves that thread
// off a CPU a worker last ran on, to one none did, when there is one. It was
// asleep while the workers spun after the other thread's last loop, so the
// kernel woke it on one of their CPUs, and two threads of the pool that are
// always busy on one CPU stay there for milliseconds, while the other
// thread's CPU goes idle: every loop then waits for the chunks of the one
// that lost its turn.
//
// The workers ask the kernel for short time slices, so that beside a process
// that keeps the CPUs busy a worker that lost its CPU mid-chunk gets it back
// within half a millisecond rather than a few: every other thread waits for
// its chunk. The caller keeps its own scheduling: it may be the interface
// thread, which a chat reply must leave as it found it, and a thread that is
// late has its chunks taken over unless it has begun them.
class HostPool {
public:
    // body(chunk, begin, end) handles the indices [begin, end) as chunk `chunk`.
    using RangeBody = std::function<void(unsigned chunk, size_t begin, size_t end)>;

    explicit HostPool(unsigned threads = usableCpuCount());
    ~HostPool();
    HostPool(const HostPool&) = delete;
    HostPool& operator=(const HostPool&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(workers.size()) + 1; }
    // How many threads, the caller's included, take part in the next loop.
    unsigned width() const { return activeWidth.load(std::memory_order_relaxed); }

    // Splits [0, count) into chunks of whole grains that differ by one grain
    // at most (the last may end early), each worth at least a minimum of work
    // at workPerIndex per index, runs them and returns when all are done; the
    // result is the number of chunks, each of which was non-empty and ran
    // once. Of n threads taking part, thread k (the caller is thread 0) has
    // the chunks [k * chunks / n, (k + 1) * chunks / n) and runs them unless
    // another takes them over. body must not throw.
    unsigned parallelFor(size_t count, size_t grain, size_t workPerIndex, const RangeBody& body);

    // Open around a pass of several loops: while one is open, a thread that
    // is done waits for the next loop or the last chunk by spinning, for up to
    // a millisecond, instead of sleeping soon. A pass runs its loops a few
    // microseconds apart, and waking a sleeping thread (an interrupt to an
    // idle CPU, on a virtual machine an exit to the host) costs more than a
    // loop. Outside bursts threads spin only briefly, so an idle pool sleeps.
    class Burst {
    public:
        explicit Burst(HostPool& pool);
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;

    private:
        HostPool& pool;
    };

private:
    std::vector<std::thread> workers;
    // The current job. Its fields are written before the home ranges are
    // published for a generation and read only by a thread that has taken a
    // chunk of that generation, which keeps the job from ending under it.
    const RangeBody* job = nullptr;
    size_t jobCount = 0;
    size_t jobGrain = 1;
    size_t jobChunks = 1;
    // 32 bits, so that waiting on it is a plain futex. Generations wrap
    // around; only equality is ever used.
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> chunksLeft{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> openBursts{0};
    // The kernel's id of the thread of the last loop (a thread's std::thread::id
    // is given again to the next thread made once it has ended); only
    // callers, one at a time, use it.
    int lastCaller = 0;
    // Workers 1 .. activeWidth - 1 take part; the others sleep on it. Only
    // the caller changes it, from what its loops waited.
    std::atomic<unsigned> activeWidth{1};
    unsigned calmLoops = 0;
    unsigned loopsSinceStall = 0;
    // The CPU each thread (the caller's slot first, then the workers') last
    // ran on while at work, NO_CPU while it waits, and the last one it worked
    // on, kept while it waits; a line each, as every thread writes its own
    // twice a loop.
    static constexpr int NO_CPU = -1;
    struct alignas(64) WorkingCpu {
        std::atomic<int> cpu{NO_CPU};
        std::atomic<int> last{NO_CPU};
    };
    std::vector<WorkingCpu> workingCpus;
    // Each thread's home range of the current loop; a line each, as its owner
    // takes its chunks one at a time.
    struct alignas(64) HomeRange {
        std::atomic<uint64_t> range{0};
    };
    std::vector<HomeRange> homes;

    std::chrono::microseconds spinLimit() const;
    void adjustWidth(std::chrono::steady_clock::duration ownWork, std::chrono::steady_clock::duration waited);
    void setWidth(unsigned threads);
    void awaitTurn(unsigned index) const;
    void workerLoop(unsigned index);
    void markWorking(unsigned index);
    void leaveTheWorkersCpus() const;
    void markWaiting(unsigned index);
    bool anotherThreadWorksOnThisCpu() const;
    template <typename Done>
    bool spinFor(std::chrono::microseconds limit, Done&& done) const;
    uint32_t awaitJob(uint32_t seen);
    void awaitChunks();
    void runChunks(unsigned index, uint32_t gen);
    bool claimOwn(unsigned owner, uint32_t gen, unsigned& chunk);
    bool steal(unsigned thief, uint32_t gen, unsigned& chunk);
    void runChunk(unsigned chunk) const;
};
