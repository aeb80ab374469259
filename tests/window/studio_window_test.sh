#!/usr/bin/env bash
# The studio's window: without a display it exits 1 with one line on stderr
# that says so; on a display without OpenGL it exits 1 with one line on stderr;
# under a full display it opens "TaVi Studio" at 1400x800 from its run
# directory, centered, or as large as a smaller screen, and ends with status 0
# when asked to close the way a window manager asks.
# Usage: studio_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 artifacts=$4
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
cd "$run_dir"

# no_display_line DISPLAY_VALUE: runs the studio where no display answers
# (DISPLAY unset when the value is empty) and prints its one line of stderr.
no_display_line() {
  local status=0
  if [ -n "$1" ]; then
    env -u WAYLAND_DISPLAY DISPLAY="$1" "$studio" >"$SCRATCH/out" 2>"$SCRATCH/err" || status=$?
  else
    env -u DISPLAY -u WAYLAND_DISPLAY "$studio" >"$SCRATCH/out" 2>"$SCRATCH/err" || status=$?
  fi
  [ "$status" -eq 1 ] || fail "without a display (DISPLAY=\"$1\") the studio exited $status, not 1"
  [ -s "$SCRATCH/out" ] && fail "without a display the studio printed on stdout: $(cat "$SCRATCH/out")"
  [ "$(wc -l <"$SCRATCH/err")" -eq 1 ] || fail "without a display stderr is not one line: $(cat "$SCRATCH/err")"
  cat "$SCRATCH/err"
}
line=$(no_display_line "")
grep -q "нет дисплея" <<<"$line" && grep -q "DISPLAY не задана" <<<"$line" ||
  fail "with DISPLAY unset the line does not say so: $line"
# A display number no server has.
line=$(no_display_line ":65000")
grep -q "нет дисплея" <<<"$line" && grep -qF "DISPLAY=:65000" <<<"$line" ||
  fail "with a display that does not answer the line does not name it: $line"
grep -q "не задана" <<<"$line" && fail "with DISPLAY set the line says it is unset: $line"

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
wait_for_first_frame "$win" 60
eval "$(xdotool getwindowgeometry --shell "$win")"
# Without a window manager the work area is the whole 1600x1000 screen.
[ "$WIDTH" -eq 1400 ] && [ "$HEIGHT" -eq 800 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1400x800"
[ "$X" -eq 100 ] && [ "$Y" -eq 100 ] || fail "window is at $X,$Y, not centered at 100,100"
capture "$win" "$artifacts/studio-window.png"

"$request_close" "$win"
wait_for_exit 10
[ "$EXIT_STATUS" -eq 0 ] || fail "after the close request the studio exited $EXIT_STATUS, not 0"
stop_private_xvfb

# A laptop's screen: the window takes all of it. A config folder of its own,
# so that this is a first start too.
export XDG_CONFIG_HOME="$SCRATCH/config-small-screen"
XVFB_SCREEN=1366x768 start_private_xvfb
start_studio "$studio" "$artifacts/studio-window-1366.log"
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" -eq 1366 ] && [ "$HEIGHT" -eq 768 ] && [ "$X" -eq 0 ] && [ "$Y" -eq 0 ] ||
  fail "on a 1366x768 screen the window is ${WIDTH}x${HEIGHT} at $X,$Y"
capture "$win" "$artifacts/studio-window-1366.png"
"$request_close" "$win"
wait_for_exit 10
[ "$EXIT_STATUS" -eq 0 ] || fail "after the close request the studio exited $EXIT_STATUS, not 0"
echo "studio window: opened 1400x800 centered, 1366x768 on a laptop's screen, closed with status 0;" \
  "no display: status 1, one line; no GLX: status 1, one line"
