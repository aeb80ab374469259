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
CHAT_INPUT=(150 701)
SAVE_DATASET_BUTTON=(162 84)
DATASET_CHOOSER_BUTTON=(367 56)
SEND_BUTTON=(413 701)
TO_DATASET_BUTTON=(514 701)
COPY_TRANSCRIPT_BUTTON=(427 748)
# The answer field and "Научить", shown above the first-start note while the
# network has not learned anything yet.
ANSWER_FIELD=(150 651)
TEACH_BUTTON=(521 651)
# The answers of the question about unsaved work.
QUESTION_SAVE=(540 460)
QUESTION_DISCARD=(700 460)
QUESTION_CANCEL=(858 460)
# Only the part right of the left pane, whose figures move during a run.
QUESTION_AREA=370x130+570+340
# Areas as WxH+X+Y.
EDITOR_AREA=800x740+578+32
STATUS_AREA=550x190+10+198
TRANSCRIPT_AREA=538x580+20+48
CHAT_INPUT_AREA=330x24+20+689
# The training tab's figures: the progress bar down to the end of the loss plots, and the "ETA" line.
FIGURES_AREA=545x350+14+226
ETA_AREA=300x20+14+274

XVFB_PID=
STUDIO_PID=
SCRATCH=$(mktemp -d)
# The studio keeps its last session under the config folder: each test has
# one of its own, so a developer's settings never reach a test nor get written over.
export XDG_CONFIG_HOME="$SCRATCH/config"
SETTINGS_FILE="$XDG_CONFIG_HOME/tavi-studio/settings.ini"
TRANSCRIPT_FILE="$XDG_CONFIG_HOME/tavi-studio/transcript.bin"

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
# and writes it to fd 3. Its screen is 1600x1000, or XVFB_SCREEN (WxH) when set.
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
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1600x1000}x24" -nolisten tcp "$@" 3>"$number_file" >"$SCRATCH/xvfb.log" 2>&1 &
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

# wait_for_window TITLE SECONDS: prints the id of the window whose title ends
# in TITLE (the studio's names its files first).
wait_for_window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "$1\$" 2>/dev/null | head -n1) || true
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

# type_into_chat WINDOW TEXT: clicks the chat's empty input line and types
# TEXT, again if xdotool lost it, until the line shows something.
type_into_chat() {
  capture "$1" "$SCRATCH/input-empty.png" "$CHAT_INPUT_AREA"
  for _ in 1 2 3; do
    click_at "$1" "${CHAT_INPUT[@]}"
    xdotool type --delay 50 "$2"
    area_changes "$1" "$CHAT_INPUT_AREA" "$SCRATCH/input-empty.png" "$SCRATCH/input-typed.png" 5 && return 0
  done
  fail "the chat input shows no typed text"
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

# window_title WINDOW: the title as the window manager sees it.
window_title() {
  xdotool getwindowname "$1"
}

# wait_for_title WINDOW PATTERN SECONDS: waits until the title matches the
# extended regular expression PATTERN.
wait_for_title() {
  for _ in $(seq $(($3 * 10))); do
    window_title "$1" | grep -Eq "$2" && return 0
    sleep 0.1
  done
  fail "the title is \"$(window_title "$1")\", not matching /$2/ after $3 s"
}

# paste_into WINDOW X Y TEXT: clicks the field at X,Y and pastes TEXT into it
# through the clipboard: unlike typing, no letter of a Cyrillic text is lost.
paste_into() {
  printf '%s' "$4" | xclip -selection clipboard &
  sleep 0.3
  click_at "$1" "$2" "$3"
  xdotool keydown ctrl
  press_key v
  xdotool keyup ctrl
  sleep 0.3
}

# transcript_text WINDOW: "В буфер", then the clipboard's text.
transcript_text() {
  click_at "$1" "${COPY_TRANSCRIPT_BUTTON[@]}"
  xclip -selection clipboard -o
}

# answer_question WINDOW ANSWER: waits for the question about unsaved work
# (the QUESTION_AREA was captured into $SCRATCH/no-question.png before it was
# asked) and clicks one of the QUESTION_* points.
answer_question() {
  wait_for_change "$1" "$QUESTION_AREA" "$SCRATCH/no-question.png" "$SCRATCH/question.png" 10
  local -n point=$2
  click_at "$1" "${point[@]}"
}

# note_no_question WINDOW: the area where the question will appear, before it is asked.
note_no_question() {
  capture "$1" "$SCRATCH/no-question.png" "$QUESTION_AREA"
}

# close_answering WINDOW ANSWER: a close request, the question answered, and
# the studio's end with status 0.
close_answering() {
  note_no_question "$1"
  "$request_close" "$1"
  answer_question "$1" "$2"
  wait_for_exit 15
  [ "$EXIT_STATUS" -eq 0 ] || fail "after the close question the studio exited $EXIT_STATUS, not 0"
}

# open_studio_logging OUT ERR: starts $studio in the current folder with its
# stdout in OUT and its stderr in ERR (the same file is fine) and waits for its
# first frame; sets WIN.
open_studio_logging() {
  if [ "$1" = "$2" ]; then "$studio" >"$1" 2>&1 & else "$studio" >"$1" 2>"$2" & fi
  STUDIO_PID=$!
  WIN=$(wait_for_window "TaVi Studio" 60)
  wait_for_first_frame "$WIN" 60
}

# close_studio: a close request to WIN that asks nothing, and an end with status 0.
close_studio() {
  "$request_close" "$WIN"
  wait_for_exit 15
  [ "$EXIT_STATUS" -eq 0 ] || fail "the studio exited $EXIT_STATUS after a close request, not 0"
}

# chat_reply FILE: sends a message to WIN and captures the transcript once the reply is in.
chat_reply() {
  # Latin letters: xdotool can drop a Cyrillic one now and then, and the
  # replies are only comparable for the same message.
  send_chat_message "$WIN" "hello, world!" "$SCRATCH/transcript-partial.png"
  sleep 1
  capture "$WIN" "$1" "$TRANSCRIPT_AREA"
}

# press_key_quickly WINDOW KEY: the press and the release in one go, as
# synthetic input sends them. A mouse move just before keeps the studio
# drawing, so both reach it while a frame is drawn, and come in one frame.
press_key_quickly() {
  xdotool mousemove --window "$1" 300 700 mousemove --window "$1" 301 700 key --delay 0 "$2"
}
