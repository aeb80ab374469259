# Sourced by the window tests: a private Xvfb for one test, the studio under
# it, and the mouse, keyboard and screenshot steps. Everything started here is
# stopped when the test's shell exits.

# xdotool types the Cyrillic test texts only under a UTF-8 locale, and a fresh
# machine may have no LANG at all; C.UTF-8 is always there in Debian's libc.
export LC_ALL=C.UTF-8

# Points in window coordinates, measured on the 1400x800 window with the
# 18 px interface font; the layout does not depend on anything else.
TAB_CHAT=(35 28)
TAB_TRAINING=(100 28)
LOAD_BUTTON=(60 84)
START_BUTTON=(287 176)
STOP_BUTTON=(287 212)
SAVE_MODEL_BUTTON=(96 618)
LOAD_MODEL_BUTTON=(262 618)
NEW_MODEL_BUTTON=(411 618)
CHAT_INPUT=(150 742)
# Areas as WxH+X+Y.
EDITOR_AREA=800x740+578+32
STATUS_AREA=550x190+10+198
TRANSCRIPT_AREA=538x670+20+48
CHAT_INPUT_AREA=500x24+20+730
# The training tab's figures: the progress bar down to the end of the loss plots, and the "ETA" line.
FIGURES_AREA=545x350+14+226
ETA_AREA=300x20+14+274

XVFB_PID=
STUDIO_PID=
SCRATCH=$(mktemp -d)

stop_private_xvfb() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
}

stop_session() {
  if [ -n "$STUDIO_PID" ]; then kill "$STUDIO_PID" 2>/dev/null || true; fi
  stop_private_xvfb
  rm -rf "$SCRATCH"
}
trap stop_session EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_private_xvfb [XVFB_ARGS...]: Xvfb picks a free display number itself
# and writes it to fd 3.
# enter_work_folder RUN_DIR DATASET [LINES]: a working directory of the test's
# own with the kernel file and the dataset (its first LINES lines, when given)
# as dataset.txt, and cd into it.
enter_work_folder() {
  local work="$SCRATCH/work"
  mkdir -p "$work/Korvel"
  cp "$1/Korvel/shader.comp.spv" "$work/Korvel/"
  if [ -n "${3:-}" ]; then head -n "$3" "$2" >"$work/dataset.txt"; else cp "$2" "$work/dataset.txt"; fi
  cd "$work"
}

start_private_xvfb() {
  local number_file="$SCRATCH/display"
  rm -f "$number_file"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp "$@" 3>"$number_file" >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    grep -q '^[0-9]' "$number_file" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^[0-9]' "$number_file" || fail "Xvfb reported no display number: $(cat "$SCRATCH/xvfb.log")"
  export DISPLAY=":$(head -n1 "$number_file")"
  # The number comes once the server listens; wait until it answers too.
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb on $DISPLAY does not answer: $(cat "$SCRATCH/xvfb.log")"
}

# start_studio STUDIO LOG: starts it in the current directory.
start_studio() {
  "$1" >"$2" 2>&1 &
  STUDIO_PID=$!
}

# wait_for_window TITLE SECONDS: prints the id of the window with exactly that title.
wait_for_window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$STUDIO_PID" 2>/dev/null || fail "the studio ended before its window appeared"
    sleep 0.1
  done
  fail "no window titled '$1' after $2 s"
}

# wait_for_exit SECONDS: waits for the studio to end; its exit status goes to
# EXIT_STATUS (a variable: wait only works on a child of this very shell).
wait_for_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$STUDIO_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$STUDIO_PID" 2>/dev/null && fail "the studio still runs $1 s after the close request"
  EXIT_STATUS=0
  wait "$STUDIO_PID" || EXIT_STATUS=$?
  STUDIO_PID=
}

# capture WINDOW FILE [WxH+X+Y]: a screenshot of the window or of an area of it.
capture() {
  if [ $# -ge 3 ]; then
    import -window "$1" -crop "$3" +repage "$2"
  else
    import -window "$1" "$2"
  fi
}

# area_changes WINDOW AREA BEFORE AFTER SECONDS: captures AREA into AFTER until
# it differs from the image BEFORE; false when it did not within SECONDS.
area_changes() {
  for _ in $(seq $(($5 * 2))); do
    if capture "$1" "$4" "$2" 2>/dev/null; then
      cmp -s "$3" "$4" || return 0
    fi
    sleep 0.5
  done
  return 1
}

# area_becomes WINDOW AREA EXPECTED AFTER SECONDS: captures AREA into AFTER
# until it is the image EXPECTED; false when it was not within SECONDS.
area_becomes() {
  for _ in $(seq $(($5 * 2))); do
    if capture "$1" "$4" "$2" 2>/dev/null; then
      cmp -s "$3" "$4" && return 0
    fi
    sleep 0.5
  done
  return 1
}

# wait_for_change WINDOW AREA BEFORE AFTER SECONDS: area_changes, or the test fails.
wait_for_change() {
  area_changes "$@" || fail "area $2 did not change within $5 s (last capture: $4)"
}

# send_chat_message WINDOW TEXT AFTER: opens the chat tab, types TEXT into its
# input and presses Return until the transcript changes (captured into AFTER).
# The first capture waits out the studio's idle redraw (at least once a
# second), so that it shows the tab as it stays, not a frame on the way there.
# On a busy machine xdotool can lose every key of a text, and a blank message is
# not sent: after 5 s without a change (a reply takes well under a second, also
# during a run) it types the text again, three times in all, then waits up to
# 120 s for the reply. The wait is short so that a training run started before
# is still going after a retry.
send_chat_message() {
  local attempt before="$SCRATCH/transcript-before.png"
  click_at "$1" "${TAB_CHAT[@]}"
  sleep 1.2
  capture "$1" "$before" "$TRANSCRIPT_AREA"
  for attempt in 1 2 3; do
    click_at "$1" "${CHAT_INPUT[@]}"
    xdotool type --delay 50 "$2"
    press_key Return
    [ "$attempt" -eq 3 ] && break
    area_changes "$1" "$TRANSCRIPT_AREA" "$before" "$3" 5 && return 0
    echo "send_chat_message: no change 5 s after typing \"$2\" (attempt $attempt), typing it again" >&2
  done
  wait_for_change "$1" "$TRANSCRIPT_AREA" "$before" "$3" 120
}

# wait_for_first_frame WINDOW SECONDS: the window is black until the studio
# has built its network and drawn a frame.
wait_for_first_frame() {
  for _ in $(seq $(($2 * 2))); do
    # Right after it appears the window may not be mapped yet, and import fails.
    if capture "$1" "$SCRATCH/frame.png" 2>/dev/null; then
      [ "$(identify -format %k "$SCRATCH/frame.png")" -gt 16 ] && return 0
    fi
    sleep 0.5
  done
  fail "the window shows no drawn frame after $2 s"
}

# Dear ImGui 1.86's GLFW backend keeps only the state of keys and buttons, so a
# press and release within one frame would be lost: each is held for a few frames.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

press_key() {
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1"
  sleep 0.3
}

# press_key_quickly WINDOW KEY: the press and the release in one go, as
# synthetic input sends them. A mouse move just before keeps the studio
# drawing, so both reach it while a frame is drawn, and come in one frame.
press_key_quickly() {
  xdotool mousemove --window "$1" 300 700 mousemove --window "$1" 301 700 key --delay 0 "$2"
}
