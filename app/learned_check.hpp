#pragma once

#include "Korvel/core.hpp"
#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// Whether a network gives back the replies of its training text, and how sure
// it is of its replies, measured at the end of a run.

// A line of a text that tokenizes to "[USER]" message "[AI]" reply "[EOS]".
struct TextDialogue {
    size_t line = 0;               // 1 for the text's first line
    std::string message;           // the bytes between "[USER]" and "[AI]"
    std::vector<int32_t> prompt;   // "[USER]" message "[AI]", as the chat frames it
    std::vector<int32_t> reply;    // the reply's ids, its final "[EOS]" included
};

// The dialogue lines of a text, in order; other lines are not dialogues.
std::vector<TextDialogue> dialoguesOf(const std::string& text, const Tokenizer& tok);

// The most of these dialogues a network can give back. Two different replies to
// one prompt part where one token must follow the same context, so of the
// dialogues with one prompt only the copies of one reply can all be learned.
int learnableDialogues(const std::vector<TextDialogue>& dialogues);

struct NotLearned {
    size_t line = 0;
    std::string message;
};

struct LearnedCheck {
    int dialogues = 0;  // dialogue lines of the text
    int checked = 0;    // of them, the ones checked before a stop
    int learned = 0;
    std::vector<NotLearned> notLearned;  // in text order
    double learnedLowest = 1.0;          // the lowest confidence of a learned reply
    int64_t passes = 0;                  // forward passes made
    double seconds = 0.0;
    bool complete() const { return checked == dialogues; }
};

// Called after each dialogue with the count checked so far and the total.
using CheckProgress = std::function<void(int checked, int dialogues)>;

// Teacher-forced: at every reply position the network sees the dialogue's
// own context, which is what a greedy reply sees while it is right, so a
// reply comes back exactly when each position's arg-max is its next token,
// "[EOS]" included. One forward pass per reply token, none after the first
// miss. A stop request ends it between two dialogues.
LearnedCheck checkLearnedDialogues(const std::string& text, const Tokenizer& tok, const Embedder& emb,
                                   NeuralNetwork& nn, std::stop_token stop = {}, const CheckProgress& onProgress = {});

// Messages of the text altered the ways a user gets one wrong (a letter
// dropped, two messages run together), none of them the tokens of a message
// of the text or of another altered one.
std::vector<std::string> alteredMessages(const std::vector<TextDialogue>& dialogues, const Tokenizer& tok,
                                         size_t count);

// The calibration a check leads to, with the confidences of the altered
// messages' replies. With fewer than half of the dialogues learned no reply
// is confident, by its counts. Otherwise the threshold sits just under the
// lowest learned reply, 1% to 5% under it as the altered messages come close,
// and never above it: every message the check counts as learned is confident
// in the chat, on any path.
ReplyCalibration calibrationOf(const LearnedCheck& check, const std::vector<double>& altered);

// The end of a run that made a step: the check of the run's text, then the
// calibration from it and from the altered messages' replies, kept in the
// model for the parameters it measured. A stopped check, or a text without a
// dialogue, leaves the model without a calibration.
LearnedCheck checkAndCalibrate(const std::string& text, const Tokenizer& tok, const Embedder& emb,
                               ModelRecord& model, std::stop_token stop = {}, const CheckProgress& onProgress = {});
