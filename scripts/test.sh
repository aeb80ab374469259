#!/usr/bin/env bash
# Sets up and builds the studio, then runs every test: the full suite, the
# bad-input and threading tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets (clang's libFuzzer, under the
# same two sanitizers, for a bounded time each), and the threading tests under
# ThreadSanitizer. Exits non-zero when any test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/setup.sh" "$top/build"
echo "Running the suite. Its last minutes are the product tests, which train the studio's network on a" \
  "Vulkan device (lavapipe here, a few minutes) and then chat with it."
# A real-window test on a loaded machine has failed now and then with a studio
# that ended before its window appeared (once in about twenty runs): each test
# gets a second try, and one that fails twice fails the run.
ctest --test-dir "$top/build" --output-on-failure --parallel "$jobs" --repeat until-pass:2

"$top/scripts/setup.sh" "$top/build-asan" -DKORVEL_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$top/build-asan" --output-on-failure --parallel "$jobs" -L 'sanitize|threads'

# libFuzzer needs clang (the first setup.sh installed it), which builds only
# the fuzz targets and the network library they link.
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVEL_SANITIZE=address -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-fuzz" --target fuzz_targets --parallel "$jobs"
ctest --test-dir "$top/build-fuzz" --output-on-failure --parallel "$jobs" -L fuzz

"$top/scripts/setup.sh" "$top/build-tsan" -DKORVEL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$top/build-tsan" --output-on-failure --parallel "$jobs" -L threads
