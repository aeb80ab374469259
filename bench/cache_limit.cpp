// The cache-resident streaming limit the host path's rate is compared with.
#include "cache_limit.hpp"

#include "network_figures.hpp"

#include "Korvel/host/row_loop.hpp"

#include <sched.h>

#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int WARM_UP_PASSES = 50;
constexpr int PASSES = 400;

// The CPUs of this process's affinity mask, in order.
std::vector<int> allowedCpus() {
    cpu_set_t mask;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    return cpus;
}

// v[0, len) = 0.999 v + 0.001, in the vectors the host path's row loops use,
// so that the limit is what those loops could stream.
ROW_LOOP void streamUpdate(float* __restrict v, size_t len) {
    for (size_t j = 0; j < len; ++j) v[j] = v[j] * 0.999f + 0.001f;
}

void pinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

}  // namespace

CacheLimit cacheResidentLimit(size_t bytes, unsigned threads) {
    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty() || threads == 0) return {};
    const size_t count = bytes / sizeof(float);
    std::vector<float> array(count, 1.0f);
    std::vector<double> passSeconds;
    auto passStart = std::chrono::steady_clock::now();
    int pass = 0;
    // Thread 0 times each pass from one barrier to the next.
    std::barrier passEnd(static_cast<std::ptrdiff_t>(threads), [&]() noexcept {
        const auto now = std::chrono::steady_clock::now();
        if (pass++ >= WARM_UP_PASSES) passSeconds.push_back(std::chrono::duration<double>(now - passStart).count());
        passStart = now;
    });
    const auto stream = [&](unsigned k) {
        pinTo(cpus[k % cpus.size()]);
        const size_t first = count * k / threads;
        const size_t last = count * (k + 1) / threads;
        for (int p = 0; p < WARM_UP_PASSES + PASSES; ++p) {
            streamUpdate(array.data() + first, last - first);
            passEnd.arrive_and_wait();
        }
    };
    {
        std::vector<std::jthread> others;
        for (unsigned k = 1; k < threads; ++k) others.emplace_back(stream, k);
        cpu_set_t original;
        const bool restore = sched_getaffinity(0, sizeof original, &original) == 0;
        stream(0);
        if (restore) sched_setaffinity(0, sizeof original, &original);
    }
    const double bytesPerPass = 2.0 * static_cast<double>(count * sizeof(float));
    return {threads, static_cast<double>(count * sizeof(float)), bytesPerPass / median(passSeconds)};
}
