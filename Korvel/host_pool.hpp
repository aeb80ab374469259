#pragma once

#include "Korvel/usable_cpus.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A fixed set of worker threads for the host path's parallel loops. The calling
// thread takes a share of every loop too, so a pool of n threads starts n - 1
// workers. One loop runs at a time: the network's passLock already serialises
// the passes that use the pool. By default there is one thread per CPU the
// process may use; more would only queue for the same CPUs and hold every loop
// up whenever one of them is switched out mid-part.
class HostPool {
public:
    // body(part, begin, end) handles the indices [begin, end) as part `part`.
    using RangeBody = std::function<void(unsigned part, size_t begin, size_t end)>;

    explicit HostPool(unsigned threads = usableCpuCount());
    ~HostPool();
    HostPool(const HostPool&) = delete;
    HostPool& operator=(const HostPool&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(workers.size()) + 1; }

    // Splits [0, count) into at most threadCount() parts of whole grains (the
    // last part may end early), each worth at least a minimum of work at
    // workPerIndex per index, runs them and returns when all are done; the
    // result is the number of parts, each of which was non-empty. Part k goes
    // to thread k unless that thread is late, so with the same count a thread
    // keeps working on the same data pass after pass; a late thread's part is
    // taken by whoever is free. body must not throw.
    unsigned parallelFor(size_t count, size_t grain, size_t workPerIndex, const RangeBody& body);

private:
    std::vector<std::thread> workers;
    // The current job. Its fields are written before generation is bumped and
    // read only by a thread that has claimed one of its parts.
    const RangeBody* job = nullptr;
    size_t jobCount = 0;
    size_t jobGrain = 1;
    size_t jobParts = 1;
    // 32 bits, so that waiting on them is a plain futex. Generations wrap
    // around; only equality and gen - 1 are ever used.
    std::atomic<uint32_t> generation{0};
    // claims[k] is the last generation whose part k has been taken.
    std::unique_ptr<std::atomic<uint32_t>[]> claims;
    std::atomic<uint32_t> partsLeft{0};
    std::atomic<bool> stopping{false};

    void workerLoop(unsigned part);
    uint32_t awaitJob(uint32_t seen);
    void awaitParts();
    void takeParts(unsigned own, uint32_t gen);
    bool claim(unsigned part, uint32_t gen);
    void runPart(size_t part) const;
};
