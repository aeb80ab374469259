// The network math learns: a small network reproduces every reply of a short
// chat text after a few passes on the host path; and what "every reply" counts.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "app/net_input.hpp"
#include "eval/reply_accuracy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

const char* const SHORT_CHAT =
    "[USER]Привет![AI]Приветик! Как дела?[EOS]\n"
    "[USER]Как дела?[AI]Все хорошо! А у тебя как?[EOS]\n"
    "[USER]Доброе утро![AI]Доброе утро, солнышко! Как спалось?[EOS]\n"
    "[USER]Что делаешь?[AI]Сижу, жду кода напишешь)[EOS]\n";

TEST(Learning, SmallNetworkLearnsEveryReplyOfAShortChatWithinThirtyPasses) {
    const LayerStructure_t layers[] = {{MAX_CONTEXT * EMBED_DIM, SIGMOID}, {512, SIGMOID}, {512, SIGMOID},
                                       {512, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    std::srand(1);  // the initial weights of a fresh process, whatever ran before
    NeuralNetwork net(layers, 5, false);
    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    const ReplyAccuracy before = measureReplyAccuracy(net, tok, emb, SHORT_CHAT, buildNetInput);
    ASSERT_GT(before.total, 40);
    ASSERT_LT(before.percent(), 50.0) << "nothing left to learn";
    ReplyAccuracy after;
    int passes = 0;
    while (passes < 30 && after.correct < before.total) {
        net.trainOnSequence(tok, emb, SHORT_CHAT, 1, 0.01, buildNetInput, nullptr);
        after = measureReplyAccuracy(net, tok, emb, SHORT_CHAT, buildNetInput);
        ++passes;
    }
    EXPECT_EQ(after.correct, after.total) << "after " << passes << " passes: " << after.percent() << "%";
}

// The positions counted are exactly those the chat generates: a reply's
// tokens and its [EOS], never the message or the line break after [EOS].
TEST(ReplyAccuracy, CountsEveryReplyTokenThroughItsEos) {
    const LayerStructure_t layers[] = {{MAX_CONTEXT * EMBED_DIM, SIGMOID}, {8, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    NeuralNetwork net(layers, 3, false);
    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    const auto replyLength = [&](const char* reply) { return static_cast<int64_t>(tok.textToTokens(reply).size()); };
    const std::pair<std::string, int64_t> cases[] = {
        {"[USER]Привет![AI]Приветик![EOS]\n", replyLength("Приветик!") + 1},
        {"[USER]Привет![AI]Приветик![EOS]\n[USER]Как дела?[AI]Все хорошо![EOS]\n",
         replyLength("Приветик!") + replyLength("Все хорошо!") + 2},
        {"[AI]Приветик!", replyLength("Приветик!")},
        {"[USER]Привет!", 0},
        {"", 0},
    };
    for (const auto& [text, expected] : cases) {
        const ReplyAccuracy accuracy = measureReplyAccuracy(net, tok, emb, text, buildNetInput);
        EXPECT_EQ(accuracy.total, expected) << text;
        EXPECT_LE(accuracy.correct, accuracy.total) << text;
    }
}

}  // namespace
