#!/usr/bin/env bash
# A model file across a restart of the real window: a short run on the first
# dialogues of the sample dataset, "Сохранить модель" (refused while the run
# goes on, so the file appears once it is over), a chat reply; then a fresh
# studio answers otherwise, and one that clicks "Загрузить модель" first gives
# the saved network's reply again, pixel for pixel.
# Usage: model_file_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
start_private_xvfb

# open_studio NAME: the studio started in the work folder and its first frame; sets WIN.
open_studio() {
  open_studio_logging "$artifacts/model-file-$1.log" "$artifacts/model-file-$1.log"
}

open_studio trained
click_at "$WIN" "${TAB_TRAINING[@]}"
click_at "$WIN" "${LOAD_BUTTON[@]}"
click_at "$WIN" "${START_BUTTON[@]}"
for _ in $(seq 120); do
  [ -f model.bin ] && break
  click_at "$WIN" "${SAVE_MODEL_BUTTON[@]}"
  sleep 1
done
[ -f model.bin ] || fail "no model.bin two minutes after the run started"
capture "$WIN" "$artifacts/model-file-saved.png"
chat_reply "$artifacts/model-file-reply-saved.png"
saved_reply=$(transcript_text "$WIN")
close_studio

# Without the settings and the transcript the first studio kept, a start is a first start again.
rm -f "$SETTINGS_FILE" "$TRANSCRIPT_FILE"
open_studio fresh
chat_reply "$artifacts/model-file-reply-fresh.png"
fresh_reply=$(transcript_text "$WIN")
close_studio
[ "$saved_reply" != "$fresh_reply" ] ||
  fail "a fresh studio answers as the trained one did: the reply shows nothing about the model"

rm -f "$SETTINGS_FILE" "$TRANSCRIPT_FILE"
open_studio loaded
click_at "$WIN" "${TAB_TRAINING[@]}"
click_at "$WIN" "${LOAD_MODEL_BUTTON[@]}"
sleep 1
capture "$WIN" "$artifacts/model-file-loaded.png"
chat_reply "$artifacts/model-file-reply-loaded.png"
loaded_reply=$(transcript_text "$WIN")
close_studio
# Compared as text, which the model decides: a few pixels of two equal
# transcripts were seen to differ.
[ -n "$saved_reply" ] && [ "$saved_reply" = "$loaded_reply" ] ||
  fail "after loading model.bin the reply differs from the saved network's: \"$saved_reply\" / \"$loaded_reply\""
echo "model file window: saved after a run, a fresh studio answers otherwise, the loaded one as saved"
