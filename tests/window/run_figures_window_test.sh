#!/usr/bin/env bash
# The training tab's figures in the real window: after "СТОП" the time left
# reads 00:00:00 and the figures stand still; "Новая модель" brings back the
# figures of a studio that has run nothing; and a chat message sent with a
# Return whose press and release come together is answered.
# Usage: run_figures_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"

# Long enough that the run is still going when "СТОП" is clicked.
cat "$dataset" "$dataset" "$dataset" >"$SCRATCH/dataset-three-times.txt"
enter_work_folder "$run_dir" "$SCRATCH/dataset-three-times.txt"

start_private_xvfb
start_studio "$studio" "$artifacts/run-figures-window.log"
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60

# The figures before any run, with the mouse off them so no tooltip shows.
click_at "$win" "${TAB_TRAINING[@]}"
sleep 1.2
capture "$win" "$SCRATCH/figures-before.png" "$FIGURES_AREA"
capture "$win" "$SCRATCH/eta-before.png" "$ETA_AREA"

click_at "$win" "${LOAD_BUTTON[@]}"
click_at "$win" "${START_BUTTON[@]}"
wait_for_change "$win" "$FIGURES_AREA" "$SCRATCH/figures-before.png" "$SCRATCH/figures-running.png" 60
wait_for_change "$win" "$ETA_AREA" "$SCRATCH/eta-before.png" "$SCRATCH/eta-running.png" 60
click_at "$win" "${STOP_BUTTON[@]}"

# No time left is estimated once the run has stopped: the line reads as before any run.
stopped=1
area_becomes "$win" "$ETA_AREA" "$SCRATCH/eta-before.png" "$SCRATCH/eta-stopped.png" 10 || stopped=
capture "$win" "$artifacts/run-figures-stopped.png"
[ -n "$stopped" ] || fail "after СТОП the ETA line does not read 00:00:00 (see run-figures-stopped.png)"
sleep 1.5
capture "$win" "$SCRATCH/figures-stopped-1.png" "$FIGURES_AREA"
sleep 1.5
capture "$win" "$SCRATCH/figures-stopped-2.png" "$FIGURES_AREA"
cmp -s "$SCRATCH/figures-stopped-1.png" "$SCRATCH/figures-stopped-2.png" ||
  fail "the figures go on changing after СТОП"
cmp -s "$SCRATCH/figures-before.png" "$SCRATCH/figures-stopped-2.png" &&
  fail "the stopped run's figures are not on show"

# Another model: the last run's figures and curves go. The run left the model
# unsaved, so the click asks first.
note_no_question "$win"
click_at "$win" "${NEW_MODEL_BUTTON[@]}"
answer_question "$win" QUESTION_DISCARD
cleared=1
area_becomes "$win" "$FIGURES_AREA" "$SCRATCH/figures-before.png" "$SCRATCH/figures-new-model.png" 10 || cleared=
capture "$win" "$artifacts/run-figures-new-model.png"
[ -n "$cleared" ] || fail "after Новая модель the figures are not those before any run (see run-figures-new-model.png)"

# A quick Return: typed text first (typed again if xdotool lost it), then the
# press and release of Return in one go.
click_at "$win" "${TAB_CHAT[@]}"
sleep 1.2
capture "$win" "$SCRATCH/transcript-before.png" "$TRANSCRIPT_AREA"
type_into_chat "$win" "привет"
# Idle by then: the studio waits for input, and the press wakes it with the release already there.
sleep 1.5
press_key_quickly "$win" Return
wait_for_change "$win" "$TRANSCRIPT_AREA" "$SCRATCH/transcript-before.png" "$artifacts/run-figures-quick-return.png" 20

"$request_close" "$win"
wait_for_exit 15
[ "$EXIT_STATUS" -eq 0 ] || fail "the studio exited $EXIT_STATUS, not 0"
echo "run figures window: no ETA after СТОП, figures cleared by Новая модель, a quick Return answered"
