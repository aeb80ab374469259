#pragma once

#include <sched.h>

// The first `count` CPUs of `mask`, or all of them when it has fewer.
inline cpu_set_t firstCpusOf(const cpu_set_t& mask, int count) {
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &first), ++taken;
    return first;
}
