/*
 * Turns a chat message into a reply by greedy decoding. generateReply frames the message and wraps
 * the network in a scorer; decodeReply then feeds the growing context to that scorer, appending
 * the id pickNextToken chooses each time. Since decodeReply sees only the scorer, it runs with any
 * scoring function.
 */
#include "studio/reply_generation.hpp"

#include "studio/net_input.hpp"

#include <algorithm>
#include <chrono>

// Scores {0.1, 0.7, 0.7} give id 1: the second 0.7 is not greater than the first. Empty scores
// give 0, which ends a reply.
int32_t pickNextToken(const std::vector<double>& out) {
    int32_t bId = 0;
    double mV = -1.0;
    // Bounds the loop by both sizes, so a short output is not read past its end.
    const size_t count = std::min(out.size(), static_cast<size_t>(MAX_VOCAB));
    for (size_t i = 0; i < count; ++i) {
        // A strict comparison keeps the first of equal maxima and is false for NaN.
        if (out[i] > mV) {
            mV = out[i];
            bId = static_cast<int32_t>(i);
        }
    }
    return bId;
}

std::vector<int32_t> decodeReply(std::vector<int32_t> ctx, const NextTokenScorer& scoreNext) {
    std::vector<int32_t> generated;
    for (int32_t g = 0; g < MAX_REPLY_TOKENS; ++g) {
        const int32_t bId = pickNextToken(scoreNext(ctx));
        if (bId == 0) break;  // "[EOS]", and also what an all-zero output gives
        generated.push_back(bId);
        ctx.push_back(bId);
        if (ctx.size() > static_cast<size_t>(MAX_CONTEXT)) ctx.erase(ctx.begin());
    }
    return generated;
}

GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const Embedder& emb,
                             NeuralNetwork& nn) {
    const auto startGen = std::chrono::system_clock::now();
    const std::string prompt = "[USER]" + message + "[AI]";
    const NextTokenScorer scoreNext = [&](const std::vector<int32_t>& ctx) {
        return nn.feedForward(buildNetInput(ctx, emb));
    };
    std::string aiRes;
    for (const int32_t id : decodeReply(tok.textToTokens(prompt), scoreNext)) aiRes += tok.getWord(id);
    const auto endGen = std::chrono::system_clock::now();
    const double seconds = std::chrono::duration<double>(endGen - startGen).count();
    return {aiRes, static_cast<double>(aiRes.size()) * (1.0 / seconds)};
}
