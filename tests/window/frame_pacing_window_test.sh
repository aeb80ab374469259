#!/usr/bin/env bash
# The frame loop's pace in the real window: left alone, the studio uses under
# 5% of one core (all its threads, the software rasteriser's included); during
# a run the progress figures on screen still move several times a second.
# DATASET must take a run longer than the captures: the sample ends its ten
# epochs in about two seconds, and a finished run's figures stand still.
# Usage: frame_pacing_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"

IDLE_SECONDS=10
IDLE_CPU_PERCENT_LIMIT=5
# Captures of the progress figures 0.2 s apart during a run; a loop that kept
# its idle pace of one frame a second would show at most one change in five.
RUN_CAPTURES=20
RUN_CHANGES_NEEDED=8

# cpu_ticks PID: user plus system time of all the process's threads, in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

enter_work_folder "$run_dir" "$dataset"

start_private_xvfb
start_studio "$studio" "$artifacts/frame-pacing-window.log"
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60
# The mouse rests outside the window, so no event reaches it while it idles.
xdotool mousemove 1590 990
sleep 2

before=$(cpu_ticks "$STUDIO_PID")
sleep "$IDLE_SECONDS"
after=$(cpu_ticks "$STUDIO_PID")
idle_percent=$(( (after - before) * 100 / (IDLE_SECONDS * $(getconf CLK_TCK)) ))
[ "$idle_percent" -lt "$IDLE_CPU_PERCENT_LIMIT" ] ||
  fail "the idle studio used ${idle_percent}% of one core over ${IDLE_SECONDS} s (limit ${IDLE_CPU_PERCENT_LIMIT}%)"

click_at "$win" "${TAB_TRAINING[@]}"
capture "$win" "$SCRATCH/editor-empty.png" "$EDITOR_AREA"
click_at "$win" "${LOAD_BUTTON[@]}"
wait_for_change "$win" "$EDITOR_AREA" "$SCRATCH/editor-empty.png" "$SCRATCH/editor-loaded.png" 10
capture "$win" "$SCRATCH/status-before.png" "$STATUS_AREA"
click_at "$win" "${START_BUTTON[@]}"
# Away from the buttons again: from here on only the run moves the figures.
xdotool mousemove 1590 990
wait_for_change "$win" "$STATUS_AREA" "$SCRATCH/status-before.png" "$SCRATCH/status-0.png" 60

changes=0
for i in $(seq "$RUN_CAPTURES"); do
  sleep 0.2
  capture "$win" "$SCRATCH/status-$i.png" "$STATUS_AREA"
  cmp -s "$SCRATCH/status-$((i - 1)).png" "$SCRATCH/status-$i.png" || changes=$((changes + 1))
done
cp "$SCRATCH/status-$RUN_CAPTURES.png" "$artifacts/frame-pacing-run.png"
[ "$changes" -ge "$RUN_CHANGES_NEEDED" ] ||
  fail "during a run the progress changed in $changes of $RUN_CAPTURES captures 0.2 s apart, not $RUN_CHANGES_NEEDED (see frame-pacing-run.png)"

# The stopped run leaves the model unsaved, so the close asks first; without saving it ends as before.
click_at "$win" "${STOP_BUTTON[@]}"
close_answering "$win" QUESTION_DISCARD
echo "frame pacing: idle ${idle_percent}% of one core over ${IDLE_SECONDS} s; during a run the progress changed in $changes of $RUN_CAPTURES captures"
