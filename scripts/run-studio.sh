#!/usr/bin/env bash
# Sets up, builds the studio alone (not the tests or the benchmark) and starts it
# in its run folder (build/run), with the sample dataset at hand as dataset.txt
# unless one is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --target studio "$top/build"
run="$top/build/run"
[ -e "$run/dataset.txt" ] || cp "$top/data/dataset.txt" "$run/dataset.txt"
cd "$run"
exec ./tavi-studio "$@"
