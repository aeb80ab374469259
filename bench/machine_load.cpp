// What the benchmark does to the machine: CPU pinning, a competing busy
// process, and the memory bandwidth a plain copy reaches.
#include "machine_load.hpp"

#include "Korvel/host/host_pool.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr size_t COPY_BYTES = size_t{256} << 20;  // per buffer; far beyond any cache
constexpr size_t COPY_GRAIN = size_t{1} << 20;
constexpr int COPY_REPEATS = 5;

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

// Narrows the calling thread's mask to the first `count` CPUs it may already use. Threads and
// processes started afterwards inherit that mask, while those already running keep theirs, so a
// pool meant to be pinned has to be created while this object lives.
PinnedToCpus::PinnedToCpus(unsigned count) {
    if (sched_getaffinity(0, sizeof original, &original) != 0)
        throw std::runtime_error("sched_getaffinity failed: " + errnoText(errno));
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &original)) continue;
        CPU_SET(cpu, &pinned);
        // Builds the list as the CPUs are taken: with 2, 5 and 7 allowed and a count of 2 it
        // becomes "2,5".
        if (taken++ > 0) cpus += ',';
        cpus += std::to_string(cpu);
    }
    // Thrown before the mask is changed, since no destructor would run to restore it.
    if (taken < count) throw std::runtime_error("only " + std::to_string(taken) + " CPUs to pin to");
    if (sched_setaffinity(0, sizeof pinned, &pinned) != 0)
        throw std::runtime_error("sched_setaffinity(" + cpus + ") failed: " + errnoText(errno));
}

// Restores the mask of the thread that runs this, so the object must be destroyed on the thread
// that made it, and nested ones in reverse order.
PinnedToCpus::~PinnedToCpus() { sched_setaffinity(0, sizeof original, &original); }

BusyProcess::BusyProcess(unsigned threads, int seconds) {
    const std::string threadArg = std::to_string(threads);
    const std::string secondsArg = std::to_string(seconds);
    char* const argv[] = {const_cast<char*>("korvel_bench"), const_cast<char*>("--busy"),
                          const_cast<char*>(threadArg.c_str()), const_cast<char*>(secondsArg.c_str()), nullptr};
    // Starts this same program again, with --busy leading main to runBusyProcess. posix_spawn
    // returns its error instead of setting errno.
    const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
    if (error != 0) throw std::runtime_error("posix_spawn(/proc/self/exe --busy) failed: " + errnoText(error));
}

BusyProcess::~BusyProcess() {
    kill(pid, SIGKILL);
    // Waits until the process is really gone, so it leaves no zombie and takes no CPU time from
    // what is measured next.
    waitpid(pid, nullptr, 0);
}

int spinThreads(unsigned threads, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::jthread> spinners;
    for (unsigned k = 0; k < threads; ++k)
        spinners.emplace_back([end] {
            // The clock is read rarely: the point is to keep the CPU busy.
            std::atomic<uint64_t> counter{0};
            while (std::chrono::steady_clock::now() < end)
                for (int k = 0; k < 100000; ++k) counter.fetch_add(1, std::memory_order_relaxed);
        });
    // The jthread destructors join the spinners on the way out, so the call lasts until the
    // deadline has passed.
    return 0;
}

double copyBandwidthBytesPerSecond(HostPool& pool) {
    std::vector<char> from(COPY_BYTES, 1);
    std::vector<char> to(COPY_BYTES, 0);  // touched, so the copies time no page faults
    double best = 0;
    for (int repeat = 0; repeat < COPY_REPEATS; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        pool.parallelFor(COPY_BYTES, COPY_GRAIN, 1, [&](unsigned, size_t begin, size_t end) {
            std::memcpy(to.data() + begin, from.data() + begin, end - begin);
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The fastest repeat counts, as other load can only slow a copy down. Bytes read and
        // written are both included: 536,870,912 bytes in 0.05 s is about 10.7 GB/s.
        best = std::max(best, 2.0 * static_cast<double>(COPY_BYTES) / seconds);
    }
    return best;
}
