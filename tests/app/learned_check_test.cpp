// The check at the end of a run and the calibration it leads to, on small
// networks that learn TWO_DIALOGUES in seconds.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"
#include "support/two_dialogues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace {

// A steep hidden layer under the smooth one that learns, as in the studio's network.
std::unique_ptr<NeuralNetwork> smallNetwork() {
    // The first layer is as wide as the input buildNetInput makes from a context, and the last has
    // one score per token id. The host path keeps the tests independent of a graphics device.
    const LayerStructure_t layers[] = {
        {MAX_CONTEXT * EMBED_DIM, SIGMOID}, {256, SIGMOID}, {256, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    return std::make_unique<NeuralNetwork>(layers, 4, NeuralNetwork::PathRequest{HOST_PATH});
}

// Stands for a check that went through all its dialogues, without running a network. An empty list
// leaves learnedLowest at its default, and notLearned stays empty even when fewer are learned than
// there are dialogues.
LearnedCheck withConfidences(const std::vector<double>& learned, int dialogues) {
    LearnedCheck check;
    check.dialogues = dialogues;
    check.checked = dialogues;
    check.learned = static_cast<int>(learned.size());
    for (const double v : learned) check.learnedLowest = std::min(check.learnedLowest, v);
    return check;
}

}  // namespace

TEST(DialoguesOf, FindsTheDialogueLinesByTheirTokensAndNumbersEveryLine) {
    const Tokenizer tok;
    const std::string text =
        "[USER]Привет![AI]Приветик![EOS]\n"
        "просто текст\n"
        "[USER]без ответа\n"
        "[USER]Ты где?[AI]Я тут[EOS] и дальше\n"
        "\n"
        "[AI]Как дела?[EOS]\n"
        "[USER]Как дела?[AI]Все хорошо![EOS]";
    const std::vector<TextDialogue> found = dialoguesOf(text, tok);
    // Asserted because the loop indexes `lines` and `messages`, which have three entries, by the
    // positions in `found`.
    ASSERT_EQ(found.size(), 3u);
    const size_t lines[] = {1, 4, 7};
    const char* messages[] = {"Привет!", "Ты где?", "Как дела?"};
    for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].line, lines[k]);
        EXPECT_EQ(found[k].message, messages[k]);
        EXPECT_EQ(found[k].prompt, tok.textToTokens(std::string("[USER]") + messages[k] + "[AI]"));
        EXPECT_EQ(found[k].reply.back(), 0) << "the reply ends with [EOS]";
    }
    EXPECT_EQ(found[0].reply, tok.textToTokens("Приветик![EOS]"));
}

// After one epoch the network gives back neither reply, and the check says
// which lines; once it has learned them, both, and it is sure of them alone.
TEST(LearnedCheck, SaysWhichDialoguesANetworkHasNotLearnedYetAndCalibratesOnTheOnesItHas) {
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::string text = std::string("строка без диалога\n") + TWO_DIALOGUES;
    const std::unique_ptr<NeuralNetwork> nn = smallNetwork();
    ModelRecord model(*nn);
    EXPECT_FALSE(generateReply("Привет!", tok, emb, model).confident) << "a network that never trained";

    nn->trainOnSequence(tok, emb, text, 1, 0.05, buildNetInput, {});
    const LearnedCheck early = checkAndCalibrate(text, tok, emb, model);
    EXPECT_EQ(early.dialogues, 2);
    // Complete means that every dialogue was checked, not that every one was learned.
    EXPECT_TRUE(early.complete());
    // Stops the test if both were learned already, since notLearned would then be empty and back()
    // undefined.
    ASSERT_LT(early.learned, 2);
    ASSERT_EQ(early.notLearned.size(), static_cast<size_t>(2 - early.learned));
    // Either none or one may be learned after one epoch, but the second dialogue must be among the
    // missing in both cases.
    EXPECT_EQ(early.notLearned.back().line, 3u);
    EXPECT_EQ(early.notLearned.back().message, "Ты где?");
    EXPECT_GT(early.passes, 0);
    ASSERT_TRUE(model.calibration().has_value());
    EXPECT_EQ(model.calibration()->learned, static_cast<uint32_t>(early.learned));
    // With one of the two learned, half of the dialogues are, which is enough for a reachable
    // threshold, so a reply could rightly be confident. Only with none learned must both be
    // unsure.
    if (early.learned == 0) {
        for (const char* message : {"Привет!", "Ты где?"})
            EXPECT_FALSE(generateReply(message, tok, emb, model).confident) << message;
    }

    // Goes on from the parameters of the first epoch, for 20 epochs in all. The training is called
    // on the network, not on the record, and the record must still lose its calibration.
    nn->trainOnSequence(tok, emb, text, 19, 0.05, buildNetInput, {});
    EXPECT_FALSE(model.calibration().has_value()) << "a run drops the calibration of the parameters it changes";
    const LearnedCheck later = checkAndCalibrate(text, tok, emb, model);
    EXPECT_EQ(later.learned, 2);
    EXPECT_TRUE(later.notLearned.empty());
    const ReplyCalibration c = model.calibration().value();
    EXPECT_LE(c.threshold, c.learnedLowest);
    EXPECT_EQ(c.dialogues, 2u);
    // Starts at the highest confidence a reply can have, so the first reply always lowers or
    // equals it.
    double chatLowest = 1.0;
    for (const char* message : {"Привет!", "Ты где?"}) {
        const GeneratedReply reply = generateReply(message, tok, emb, model);
        EXPECT_TRUE(reply.confident) << message;
        chatLowest = std::min(chatLowest, reply.confidence);
    }
    // Compared exactly, not within a tolerance: a check that took its passes or its mean in
    // another way than generateReply could differ in the last bits and fail here.
    EXPECT_EQ(later.learnedLowest, chatLowest) << "the check measures a learned reply as the chat does, to the bit";
    for (const char* message : {"Приет!", "Доброе утро", "Ты тут?"})
        EXPECT_FALSE(generateReply(message, tok, emb, model).confident) << message;
}

