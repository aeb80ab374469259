#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/chat/chat_transcript.hpp"
#include "studio/training/training_run.hpp"

#include <imgui.h>

#include <cstddef>
#include <string>

// The colour of the confidence of a reply the network is not sure of.
inline const ImVec4 UNSURE_REPLY_COLOUR(1.0f, 0.6f, 0.2f, 1.0f);

// The "Чат" tab: the transcript, the input line and the speed of the last reply.
// Given the training run, it draws the teach controls between the transcript
// and the input line, which keeps its place at the bottom.
void drawChatTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun* run = nullptr);

// The tab's parts, in the order drawChatTab draws them.
// The transcript pane, of which only the entries in view are drawn;
// withTeachControls leaves room under it for the teach controls.
void drawTranscript(bool withTeachControls = false);
// One exchange of the transcript: everything an entry shows is drawn here, at
// the cursor; the layout learns its height from what it drew.
void drawChatEntry(const ChatEntry& entry);
// The input line; Enter sends the line and answers it within this frame, and
// the line keeps the keyboard focus for the next message. Beside it,
// "В датасет".
void drawMessageLine(const Tokenizer& tok, const Embedder& emb, ModelRecord& model);
// The speed of the last reply and, once there is one, its confidence.
void drawSpeedLine(const ModelRecord& model);
// On the speed line: "В буфер" copies the transcript, "Очистить" empties it.
void drawTranscriptButtons();
