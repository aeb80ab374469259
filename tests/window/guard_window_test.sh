#!/usr/bin/env bash
# Unsaved work in the real window: the title marks the edited dataset and the
# trained model; "Загрузить" over edited text, "Загрузить модель" and "Новая
# модель" over a trained model and a close each ask first, and each answer
# does what it says: cancel keeps the work, discard throws it away, save writes
# it (during a run: once the run has stopped) and goes on, but never into the
# file about to be loaded.
# Usage: guard_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
# A short run; the last session's dataset.txt is loaded at start.
mkdir -p "$(dirname "$SETTINGS_FILE")"
printf 'epochs=1\n' >"$SETTINGS_FILE"
EDITOR_POINT=(900 400)
start_private_xvfb

open_studio() {
  start_studio "$studio" "$artifacts/guard-window-$1.log"
  win=$(wait_for_window "TaVi Studio" 60)
  wait_for_first_frame "$win" 60
  wait_for_title "$win" '^dataset\.txt · новая модель — TaVi Studio$' 10
  click_at "$win" "${TAB_TRAINING[@]}"
}

# edit_editor TEXT: types a line at the end of the editor's text.
edit_editor() {
  click_at "$win" "${EDITOR_POINT[@]}"
  xdotool key ctrl+End
  xdotool type --delay 50 "$1"
  wait_for_title "$win" '^\*dataset\.txt' 10
}

# click_asking POINT ANSWER: a click that must ask, then the answer.
click_asking() {
  local -n at=$1
  note_no_question "$win"
  click_at "$win" "${at[@]}"
  answer_question "$win" "$2"
  sleep 0.5
}

open_studio edits
edit_editor "kept"
click_asking LOAD_BUTTON QUESTION_CANCEL
wait_for_title "$win" '^\*dataset\.txt' 5
click_asking LOAD_BUTTON QUESTION_DISCARD
wait_for_title "$win" '^dataset\.txt' 5

click_at "$win" "${START_BUTTON[@]}"
wait_for_title "$win" '\*новая модель' 10
# During the run the model buttons are refused without a question; once it is
# over "Новая модель" asks.
for _ in $(seq 60); do
  note_no_question "$win"
  click_at "$win" "${NEW_MODEL_BUTTON[@]}"
  area_changes "$win" "$QUESTION_AREA" "$SCRATCH/no-question.png" "$SCRATCH/question.png" 2 && break
done
capture "$win" "$artifacts/guard-new-model-question.png"
click_at "$win" "${QUESTION_CANCEL[@]}"
wait_for_title "$win" '\*новая модель' 5
[ ! -e model.bin ] || fail "model.bin exists before anything saved it"
# Before "Загрузить модель" the question offers no save into the file it loads.
click_asking LOAD_MODEL_BUTTON QUESTION_SAVE
[ ! -e model.bin ] || fail "\"Сохранить\" before \"Загрузить модель\" wrote the file being loaded"
click_at "$win" "${QUESTION_CANCEL[@]}"
sleep 0.5
# Before "Новая модель" it saves into the new file the field names.
click_asking NEW_MODEL_BUTTON QUESTION_SAVE
wait_for_title "$win" ' новая модель — ' 10
[ -s model.bin ] || fail "\"Сохранить\" before \"Новая модель\" wrote no model.bin"

edit_editor "saved on close"
close_answering "$win" QUESTION_SAVE
grep -q "saved on close" dataset.txt || fail "\"Сохранить\" on close did not write the editor: $(cat dataset.txt)"

# A close during a run: "Сохранить" stops the run and saves what it learned.
printf 'epochs=500\n' >"$SETTINGS_FILE"
rm -f model.bin
open_studio run
click_at "$win" "${START_BUTTON[@]}"
wait_for_title "$win" '\*новая модель' 10
note_no_question "$win"
"$request_close" "$win"
answer_question "$win" QUESTION_SAVE
wait_for_exit 60
[ "$EXIT_STATUS" -eq 0 ] || fail "after saving during a run the studio exited $EXIT_STATUS, not 0"
[ -s model.bin ] || fail "\"Сохранить\" on a close during a run wrote no model.bin"
echo "guard window: title marks, load/load model/new model/close ask; cancel keeps, discard drops, save writes"
