#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Greedy decoding of a chat reply, one forward pass per generated token.

constexpr int MAX_REPLY_TOKENS = 128;

// Scores of the MAX_VOCAB slots for the token that follows the context.
using NextTokenScorer = std::function<std::vector<double>(const std::vector<int32_t>& ctx)>;

struct GeneratedReply {
    std::string text;
    double bytesPerSecond;
};

// Arg-max over the first MAX_VOCAB scores: the lowest id wins a tie, a NaN
// never wins, and 0 comes back when nothing exceeds -1.
int32_t pickNextToken(const std::vector<double>& out);

// The generated ids, stopping before id 0 or after MAX_REPLY_TOKENS. ctx starts
// as the prompt's ids and drops its oldest id whenever it would exceed MAX_CONTEXT.
std::vector<int32_t> decodeReply(std::vector<int32_t> ctx, const NextTokenScorer& scoreNext);

// Frames the message as "[USER]" + message + "[AI]", decodes the reply on nn and
// times the whole of it; the speed is in bytes of reply text per second.
GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const Embedder& emb,
                             NeuralNetwork& nn);
