#!/usr/bin/env bash
# The teaching loop in the real window: a message, "В датасет", an answer typed
# under the reply and one click on "Научить" put the dialogue into the editor,
# run a training on it and, when the run is over, ask the message again: the
# chat then answers with what it was taught.
# Usage: teach_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
# The transcript without the rows under it, which change when the run starts.
TRANSCRIPT_ONLY=538x570+20+48

MESSAGE="Что делаешь?"
ANSWER="Сижу, жду!"
# Enough epochs for the four dialogues to be learned; the settings of the last
# session bring them, and the dataset, back at start.
mkdir -p "$(dirname "$SETTINGS_FILE")"
printf 'dataset=dataset.txt\nmodel=model.bin\nepochs=60\nlr=0.05\n' >"$SETTINGS_FILE"

start_private_xvfb
start_studio "$studio" "$artifacts/teach-window.log"
win=$(wait_for_window "TaVi Studio" 60)
wait_for_first_frame "$win" 60

click_at "$win" "${TAB_CHAT[@]}"
sleep 1.2
capture "$win" "$SCRATCH/transcript-empty.png" "$TRANSCRIPT_ONLY"
paste_into "$win" "${CHAT_INPUT[@]}" "$MESSAGE"
press_key Return
wait_for_change "$win" "$TRANSCRIPT_ONLY" "$SCRATCH/transcript-empty.png" "$SCRATCH/transcript-asked.png" 30
click_at "$win" "${TO_DATASET_BUTTON[@]}"
sleep 1
paste_into "$win" "${ANSWER_FIELD[@]}" "$ANSWER"
capture "$win" "$artifacts/teach-answer-typed.png"
capture "$win" "$SCRATCH/transcript-before-run.png" "$TRANSCRIPT_ONLY"
click_at "$win" "${TEACH_BUTTON[@]}"
# The run trains the model: unsaved from its start, and of no file yet.
wait_for_title "$win" '\*новая модель' 10
capture "$win" "$artifacts/teach-running.png"
# The transcript changes again only when the run is over and the message is asked again.
wait_for_change "$win" "$TRANSCRIPT_ONLY" "$SCRATCH/transcript-before-run.png" "$SCRATCH/transcript-after.png" 240
sleep 1
capture "$win" "$artifacts/teach-answered.png"

transcript=$(transcript_text "$win")
printf '%s\n' "$transcript" >"$artifacts/teach-transcript.txt"
asked=$(grep -cF "[USER]: $MESSAGE" <<<"$transcript" || true)
[ "$asked" -eq 2 ] || fail "the message is in the transcript $asked times, not twice: $transcript"
last_reply=$(grep -F "[AI]: " <<<"$transcript" | tail -n1)
# The taught answer leads the reply; the path the start-up timing picks (the
# host or a Vulkan device) rounds its sums its own way, and a short run then
# does not always end the reply right after it.
[[ "$last_reply" == "[AI]: $ANSWER"* ]] || fail "asked again, the chat answers \"$last_reply\", not \"[AI]: $ANSWER\""

# The editor holds the dialogue once, with the answer in place of the empty one "В датасет" left.
click_at "$win" "${TAB_TRAINING[@]}"
click_at "$win" "${SAVE_DATASET_BUTTON[@]}"
wait_for_title "$win" '^dataset\.txt' 10
dialogues=$(grep -cF "[USER]$MESSAGE[AI]" dataset.txt || true)
[ "$dialogues" -eq 1 ] || fail "dataset.txt holds the message's dialogue $dialogues times: $(cat dataset.txt)"
grep -qxF "[USER]$MESSAGE[AI]$ANSWER[EOS]" dataset.txt || fail "dataset.txt lacks the taught line: $(cat dataset.txt)"

close_answering "$win" QUESTION_DISCARD
echo "teach window: taught in one click, asked again after the run, answered \"$ANSWER\""