TEST(LearnedCheck, AStopEndsItBetweenTwoDialoguesAndLeavesNoCalibration) {
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const RecordedNetwork learned = networkThatLearnedTwoDialogues(tok, emb);
    ModelRecord& model = *learned.model;
    // The network arrives calibrated. Without this, the last expectation would hold even if a
    // stopped check left an old calibration in place.
    ASSERT_TRUE(model.calibration().has_value());
    std::stop_source stop;
    int progressCalls = 0;
    // The stop is requested from inside the progress call for the first dialogue, so it falls at a
    // known point: the second must not be checked, nor progress reported again.
    const LearnedCheck check = checkAndCalibrate(TWO_DIALOGUES, tok, emb, model, stop.get_token(), [&](int checked, int) {
        ++progressCalls;
        if (checked == 1) stop.request_stop();
    });
    EXPECT_EQ(check.checked, 1);
    EXPECT_EQ(progressCalls, 1);
    EXPECT_FALSE(check.complete());
    EXPECT_FALSE(model.calibration().has_value());
}

TEST(CalibrationOf, PutsTheThresholdUnderEveryLearnedReplyHoweverHighAlteredMessagesScore) {
    const struct {
        const char* name;
        std::vector<double> learned;
        std::vector<double> altered;
        double low, high;  // where the threshold must be: low <= threshold < high
    } cases[] = {
        {"far apart: 5% under the lowest learned", {0.8, 0.6, 0.9}, {0.1, 0.2}, 0.5699, 0.5701},
        {"close: the midpoint", {0.8, 0.6}, {0.56, 0.1}, 0.5799, 0.5801},
        {"closer still: 1% under the lowest learned", {0.8, 0.6, 0.6}, {0.599, 0.1, 0.1, 0.1}, 0.5939, 0.5941},
        {"no altered messages", {0.5}, {}, 0.4749, 0.4751},
        {"one learned under most altered ones: still 1% under it", {0.9, 0.9, 0.9, 0.1}, {0.3, 0.35, 0.2}, 0.0989, 0.0991},
        {"most learned under one altered: under the learned", {0.5, 0.5, 0.6}, {0.9, 0.1, 0.1}, 0.4949, 0.4951},
    };
    for (const auto& c : cases) {
        // One more dialogue than was learned, so that swapping the two counts would show. At least
        // half are still learned, even in the case with a single confidence, where it is 1 of 2.
        const int dialogues = static_cast<int>(c.learned.size()) + 1;
        const ReplyCalibration calibration = calibrationOf(withConfidences(c.learned, dialogues), c.altered);
        EXPECT_GE(calibration.threshold, c.low) << c.name;
        EXPECT_LT(calibration.threshold, c.high) << c.name;
        EXPECT_EQ(calibration.learned, c.learned.size()) << c.name;
        EXPECT_EQ(calibration.dialogues, static_cast<uint32_t>(dialogues)) << c.name;
    }
    // A confidence never exceeds 1, so a threshold above 1 is one that no reply can reach.
    EXPECT_GT(calibrationOf(withConfidences({}, 3), {0.5}).threshold, 1.0f) << "nothing learned, nothing confident";
    const ReplyCalibration few = calibrationOf(withConfidences({0.9, 0.8}, 5), {0.1});
    EXPECT_GT(few.threshold, 1.0f) << "two of five learned: nothing confident";
    // The lowest learned confidence is recorded even when too few are learned for a usable
    // threshold.
    EXPECT_FLOAT_EQ(few.learnedLowest, 0.8f);
    EXPECT_LE(calibrationOf(withConfidences({0.9, 0.8}, 4), {0.1}).threshold, 0.8f) << "half of them learned";
}
