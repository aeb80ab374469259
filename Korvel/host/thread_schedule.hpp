#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

// struct sched_attr of the sched_getattr(2) and sched_setattr(2) system
// calls, which have no C library wrappers here.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;  // SCHED_OTHER: the thread's time slice in ns (0 before Linux 6.12)
    uint64_t deadline;
    uint64_t period;
    uint32_t utilMin;
    uint32_t utilMax;
};

constexpr uint64_t SCHED_FLAG_RESET_ON_FORK_BIT = 0x01;

// The calling thread's scheduling attributes; false when the call failed.
inline bool currentThreadSchedule(SchedAttr& attr) {
    attr = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}

// Sets the calling thread's scheduling attributes; false when refused.
inline bool setCurrentThreadSchedule(SchedAttr attr) {
    attr.size = sizeof attr;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}
