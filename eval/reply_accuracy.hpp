#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <cstdint>
#include <string>

// How many reply tokens of a dataset the network predicts right when it is
// shown exactly the context the chat would build: "[USER]" + message + "[AI]"
// + the reply so far. A reply runs from the token after "[AI]" to its "[EOS]"
// inclusive. The message tokens are not counted: after "[USER]" alone every
// dialogue's first word is a different right answer, and the chat never
// predicts them.
struct ReplyAccuracy {
    int64_t correct = 0;
    int64_t total = 0;

    double percent() const { return total == 0 ? 0.0 : 100.0 * static_cast<double>(correct) / static_cast<double>(total); }
};

ReplyAccuracy measureReplyAccuracy(NeuralNetwork& net, const Tokenizer& tok, const Embedder& emb,
                                   const std::string& dataset, const InputBuilder& buildInput);
