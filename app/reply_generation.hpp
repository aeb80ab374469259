#pragma once

#include "Korvel/core.hpp"
#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Greedy decoding of a chat reply, one forward pass per generated token.

constexpr int MAX_REPLY_TOKENS = 128;

// Scores of the MAX_VOCAB slots for the token that follows the context.
using NextTokenScorer = std::function<std::vector<double>(const std::vector<int32_t>& ctx)>;

// What one pass chose: the winning id, its score and the best score of the
// other ids (-1 when none of them exceeds -1), and the sum of all the scores
// above 0.
struct TokenPick {
    int32_t id = 0;
    double score = -1.0;
    double runnerUp = -1.0;
    double positiveSum = 0.0;
};

// The passes of one reply: ids without the final "[EOS]", picks with it.
struct DecodedReply {
    std::vector<int32_t> ids;
    std::vector<TokenPick> picks;
};

struct GeneratedReply {
    std::string text;
    double charactersPerSecond = 0.0;  // UTF-8 code points of the reply text
    // 0 to 1, as replyConfidence gives it.
    double confidence = 0.0;
    // Whether the network is sure of it: its confidence reaches the threshold
    // of the network's calibration. A network without one is sure of nothing.
    bool confident = false;
};

// Arg-max over the first MAX_VOCAB scores: the lowest id wins a tie, a NaN
// never wins, and 0 comes back when nothing exceeds -1.
// UTF-8 code points of text: every byte that does not continue a character.
size_t countCharacters(const std::string& text);

TokenPick rankNextToken(const std::vector<double>& out);
int32_t pickNextToken(const std::vector<double>& out);

// Stops before id 0 or after MAX_REPLY_TOKENS. Each pass scores the context
// of the prompt and the reply so far (a SlidingContext: their last MAX_CONTEXT ids).
DecodedReply decodeReply(const std::vector<int32_t>& prompt, const NextTokenScorer& scoreNext);

// How far a pass's winner led the runner-up (a score below 0 counts as 0).
double pickMargin(const TokenPick& pick);
// How sure one pass was of its pick: its margin, within 0..1.
double pickConfidence(const TokenPick& pick);
// How sure the network was of a reply: the mean of its passes' pickConfidence,
// the final "[EOS]" included. A learned context has one output high and the
// others near 0; the code of an unknown context can lift several outputs at
// once (the sigmoids are independent), so its picks, however high, tend to have
// a runner-up close behind. The mean rather than the least sure pass: on a
// large text one narrow pass of a learned reply would set the threshold for
// every reply. docs/confidence.md compares the measures.
double replyConfidence(const std::vector<TokenPick>& picks);

// Frames the message as "[USER]" + message + "[AI]", decodes the reply and
// times the whole of it; the speed is in characters (UTF-8 code points) of
// reply text per second. A
// pass that throws (a lost device, no memory) leaves an empty reply of
// confidence 0 and one line on stderr.
GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const NextTokenScorer& scoreNext);
// Whether a reply of that confidence is a confident one for a network of that calibration.
bool isConfidentReply(double confidence, const std::optional<ReplyCalibration>& calibration);
// The percentage from which on every reply the chat shows (its confidence
// floored) is a confident one for that calibration; -1 when no reply can be.
int sureFromPercent(const std::optional<ReplyCalibration>& calibration);
// The same on the model's network, holding its pass lock for all the passes
// of the reply, and judged by the model's calibration.
GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const Embedder& emb,
                             const ModelRecord& model);
