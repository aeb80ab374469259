// Worker threads of the host path and their parallel-for.
#include "Korvel/host/host_pool.hpp"

#include "Korvel/host/thread_schedule.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A chunk smaller than this (in multiply-adds) costs less than handing it out.
constexpr size_t MIN_WORK_PER_CHUNK = 16384;
// A wait for other threads' chunks longer than this, and twice the caller's
// own share, means a thread lost its CPU mid-chunk, for a time slice of
// another process or its virtual CPU to the host: chunks take microseconds.
constexpr auto STALL = std::chrono::microseconds(1000);
// Two stalls at most this many loops apart halve the width; a lone one (a
// virtual CPU held up by its host now and then) changes nothing.
constexpr unsigned STALLS_APART = 8;
// Stall-free loops before the pool doubles its width again: on a machine that
// stays busy each probe with more threads costs a stall or two, so they are
// rare, and on one that became idle again the pool is whole within a second.
constexpr unsigned CALM_LOOPS_TO_WIDEN = 512;
// A home range holds its first and its end chunk in 16 bits each.
constexpr size_t MAX_CHUNKS = 0xffff;
// Outside a burst a thread that is done spins this long for the next job or
// the last chunk before it sleeps on a futex: long enough to bridge the gap
// between two passes of a run, short enough that an idle pool costs nothing
// and, on a busy machine, leaves the time slices to the threads still working.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(50);
// Inside a burst: longer than the gaps between a pass's loops, bounded so a
// burst that is left open without loops does not keep the CPUs busy.
constexpr auto SPIN_IN_BURST = std::chrono::microseconds(1000);

// Spins between two looks at whether another thread of the pool is at work
// on the spinning thread's CPU: about 25 microseconds here.
constexpr unsigned SPINS_BEFORE_CPU_CHECK = 1024;

// The time slice the pool's threads ask for (the kernel takes 0.1 to 100 ms;
// its default is a few ms). A loop lasts a tenth of a millisecond or so
// and waits for its slowest thread; one that shares its CPU with a process
// that never sleeps, and has the default slice, waits out that process's
// whole slice each time it loses the CPU. With a shorter slice than the other
// it takes the CPU back when woken and takes turns with it at this grain;
// the shares of the CPU stay as fair as before.
constexpr uint64_t SHORT_TIME_SLICE_NS = 500'000;

// Asks for SHORT_TIME_SLICE_NS for the calling thread, keeping its policy and
// nice value; a thread under another policy than SCHED_OTHER is left as it
// is. Kernels before custom slices (Linux 6.12) ignore the value, and a
// refusal leaves the default slice: either way only the speed beside a busy
// process differs, so the result is not reported.
void requestShortTimeSlice() {
    SchedAttr attr;
    if (!currentThreadSchedule(attr) || attr.policy != SCHED_OTHER) return;
    attr.flags &= SCHED_FLAG_RESET_ON_FORK_BIT;
    attr.runtime = SHORT_TIME_SLICE_NS;
    setCurrentThreadSchedule(attr);
}

int callingThread() {
    thread_local const int id = static_cast<int>(gettid());
    return id;
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A thread's home range of a loop: the job's generation, the first chunk not
// yet taken and the end of the range in one word, so that the owner taking
// from the front and a thief from the back meet in one compare-and-swap, and
// a thread still holding an old generation takes nothing of a new job.
uint64_t packRange(uint32_t gen, unsigned front, unsigned back) {
    return static_cast<uint64_t>(gen) << 32 | static_cast<uint64_t>(front) << 16 | back;
}
uint32_t rangeGeneration(uint64_t r) { return static_cast<uint32_t>(r >> 32); }
unsigned rangeFront(uint64_t r) { return static_cast<unsigned>(r >> 16) & 0xffff; }
unsigned rangeBack(uint64_t r) { return static_cast<unsigned>(r) & 0xffff; }

// The first chunk of thread k's home range among `threads` (k == threads: the end).
unsigned homeStart(unsigned k, unsigned threads, size_t chunks) {
    return static_cast<unsigned>(chunks * k / threads);
}

}  // namespace

HostPool::HostPool(unsigned threads)
    : activeWidth(std::max(threads, 1u)),
      loopsSinceStall(STALLS_APART),
      workingCpus(std::max(threads, 1u)),
      homes(std::max(threads, 1u)) {
    const unsigned count = std::max(threads, 1u);
    workers.reserve(count - 1);
    for (unsigned k = 1; k < count; ++k) workers.emplace_back(&HostPool::workerLoop, this, k);
}

