#!/usr/bin/env bash
# Builds and runs the benchmark on the sample dataset: the network's speed on
# the default path, a Vulkan device and the host path, the host path pinned to
# one and two CPUs and beside a busy process the benchmark starts and stops
# itself, each beside a PyTorch baseline of the same math with the same thread
# count; a step's parameter traffic against the measured copy bandwidth; the
# seconds the default path takes to learn tests/data/confidence/mixed1000.txt
# beside the earlier learning rule's; the targets as ratios; first the studio's
# start-up timing of the paths (its time and the speeds it finds, set beside
# the benchmark's at the end). A few minutes: a run of the default epochs on
# lavapipe is one of the figures.
# Usage: scripts/bench.sh [--passes] [--reps N] [--epochs N] [--startup] [--learn-only]
#   --passes      also trains fresh networks to measure the passes they need (slow)
#   --startup     only the start-up timing (a second or two)
#   --learn-only  only the time to learn mixed1000
#   --epochs N    the run timed on each path (default: the studio's default)
# BENCH_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$top/build}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The baseline runs on Debian's PyTorch, which only /usr/bin/python3 sees.
if ! dpkg-query -W -f='${Status}' python3-torch 2>/dev/null | grep -q "install ok installed"; then
  echo "Installing: python3-torch"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3-torch
fi

# setup.sh installs the build's own packages on a fresh machine (and builds everything).
command -v cmake >/dev/null && command -v glslc >/dev/null || "$top/scripts/setup.sh" "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvel_bench --parallel "$(nproc)"

cd "$build/run"
exec ./../bench/korvel_bench --dataset "$top/data/dataset.txt" --learn-dataset "$top/tests/data/confidence/mixed1000.txt" "$@"
