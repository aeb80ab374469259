// Worker threads of the host path and their parallel-for.
#include "Korvel/host_pool.hpp"

#include <algorithm>
#include <chrono>

namespace {

// A part smaller than this (in multiply-adds) costs less than waking a thread.
constexpr size_t MIN_WORK_PER_PART = 16384;
// A training step starts its loops back to back, so a worker that has just
// finished one spins this long for the next before it goes to sleep.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(200);

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

HostPool::HostPool(unsigned threads) {
    const unsigned count = std::max(threads, 1u);
    claims = std::make_unique<std::atomic<uint64_t>[]>(count);
    for (unsigned k = 0; k < count; ++k) claims[k] = 0;
    workers.reserve(count - 1);
    for (unsigned part = 1; part < count; ++part) workers.emplace_back(&HostPool::workerLoop, this, part);
}

HostPool::~HostPool() {
    {
        std::lock_guard lock(sleepMutex);
        stopping = true;
    }
    wake.notify_all();
    for (auto& worker : workers) worker.join();
}

// Part `part` of jobParts covers whole grains; the first parts take one grain
// more when the grains do not divide evenly. Parts past jobParts are empty.
void HostPool::runPart(size_t part) const {
    if (part >= jobParts) return;
    const size_t grains = (jobCount + jobGrain - 1) / jobGrain;
    const size_t base = grains / jobParts;
    const size_t extra = grains % jobParts;
    const size_t firstGrain = part * base + std::min(part, extra);
    const size_t grainCount = base + (part < extra ? 1 : 0);
    const size_t begin = std::min(jobCount, firstGrain * jobGrain);
    const size_t end = std::min(jobCount, (firstGrain + grainCount) * jobGrain);
    if (begin < end) (*job)(static_cast<unsigned>(part), begin, end);
}

// Every job claims each of the threadCount() parts exactly once, so part k is
// free in job gen exactly while claims[k] still holds gen - 1. A thread that
// woke for a job already finished fails here and touches nothing.
bool HostPool::claim(unsigned part, uint64_t gen) {
    uint64_t expected = gen - 1;
    return claims[part].compare_exchange_strong(expected, gen, std::memory_order_acq_rel);
}

// Own part first, then any part a late thread has not started.
void HostPool::takeParts(unsigned own, uint64_t gen) {
    const unsigned parts = threadCount();
    for (unsigned k = 0; k < parts; ++k) {
        const unsigned part = (own + k) % parts;
        if (!claim(part, gen)) continue;
        runPart(part);
        partsLeft.fetch_sub(1, std::memory_order_acq_rel);
    }
}

unsigned HostPool::parallelFor(size_t count, size_t grain, size_t workPerIndex, const RangeBody& body) {
    if (count == 0) return 0;
    grain = std::max<size_t>(grain, 1);
    const size_t grains = (count + grain - 1) / grain;
    const size_t byWork = std::max<size_t>(1, count * std::max<size_t>(workPerIndex, 1) / MIN_WORK_PER_PART);
    const size_t parts = std::min<size_t>({threadCount(), grains, byWork});
    if (parts == 1) {
        body(0, 0, count);
        return 1;
    }
    job = &body;
    jobCount = count;
    jobGrain = grain;
    jobParts = parts;
    partsLeft.store(threadCount(), std::memory_order_relaxed);
    const uint64_t gen = generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    {
        // Taken so that a worker between its last look at generation and its
        // wait cannot miss the notification.
        std::lock_guard lock(sleepMutex);
    }
    wake.notify_all();
    takeParts(0, gen);
    // The body lives on the caller's stack: return only when every part is done.
    for (unsigned spin = 0; partsLeft.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin < 65536) cpuRelax();
        else std::this_thread::yield();  // a worker lost its core mid-part: let it back on
    }
    return static_cast<unsigned>(parts);
}

uint64_t HostPool::awaitJob(uint64_t seen) {
    const auto spinEnd = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    for (unsigned spin = 0;; ++spin) {
        const uint64_t now = generation.load(std::memory_order_acquire);
        if (now != seen || stopping.load(std::memory_order_relaxed)) return now;
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > spinEnd) break;
        cpuRelax();
    }
    std::unique_lock lock(sleepMutex);
    wake.wait(lock, [&] { return stopping.load() || generation.load(std::memory_order_acquire) != seen; });
    return generation.load(std::memory_order_acquire);
}

void HostPool::workerLoop(unsigned part) {
    uint64_t seen = 0;
    for (;;) {
        seen = awaitJob(seen);
        if (stopping.load()) return;
        takeParts(part, seen);
    }
}