HostPool::~HostPool() {
    // A new generation and a new width wake the sleepers; stopping, stored
    // before them, tells them to leave instead of looking for chunks.
    stopping.store(true, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    activeWidth.store(threadCount() + 1, std::memory_order_release);
    activeWidth.notify_all();
    for (auto& worker : workers) worker.join();
}

void HostPool::setWidth(unsigned threads) {
    const unsigned old = activeWidth.exchange(threads, std::memory_order_release);
    if (threads > old) activeWidth.notify_all();
}

// Halves the width when a loop stalls soon after another did; doubles it
// after CALM_LOOPS_TO_WIDEN loops without a stall.
void HostPool::adjustWidth(std::chrono::steady_clock::duration ownWork, std::chrono::steady_clock::duration waited) {
    const unsigned current = width();
    if (waited > STALL && waited > 2 * ownWork) {
        const bool repeated = loopsSinceStall < STALLS_APART;
        loopsSinceStall = 0;
        calmLoops = 0;
        if (repeated) setWidth(std::max(current / 2, 1u));
        return;
    }
    loopsSinceStall = std::min(loopsSinceStall + 1, STALLS_APART);
    if (++calmLoops < CALM_LOOPS_TO_WIDEN || current == threadCount()) return;
    calmLoops = 0;
    setWidth(std::min(2 * current, threadCount()));
}

std::chrono::microseconds HostPool::spinLimit() const {
    return openBursts.load(std::memory_order_relaxed) > 0 ? SPIN_IN_BURST : SPIN_BEFORE_SLEEP;
}

void HostPool::markWorking(unsigned index) {
    const int cpu = sched_getcpu();
    workingCpus[index].cpu.store(cpu, std::memory_order_relaxed);
    workingCpus[index].last.store(cpu, std::memory_order_relaxed);
}

// The calling thread, when a worker last worked on its CPU, goes to one of
// its CPUs that no worker did: the affinity mask holds only that CPU until
// the kernel has moved the thread there, then the mask is as it was, so the
// thread keeps its own scheduling. A failed call leaves it where it is.
void HostPool::leaveTheWorkersCpus() const {
    const int own = sched_getcpu();
    const auto lastOf = [](const WorkingCpu& w) { return w.last.load(std::memory_order_relaxed); };
    const auto workers = std::next(workingCpus.begin());
    if (std::none_of(workers, workingCpus.end(), [&](const WorkingCpu& w) { return lastOf(w) == own; })) return;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t free = allowed;
    for (auto w = workers; w != workingCpus.end(); ++w)
        if (lastOf(*w) >= 0 && lastOf(*w) < CPU_SETSIZE) CPU_CLR(lastOf(*w), &free);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &free)) continue;
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        if (sched_setaffinity(0, sizeof only, &only) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
        return;
    }
}

void HostPool::markWaiting(unsigned index) { workingCpus[index].cpu.store(NO_CPU, std::memory_order_relaxed); }

bool HostPool::anotherThreadWorksOnThisCpu() const {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    return std::any_of(workingCpus.begin(), workingCpus.end(),
                       [cpu](const WorkingCpu& w) { return w.cpu.load(std::memory_order_relaxed) == cpu; });
}

// Spins until done() or `limit` has passed, or until another thread of the
// pool is found at work on this CPU; true when done(). That check reads every
// thread's line, which delays the next look at done(), so it waits until the
// spin has outlasted the short gaps of a pass (some tens of microseconds):
// a thread that shares a CPU loses it for a time slice, far longer.
template <typename Done>
bool HostPool::spinFor(std::chrono::microseconds limit, Done&& done) const {
    const auto spinEnd = std::chrono::steady_clock::now() + limit;
    for (unsigned spin = 1;; ++spin) {
        if (done()) return true;
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > spinEnd) return false;
        if (spin % SPINS_BEFORE_CPU_CHECK == 0 && anotherThreadWorksOnThisCpu()) return false;
        cpuRelax();
    }
}

HostPool::Burst::Burst(HostPool& pool) : pool(pool) { pool.openBursts.fetch_add(1, std::memory_order_relaxed); }

HostPool::Burst::~Burst() { pool.openBursts.fetch_sub(1, std::memory_order_relaxed); }

void HostPool::runChunk(unsigned chunk) const {
    const size_t grains = (jobCount + jobGrain - 1) / jobGrain;
    const size_t begin = std::min(jobCount, grains * chunk / jobChunks * jobGrain);
    const size_t end = std::min(jobCount, grains * (chunk + 1) / jobChunks * jobGrain);
    (*job)(chunk, begin, end);
}

// Takes the first chunk left in thread `owner`'s home range of job `gen`.
bool HostPool::claimOwn(unsigned owner, uint32_t gen, unsigned& chunk) {
    std::atomic<uint64_t>& range = homes[owner].range;
    uint64_t r = range.load(std::memory_order_acquire);
    do {
        if (rangeGeneration(r) != gen || rangeFront(r) >= rangeBack(r)) return false;
    } while (!range.compare_exchange_weak(r, r + (uint64_t{1} << 16), std::memory_order_acq_rel,
                                          std::memory_order_acquire));
    chunk = rangeFront(r);
    return true;
}

