#!/usr/bin/env bash
# The last session across a restart of the real window: a studio with no
# settings starts empty; after a run, a saved model and a close, the next one
# comes back with the dataset in the editor, the model loaded (its reply is
# the saved network's, word for word), the chat's transcript and the window
# where it was moved and as large as it was made; a damaged settings file is ignored with
# one line on stderr and gives a first start again.
# Usage: session_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
start_private_xvfb

# open_studio NAME: sets WIN; the studio's stderr goes to $SCRATCH/NAME.err.
open_studio() {
  open_studio_logging "$artifacts/session-window-$1.log" "$SCRATCH/$1.err"
}

[ ! -e "$SETTINGS_FILE" ] || fail "a settings file before the first start"
open_studio first
click_at "$WIN" "${TAB_TRAINING[@]}"
sleep 1.2
capture "$WIN" "$SCRATCH/editor-empty.png" "$EDITOR_AREA"
click_at "$WIN" "${LOAD_BUTTON[@]}"
click_at "$WIN" "${START_BUTTON[@]}"
for _ in $(seq 120); do
  [ -f model.bin ] && break
  click_at "$WIN" "${SAVE_MODEL_BUTTON[@]}"
  sleep 1
done
[ -f model.bin ] || fail "no model.bin two minutes after the run started"
wait_for_title "$WIN" '^dataset\.txt · model\.bin — TaVi Studio$' 10
chat_reply "$artifacts/session-reply-saved.png"
saved_reply=$(transcript_text "$WIN")
# Moved and resized as a user would; the next start opens it there again.
xdotool windowsize "$WIN" 1000 600 windowmove "$WIN" 50 40
sleep 1
close_studio
# Absolute paths, so that a start from another folder finds the files too.
grep -qxF "dataset=$(pwd -P)/dataset.txt" "$SETTINGS_FILE" && grep -qxF "model=$(pwd -P)/model.bin" "$SETTINGS_FILE" ||
  fail "the settings do not name the files: $(cat "$SETTINGS_FILE")"

open_studio restored
eval "$(xdotool getwindowgeometry --shell "$WIN")"
[ "$WIDTH" -eq 1000 ] && [ "$HEIGHT" -eq 600 ] && [ "$X" -eq 50 ] && [ "$Y" -eq 40 ] ||
  fail "after a restart the window is ${WIDTH}x${HEIGHT} at $X,$Y, not 1000x600 at 50,40"
grep -qx "window=50 40 1000 600" "$SETTINGS_FILE" || fail "the settings do not keep the window: $(cat "$SETTINGS_FILE")"
xdotool windowsize "$WIN" 1400 800 windowmove "$WIN" 0 0
sleep 1
click_at "$WIN" "${TAB_TRAINING[@]}"
sleep 1.2
capture "$WIN" "$artifacts/session-restored.png"
capture "$WIN" "$SCRATCH/editor-restored.png" "$EDITOR_AREA"
cmp -s "$SCRATCH/editor-empty.png" "$SCRATCH/editor-restored.png" && fail "after a restart the editor is empty"
# Nothing unsaved: the restored dataset and model are the files' own.
wait_for_title "$WIN" '^dataset\.txt · model\.bin — TaVi Studio$' 10
click_at "$WIN" "${TAB_CHAT[@]}"
sleep 1.2
restored_transcript=$(transcript_text "$WIN")
chat_reply "$artifacts/session-reply-restored.png"
restored_reply=$(transcript_text "$WIN")
close_studio
[ -f "$TRANSCRIPT_FILE" ] || fail "no transcript file after a close"
# The last session's exchange, then the line that names the model file loaded.
[[ "$restored_transcript" == "$saved_reply"$'\n'* ]] ||
  fail "after a restart the transcript is \"$restored_transcript\", not the last session's \"$saved_reply\""
# Compared as text, which the model decides: a few pixels of two equal
# transcripts were seen to differ. The same message after the transcript that
# came back: the same exchange once more.
[ -n "$saved_reply" ] && [ "$restored_reply" = "$restored_transcript"$'\n'"$saved_reply" ] ||
  fail "after a restart the reply differs from the saved network's: \"$saved_reply\" / \"$restored_reply\""

printf 'dataset=dataset.txt\nthis line is damaged\n' >"$SETTINGS_FILE"
open_studio damaged
click_at "$WIN" "${TAB_TRAINING[@]}"
sleep 1.2
capture "$WIN" "$SCRATCH/editor-damaged.png" "$EDITOR_AREA"
close_studio
[ "$(wc -l <"$SCRATCH/damaged.err")" -eq 1 ] && grep -q 'settings ignored' "$SCRATCH/damaged.err" ||
  fail "a damaged settings file is not one line on stderr: $(cat "$SCRATCH/damaged.err")"
cmp -s "$SCRATCH/editor-empty.png" "$SCRATCH/editor-damaged.png" ||
  fail "with a damaged settings file the editor is not empty as at a first start"
echo "session window: first start empty; dataset and model back after a restart; damaged settings ignored"
