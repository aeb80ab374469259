#!/usr/bin/env bash
# The studio's window: without a display it exits 1 and prints nothing; on a
# display without OpenGL it exits 1 with one line on stderr; under a full
# display it opens "TaVi Studio" at 1400x800 from its run directory and ends
# with status 0 when asked to close the way a window manager asks.
# Usage: studio_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 artifacts=$4
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
cd "$run_dir"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$studio" >"$SCRATCH/out" 2>"$SCRATCH/err" || status=$?
[ "$status" -eq 1 ] || fail "without a display the studio exited $status, not 1"
[ -s "$SCRATCH/out" ] && fail "without a display the studio printed on stdout: $(cat "$SCRATCH/out")"
[ -s "$SCRATCH/err" ] && fail "without a display the studio printed on stderr: $(cat "$SCRATCH/err")"

start_private_xvfb -extension GLX
status=0
"$studio" >"$SCRATCH/out" 2>"$SCRATCH/err" || status=$?
[ "$status" -eq 1 ] || fail "without GLX the studio exited $status, not 1"
[ "$(wc -l <"$SCRATCH/err")" -eq 1 ] || fail "without GLX stderr is not one line: $(cat "$SCRATCH/err")"
grep -q glfwCreateWindow "$SCRATCH/err" || fail "without GLX stderr does not name the failed call: $(cat "$SCRATCH/err")"
stop_private_xvfb

start_private_xvfb
start_studio "$studio" "$artifacts/studio-window.log"
win=$(wait_for_window "TaVi Studio" 60)
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" -eq 1400 ] && [ "$HEIGHT" -eq 800 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1400x800"
wait_for_first_frame "$win" 60
capture "$win" "$artifacts/studio-window.png"

"$request_close" "$win"
wait_for_exit 10
[ "$EXIT_STATUS" -eq 0 ] || fail "after the close request the studio exited $EXIT_STATUS, not 0"
echo "studio window: opened 1400x800, closed with status 0; no display: status 1, silent; no GLX: status 1, one line"
