#pragma once

#include "Korvel/core.hpp"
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
void drawChatTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun* run = nullptr);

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
void drawMessageLine(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);
// The speed of the last reply and, once there is one, its confidence; then the
// transcript's buttons, on the same line when the figures leave room for them.
void drawSpeedLine();
// "В буфер" copies the transcript, "Очистить" empties it: at the right end of
// the speed line, or of a line of their own.
void drawTranscriptButtons(bool besideSpeed);

// True when the text holds nothing but spaces, tabs and line breaks.
bool isBlankMessage(const char* text);

// Appends the message of the input line and its reply to the transcript, marks
// a reply the network is not sure of, stores the reply's speed and confidence
// and empties the input line.
void sendMessage(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);
// The same for a message given: the transcript, the reply's figures and the
// state "В датасет" starts from, the input line left as it is.
void answerMessage(const std::string& message, const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);

// "[USER]" + message + "[AI]" + reply + "[EOS]".
std::string dialogueLine(const std::string& message, const std::string& reply);
// Appends line to the zero-terminated text of an editor of `capacity` bytes, on
// a line of its own. False, leaving the editor as it was, when the text and
// its terminating zero would not fit.
bool appendLineToEditor(char* editor, size_t capacity, const std::string& line);
// "В датасет": the last message as a new dialogue line of the dataset editor,
// with its reply when the network was sure of it and an empty one otherwise,
// unless the editor holds that message's dialogue already; the status line
// says what came of it.
void addLastMessageToDataset();
