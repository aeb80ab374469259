// Worker threads of the host path and their parallel-for.
#include "Korvel/host_pool.hpp"

#include <algorithm>
#include <chrono>

namespace {

// A part smaller than this (in multiply-adds) costs less than waking a thread.
constexpr size_t MIN_WORK_PER_PART = 16384;
// A training step starts its loops a few microseconds apart, so a thread that
// is done spins this long for the next job or the last part before it sleeps
// on a futex. Longer spins win nothing on an idle machine and, on a busy one,
// burn the time slices the threads still working need.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(20);

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() or SPIN_BEFORE_SLEEP has passed; true when done().
template <typename Done>
bool spinFor(Done&& done) {
    const auto spinEnd = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    for (unsigned spin = 1;; ++spin) {
        if (done()) return true;
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > spinEnd) return false;
        cpuRelax();
    }
}

}  // namespace

HostPool::HostPool(unsigned threads) {
    const unsigned count = std::max(threads, 1u);
    claims = std::make_unique<std::atomic<uint32_t>[]>(count);
    for (unsigned k = 0; k < count; ++k) claims[k] = 0;
    workers.reserve(count - 1);
    for (unsigned part = 1; part < count; ++part) workers.emplace_back(&HostPool::workerLoop, this, part);
}

HostPool::~HostPool() {
    // A new generation wakes the sleepers; stopping, stored before it, keeps
    // them from claiming parts of a job that does not exist.
    stopping.store(true, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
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
bool HostPool::claim(unsigned part, uint32_t gen) {
    uint32_t expected = gen - 1;
    return claims[part].compare_exchange_strong(expected, gen, std::memory_order_acq_rel);
}

// Own part first, then any part a late thread has not started.
void HostPool::takeParts(unsigned own, uint32_t gen) {
    const unsigned parts = threadCount();
    for (unsigned k = 0; k < parts; ++k) {
        const unsigned part = (own + k) % parts;
        if (!claim(part, gen)) continue;
        runPart(part);
        // The last part wakes the caller if it has gone to sleep.
        if (partsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) partsLeft.notify_one();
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
    const uint32_t gen = generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    generation.notify_all();
    takeParts(0, gen);
    // The body lives on the caller's stack: return only when every part is done.
    awaitParts();
    return static_cast<unsigned>(parts);
}

void HostPool::awaitParts() {
    if (spinFor([&] { return partsLeft.load(std::memory_order_acquire) == 0; })) return;
    // A worker lost its CPU mid-part: sleep, so that it can have ours.
    for (uint32_t left; (left = partsLeft.load(std::memory_order_acquire)) != 0;)
        partsLeft.wait(left, std::memory_order_acquire);
}

uint32_t HostPool::awaitJob(uint32_t seen) {
    const auto fresh = [&] { return generation.load(std::memory_order_acquire) != seen; };
    if (!spinFor(fresh)) generation.wait(seen, std::memory_order_acquire);
    return generation.load(std::memory_order_acquire);
}

void HostPool::workerLoop(unsigned part) {
    uint32_t seen = 0;
    for (;;) {
        seen = awaitJob(seen);
        if (stopping.load(std::memory_order_relaxed)) return;
        takeParts(part, seen);
    }
}
