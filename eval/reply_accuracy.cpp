// Next-token accuracy over the replies of a dataset, with the chat's contexts.
#include "eval/reply_accuracy.hpp"

#include "Korvel/training/sliding_context.hpp"

#include <algorithm>

namespace {

// The first of equal maxima wins: {0.2, 0.7, 0.7} gives 1.
int32_t argMax(const std::vector<double>& scores) {
    return static_cast<int32_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

}  // namespace

ReplyAccuracy measureReplyAccuracy(NeuralNetwork& net, const Tokenizer& tok, const Embedder& emb,
                                   const std::string& dataset, const InputBuilder& buildInput) {
    const int32_t aiId = markerId(tok, "[AI]");
    const int32_t eosId = markerId(tok, "[EOS]");
    const int32_t userId = markerId(tok, "[USER]");
    ReplyAccuracy accuracy;
    SlidingContext context(tok);
    bool inReply = false;
    for (const int32_t id : tok.textToTokens(dataset)) {
        if (!context.enter(id)) continue;
        // The order of these checks sets what counts: "[USER]" ends a reply before scoring, "[AI]"
        // opens one after it, and "[EOS]" closes one after being scored. For "[AI] b c [EOS]",
        // with each token entered, total grows by 3.
        if (id == userId) inReply = false;
        if (inReply && !context.empty()) {
            ++accuracy.total;
            if (argMax(net.feedForward(buildInput(context.tokens(), emb))) == id) ++accuracy.correct;
        }
        if (id == aiId) inReply = true;
        if (id == eosId) inReply = false;
        // Appended last, so the network is never shown the token it must predict.
        context.append(id);
    }
    return accuracy;
}
