#pragma once

#include <cstddef>

// The streaming limit of an array that stays in the caches: `threads` threads,
// each pinned to one of the CPUs this process may use, each updating its own
// slice of an array of `bytes` bytes, pass after pass with a barrier between
// passes, as the host path's threads go over their own rows step after step,
// in the vectors its row loops use.
struct CacheLimit {
    unsigned threads = 0;
    double bytes = 0;
    double bytesPerSecond = 0;  // read + written, from the median pass
};
CacheLimit cacheResidentLimit(size_t bytes, unsigned threads);
