#pragma once

#include <sched.h>
#include <sys/types.h>

#include <string>

class HostPool;

// Pins the calling thread, and every thread and process it starts from now on,
// to the first `count` CPUs it may use; the old mask comes back on destruction.
class PinnedToCpus {
public:
    explicit PinnedToCpus(unsigned count);
    ~PinnedToCpus();
    PinnedToCpus(const PinnedToCpus&) = delete;
    PinnedToCpus& operator=(const PinnedToCpus&) = delete;

    const std::string& cpuList() const { return cpus; }  // e.g. "0,1"

private:
    cpu_set_t original;
    std::string cpus;
};

// A competing process: this program again, with `threads` threads that spin
// until it is stopped on destruction, or after `seconds` whatever happens here.
class BusyProcess {
public:
    BusyProcess(unsigned threads, int seconds);
    ~BusyProcess();
    BusyProcess(const BusyProcess&) = delete;
    BusyProcess& operator=(const BusyProcess&) = delete;

private:
    pid_t pid = -1;
};

// The busy process's own work (korvel_bench --busy THREADS SECONDS).
int spinThreads(unsigned threads, int seconds);

// Bytes read plus bytes written per second by a plain copy of a buffer far
// larger than the caches, spread over the pool's threads; the best of a few.
double copyBandwidthBytesPerSecond(HostPool& pool);
