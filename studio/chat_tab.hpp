#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

// The "Чат" tab: the transcript, the input line and the speed of the last reply.
void drawChatTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);

// The tab's parts, in the order drawChatTab draws them.
void drawTranscript();
// The input line; Enter sends the line and answers it within this frame.
void drawMessageLine(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);

// Appends the message of the input line and its reply to the transcript, stores
// the reply's speed and empties the input line.
void sendMessage(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn);
