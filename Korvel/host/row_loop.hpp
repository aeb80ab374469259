#pragma once

// ROW_LOOP marks a loop over a row of floats that runs in the widest vectors
// the CPU has, picked when the program loads, so that a build for any x86-64
// runs as fast as one for this machine. The picking runs before
// ThreadSanitizer's runtime is up, which it crashes, so that build keeps one
// version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KORVEL_THREAD_SANITIZER)
#define ROW_LOOP __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ROW_LOOP
#endif
