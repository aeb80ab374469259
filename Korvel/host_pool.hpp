#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads for the host path's parallel loops. The calling
// thread takes a share of every loop too, so a pool of n threads starts n - 1
// workers. One loop runs at a time: the network's passLock already serialises
// the passes that use the pool.
class HostPool {
public:
    // body(part, begin, end) handles the indices [begin, end) as part `part`.
    using RangeBody = std::function<void(unsigned part, size_t begin, size_t end)>;

    explicit HostPool(unsigned threads = std::thread::hardware_concurrency());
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
    std::atomic<uint64_t> generation{0};
    // claims[k] is the last generation whose part k has been taken.
    std::unique_ptr<std::atomic<uint64_t>[]> claims;
    std::atomic<unsigned> partsLeft{0};
    std::atomic<bool> stopping{false};
    // Idle workers sleep here once a short spin has found no new job.
    std::mutex sleepMutex;
    std::condition_variable wake;

    void workerLoop(unsigned part);
    uint64_t awaitJob(uint64_t seen);
    void takeParts(unsigned own, uint64_t gen);
    bool claim(unsigned part, uint64_t gen);
    void runPart(size_t part) const;
};
