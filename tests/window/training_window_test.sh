#!/usr/bin/env bash
# A training run in the real window: with the sample dataset (three times over)
# as dataset.txt in its working directory, "Загрузить" fills the editor, "ПУСК"
# starts a run whose progress figures move, a chat message typed during the run
# is answered, and a close request during the run ends the studio with status 0.
# Usage: training_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"

# The sample dataset three times over: the run then lasts long enough (about
# 25 s on 15 CPUs) to be still going after a chat message that had to be typed
# again, which the last check needs.
cat "$dataset" "$dataset" "$dataset" >"$SCRATCH/dataset-three-times.txt"
enter_work_folder "$run_dir" "$SCRATCH/dataset-three-times.txt"

start_private_xvfb
start_studio "$studio" "$artifacts/training-window.log"
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60

click_at "$win" "${TAB_TRAINING[@]}"
capture "$win" "$SCRATCH/editor-empty.png" "$EDITOR_AREA"
click_at "$win" "${LOAD_BUTTON[@]}"
wait_for_change "$win" "$EDITOR_AREA" "$SCRATCH/editor-empty.png" "$SCRATCH/editor-loaded.png" 10
capture "$win" "$artifacts/training-loaded.png"

capture "$win" "$SCRATCH/status-before.png" "$STATUS_AREA"
click_at "$win" "${START_BUTTON[@]}"
wait_for_change "$win" "$STATUS_AREA" "$SCRATCH/status-before.png" "$artifacts/training-progress-1.png" 60
wait_for_change "$win" "$STATUS_AREA" "$artifacts/training-progress-1.png" "$artifacts/training-progress-2.png" 60

send_chat_message "$win" "привет" "$SCRATCH/transcript-after.png"
sleep 0.5
capture "$win" "$artifacts/chat-reply.png"

# Still training: the figures go on moving right up to the close request.
click_at "$win" "${TAB_TRAINING[@]}"
capture "$win" "$SCRATCH/status-after-chat.png" "$STATUS_AREA"
wait_for_change "$win" "$STATUS_AREA" "$SCRATCH/status-after-chat.png" "$artifacts/training-before-close.png" 60

# The run leaves the model unsaved, so the close asks first; without saving it ends as before.
close_answering "$win" QUESTION_DISCARD
echo "training window: loaded, progress moved, chat answered during the run, closed with status 0"
