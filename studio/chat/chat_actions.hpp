#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

#include <cstddef>
#include <string>

// What the chat does with a message: answering it into the transcript, and
// "В датасет", which turns the last exchange into a dialogue of the editor.

// True when the text holds nothing but spaces, tabs and line breaks.
bool isBlankMessage(const char* text);

// Appends the message of the input line and its reply to the transcript, marks
// a reply the network is not sure of, stores the reply's speed and confidence
// and empties the input line.
void sendMessage(const Tokenizer& tok, const Embedder& emb, ModelRecord& model);
// The same for a message given: the transcript, the reply's figures and the
// state "В датасет" starts from, the input line left as it is.
void answerMessage(const std::string& message, const Tokenizer& tok, const Embedder& emb, ModelRecord& model);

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
// Another network answers from here on: a transcript with an exchange gets a
// line naming it (modelFile, or a new network when it is empty), in place of
// such a line that no exchange followed.
void markNetworkInChat(const std::string& modelFile);