// Takes the last chunk left in another thread's home range, looking at the
// next thread's range first.
bool HostPool::steal(unsigned thief, uint32_t gen, unsigned& chunk) {
    const unsigned threads = threadCount();
    for (unsigned k = 1; k < threads; ++k) {
        std::atomic<uint64_t>& range = homes[(thief + k) % threads].range;
        uint64_t r = range.load(std::memory_order_acquire);
        while (rangeGeneration(r) == gen && rangeFront(r) < rangeBack(r)) {
            if (range.compare_exchange_weak(r, r - 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                chunk = rangeBack(r) - 1;
                return true;
            }
        }
    }
    return false;
}

// Runs the thread's own chunks in order, then takes over chunks that other
// threads have not begun; counts them off once, at the end.
void HostPool::runChunks(unsigned index, uint32_t gen) {
    unsigned chunk = 0, ran = 0;
    for (; claimOwn(index, gen, chunk); ++ran) runChunk(chunk);
    for (; steal(index, gen, chunk); ++ran) runChunk(chunk);
    // The last chunk wakes the caller if it has gone to sleep.
    if (ran > 0 && chunksLeft.fetch_sub(ran, std::memory_order_acq_rel) == ran) chunksLeft.notify_one();
}

unsigned HostPool::parallelFor(size_t count, size_t grain, size_t workPerIndex, const RangeBody& body) {
    if (count == 0) return 0;
    if (const int caller = callingThread(); caller != lastCaller) {
        lastCaller = caller;
        leaveTheWorkersCpus();
    }
    grain = std::max<size_t>(grain, 1);
    const size_t grains = (count + grain - 1) / grain;
    const size_t byWork = std::max<size_t>(1, count * std::max<size_t>(workPerIndex, 1) / MIN_WORK_PER_CHUNK);
    const size_t chunks = std::min({grains, byWork, MAX_CHUNKS});
    if (chunks == 1 || width() == 1) {
        body(0, 0, count);
        if (threadCount() > 1) adjustWidth({}, {});
        return 1;
    }
    markWorking(0);
    const auto start = std::chrono::steady_clock::now();
    job = &body;
    jobCount = count;
    jobGrain = grain;
    jobChunks = chunks;
    chunksLeft.store(static_cast<uint32_t>(chunks), std::memory_order_relaxed);
    const uint32_t gen = generation.load(std::memory_order_relaxed) + 1;
    const unsigned active = width();
    for (unsigned k = 0; k < threadCount(); ++k) {
        const unsigned front = k < active ? homeStart(k, active, chunks) : 0;
        const unsigned back = k < active ? homeStart(k + 1, active, chunks) : 0;
        homes[k].range.store(packRange(gen, front, back), std::memory_order_release);
    }
    generation.store(gen, std::memory_order_release);
    generation.notify_all();
    runChunks(0, gen);
    const auto ownDone = std::chrono::steady_clock::now();
    // The body lives on the caller's stack: return only when every chunk is done.
    awaitChunks();
    adjustWidth(ownDone - start, std::chrono::steady_clock::now() - ownDone);
    return static_cast<unsigned>(chunks);
}

// The caller counts as at work again once it returns: it runs the code
// between loops, which the workers wait for.
void HostPool::awaitChunks() {
    markWaiting(0);
    if (!spinFor(spinLimit(), [&] { return chunksLeft.load(std::memory_order_acquire) == 0; })) {
        // A worker lost its CPU mid-chunk, or needs ours: sleep, so that it can have it.
        for (uint32_t left; (left = chunksLeft.load(std::memory_order_acquire)) != 0;)
            chunksLeft.wait(left, std::memory_order_acquire);
    }
    markWorking(0);
}

uint32_t HostPool::awaitJob(uint32_t seen) {
    const auto fresh = [&] { return generation.load(std::memory_order_acquire) != seen; };
    if (!spinFor(spinLimit(), fresh)) generation.wait(seen, std::memory_order_acquire);
    return generation.load(std::memory_order_acquire);
}

// A worker outside the width sleeps until the pool widens past it.
void HostPool::awaitTurn(unsigned index) const {
    for (unsigned w; index >= (w = activeWidth.load(std::memory_order_acquire));) activeWidth.wait(w);
}

void HostPool::workerLoop(unsigned index) {
    requestShortTimeSlice();
    uint32_t seen = 0;
    for (;;) {
        awaitTurn(index);
        if (stopping.load(std::memory_order_relaxed)) return;
        seen = awaitJob(seen);
        if (stopping.load(std::memory_order_relaxed)) return;
        if (index >= width()) continue;
        markWorking(index);
        runChunks(index, seen);
        markWaiting(index);
    }
}
