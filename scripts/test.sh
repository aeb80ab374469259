#!/usr/bin/env bash
# Sets up and builds the studio, then runs every test: the full suite, the
# bad-input and threading tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threading tests under ThreadSanitizer.
# Exits non-zero when any test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/setup.sh" "$top/build"
ctest --test-dir "$top/build" --output-on-failure --parallel "$jobs"

"$top/scripts/setup.sh" "$top/build-asan" -DKORVEL_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$top/build-asan" --output-on-failure --parallel "$jobs" -L 'sanitize|threads'

"$top/scripts/setup.sh" "$top/build-tsan" -DKORVEL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$top/build-tsan" --output-on-failure --parallel "$jobs" -L threads
