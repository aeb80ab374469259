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
// and the input line. The transcript takes the height the rows under it leave
// (a few lines at least), so the input line stays at the bottom of the tab.
void drawChatTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun* run = nullptr);

// The tab's parts, in the order drawChatTab draws them.
// The height drawChatTab gives the transcript from the cursor: what the rows
// under it leave of the room there.
float transcriptHeight(bool withTeachControls);
// The transcript pane, `height` pixels high, of which only the entries in view are drawn.
void drawTranscript(float height);
// One exchange of the transcript: everything an entry shows is drawn here, at
// the cursor; the layout learns its height from what it drew.
void drawChatEntry(const ChatEntry& entry);
// The input line; Enter or "Отправить" beside it sends the line and answers it
// within this frame, and the line keeps the keyboard focus for the next
// message. Then "В датасет".
void drawMessageLine(const Tokenizer& tok, const Embedder& emb, ModelRecord& model);
// The speed of the last reply and, once there is one, its confidence; then the
// transcript's buttons, on the same line when the figures leave room for them.
void drawSpeedLine(const ModelRecord& model);
// "В буфер" copies the transcript, "Очистить" empties it: at the right end of
// the speed line, or of a line of their own.
void drawTranscriptButtons(bool besideSpeed);
