#!/usr/bin/env bash
# The file chooser beside "Файл" in the real window, without a desktop chooser
# installed: the folder's list opens in the window, the arrow keys and Return
# walk into a subfolder and choose a file there, which is loaded at once: the
# title then names it, relative to the working directory.
# Usage: file_chooser_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
# In the list: Korvel/, sub/, dataset.txt; in sub/: deeper/, other.txt.
mkdir -p sub/deeper .hidden-folder
head -n 1 dataset.txt >sub/other.txt

start_private_xvfb
# No zenity on this PATH, whatever the machine has installed.
mkdir -p "$SCRATCH/empty-path"
PATH="$SCRATCH/empty-path" "$studio" >"$artifacts/file-chooser-window.log" 2>&1 &
STUDIO_PID=$!
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60

click_at "$win" "${TAB_TRAINING[@]}"
click_at "$win" "${DATASET_CHOOSER_BUTTON[@]}"
sleep 1
capture "$win" "$artifacts/file-chooser-list.png"
press_key Down
press_key Return
press_key Down
press_key Return
sleep 1
capture "$win" "$artifacts/file-chooser-chosen.png"
wait_for_title "$win" '^sub/other\.txt · новая модель — TaVi Studio$' 10

"$request_close" "$win"
wait_for_exit 15
[ "$EXIT_STATUS" -eq 0 ] || fail "the studio exited $EXIT_STATUS after a close request, not 0"
grep -qxF "dataset=$(pwd -P)/sub/other.txt" "$SETTINGS_FILE" || fail "the settings do not keep the chosen file: $(cat "$SETTINGS_FILE")"
echo "file chooser window: sub/other.txt chosen with the keyboard in the window's own list and loaded"
