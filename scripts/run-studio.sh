#!/usr/bin/env bash
# Sets up, builds and starts the studio in its run directory (build/run), with the
# sample dataset at hand as dataset.txt unless one is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
run="$top/build/run"
[ -e "$run/dataset.txt" ] || cp "$top/data/dataset.txt" "$run/dataset.txt"
cd "$run"
exec ../studio/studio "$@"
