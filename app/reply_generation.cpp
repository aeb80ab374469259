#include "app/reply_generation.hpp"

#include "app/net_input.hpp"

#include "Korvel/training/sliding_context.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

TokenPick rankNextToken(const std::vector<double>& out) {
    TokenPick pick;
    const size_t count = std::min(out.size(), static_cast<size_t>(MAX_VOCAB));
    for (size_t i = 0; i < count; ++i) {
        if (out[i] > 0.0) pick.positiveSum += out[i];
        // A strict comparison keeps the first of equal maxima and is false for NaN.
        if (out[i] > pick.score) {
            pick.runnerUp = pick.score;
            pick.score = out[i];
            pick.id = static_cast<int32_t>(i);
        } else if (out[i] > pick.runnerUp) {
            pick.runnerUp = out[i];
        }
    }
    return pick;
}

int32_t pickNextToken(const std::vector<double>& out) { return rankNextToken(out).id; }

DecodedReply decodeReply(const std::vector<int32_t>& prompt, const NextTokenScorer& scoreNext) {
    DecodedReply reply;
    SlidingContext context = SlidingContext::startingWith(prompt);
    for (int32_t g = 0; g < MAX_REPLY_TOKENS; ++g) {
        const TokenPick pick = rankNextToken(scoreNext(context.tokens()));
        reply.picks.push_back(pick);
        if (pick.id == 0) break;  // "[EOS]", and also what an all-zero output gives
        reply.ids.push_back(pick.id);
        context.append(pick.id);
    }
    return reply;
}

double pickMargin(const TokenPick& pick) { return pick.score - std::max(pick.runnerUp, 0.0); }

double pickConfidence(const TokenPick& pick) { return std::clamp(pickMargin(pick), 0.0, 1.0); }

double replyConfidence(const std::vector<TokenPick>& picks) {
    if (picks.empty()) return 0.0;
    double sum = 0.0;
    for (const TokenPick& pick : picks) sum += pickConfidence(pick);
    return sum / static_cast<double>(picks.size());
}

size_t countCharacters(const std::string& text) {
    size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const NextTokenScorer& scoreNext) {
    const auto startGen = std::chrono::system_clock::now();
    const std::string prompt = "[USER]" + message + "[AI]";
    DecodedReply decoded;
    try {
        decoded = decodeReply(tok.textToTokens(prompt), scoreNext);
    } catch (const std::exception& e) {
        // The studio outlives a failed pass: the next message tries again.
        std::fprintf(stderr, "TaVi Studio: no reply, a forward pass failed: %s\n", e.what());
        return {};
    }
    std::string aiRes;
    for (const int32_t id : decoded.ids) aiRes += tok.getWord(id);
    const auto endGen = std::chrono::system_clock::now();
    const double seconds = std::chrono::duration<double>(endGen - startGen).count();
    return {aiRes, static_cast<double>(countCharacters(aiRes)) * (1.0 / seconds), replyConfidence(decoded.picks)};
}

bool isConfidentReply(double confidence, const std::optional<ReplyCalibration>& calibration) {
    return calibration && confidence >= static_cast<double>(calibration->threshold);
}

int sureFromPercent(const std::optional<ReplyCalibration>& calibration) {
    if (!calibration || !(calibration->threshold <= 1.0f)) return -1;
    return static_cast<int>(std::ceil(static_cast<double>(calibration->threshold) * 100.0));
}

GeneratedReply generateReply(const std::string& message, const Tokenizer& tok, const Embedder& emb,
                             const ModelRecord& model) {
    // One lock for all the passes: during a run the reply waits for the step
    // in flight, and no training step slips in between two of its tokens.
    NeuralNetwork::ForwardSession session = model.network().beginForwardSession();
    GeneratedReply reply = generateReply(message, tok, [&](const std::vector<int32_t>& ctx) {
        return session.feedForward(buildNetInput(ctx, emb));
    });
    // Read under the pass lock: no run can change the parameters in between.
    reply.confident = isConfidentReply(reply.confidence, model.calibration());
    return reply;
}
