#!/usr/bin/env bash
# The chat's keys in the real window, where a letter typed right after Return
# reaches the studio in the same burst of events: each such letter begins the
# next message, none is lost or sent with the message before it; and
# "Отправить" sends the line as Enter does.
# Usage: chat_keys_window_test.sh STUDIO REQUEST_CLOSE RUN_DIR DATASET ARTIFACT_DIR
set -euo pipefail
studio=$1 request_close=$2 run_dir=$3 dataset=$4 artifacts=$5
source "$(dirname "$0")/window_session.sh"
mkdir -p "$artifacts"
enter_work_folder "$run_dir" "$dataset" 3
start_private_xvfb
open_studio_logging "$artifacts/chat-keys-window.log" "$artifacts/chat-keys-window.log"

click_at "$WIN" "${TAB_CHAT[@]}"
sleep 1.2
type_into_chat "$WIN" "a"
# Return and the next letter in one go, the way a quick typist's keys come:
# each sends the line and begins the next one, while the studio is answering.
for letter in b c d e f g h i; do
  xdotool key --delay 0 Return "$letter"
  sleep 0.7
done
sleep 1
click_at "$WIN" "${SEND_BUTTON[@]}"
sleep 1
messages=$(transcript_text "$WIN" | sed -n 's/^\[USER\]: //p' | tr '\n' ' ')
capture "$WIN" "$artifacts/chat-keys.png"
[ "$messages" = "a b c d e f g h i " ] ||
  fail "the messages sent are \"$messages\", not \"a b c d e f g h i \" (see chat-keys.png)"

close_studio
echo "chat keys window: each letter typed right after Return began the next message; Отправить sent the last"
