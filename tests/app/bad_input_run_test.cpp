// Texts a user may well start a run on that are not what the network is for:
// the run ends as any other, the learned line counts what can be learned, and
// nothing hangs. This program runs again under AddressSanitizer and
// UndefinedBehaviorSanitizer.
#include "app/reply_generation.hpp"
#include "app/training_session.hpp"

#include "Korvel/training/run_defaults.hpp"
#include "support/network_fixtures.hpp"
#include "support/repeated_text.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

namespace {

const char* const NO_DIALOGUE = "Привет! Как дела?\n[AI]Все хорошо![EOS]\n[USER]Ты где?\n";
const char* const ONE_DIALOGUE = "[USER]Привет![AI]Приветик! Как дела?[EOS]\n";
// "Привет!" has two replies: a network gives back one of them at most.
const char* const TWO_REPLIES_TO_ONE_MESSAGE =
    "[USER]Привет![AI]Приветик! Как дела?[EOS]\n"
    "[USER]Ты где?[AI]Я тут, рядышком![EOS]\n"
    "[USER]Привет![AI]Доброе утро, солнышко![EOS]\n";

std::string nearLimitText() {
    std::ifstream file(CONFIDENCE_SETS "/mixed3300.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct BadInputCase {
    const char* name;
    std::function<std::string()> text;
    RunKind kind;
    int32_t epochs;  // the studio's default, the most "train until learned" makes, or one on the large text
    int dialogues;
    int learnedAtLeast;
    int learnedAtMost;
};

const BadInputCase CASES[] = {
    {"NoDialogue", [] { return std::string(NO_DIALOGUE); }, RunKind::Train, DEFAULT_EPOCHS, 0, 0, 0},
    {"NoDialogueUntilLearned", [] { return std::string(NO_DIALOGUE); }, RunKind::UntilLearned,
     UNTIL_LEARNED_EPOCHS, 0, 0, 0},
    // All of them or none, since they are one dialogue.
    {"OneDialogueRepeated1000Times", [] { return repeated(ONE_DIALOGUE, 1000); }, RunKind::Train, DEFAULT_EPOCHS,
     1000, 1000, 1000},
    // 20 of 30 at most; measured: 10 after a default run, 20 after "train until learned",
    // which ends there, long before its last epoch.
    {"TwoRepliesToOneMessage", [] { return repeated(TWO_REPLIES_TO_ONE_MESSAGE, 10); }, RunKind::Train,
     DEFAULT_EPOCHS, 30, 10, 20},
    {"TwoRepliesToOneMessageUntilLearned", [] { return repeated(TWO_REPLIES_TO_ONE_MESSAGE, 10); },
     RunKind::UntilLearned, UNTIL_LEARNED_EPOCHS, 30, 20, 20},
    // 3,300 dialogues and 399 KB, near the editor's limit: one epoch is 84,337 steps.
    {"NearLimitTextOneEpoch", nearLimitText, RunKind::Train, 1, 3300, 0, 3300},
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInputRun : public testing::TestWithParam<BadInputCase> {
protected:
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    // A wave layer under the smooth one that learns, as in the studio's network, narrow
    // enough for the sanitizer build to run a thousand dialogues in seconds; the
    // same initial weights whatever ran before.
    std::unique_ptr<NeuralNetwork> net = freshNetwork({MAX_CONTEXT * EMBED_DIM, 64, 64, MAX_VOCAB}, false);
    NeuralNetwork& nn = *net;
    ModelRecord model{nn};
    std::atomic<bool> ended{false};
    TrainingSession session{{.onProgress = {}, .onEnd = [this] { ended = true; }}};
};

}  // namespace

TEST_P(BadInputRun, EndsAsAnyRunAndTheLearnedLineCountsWhatCanBeLearned) {
    const BadInputCase& c = GetParam();
    const std::string text = c.text();
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(session.start(model, tok, emb, planRun(c.kind, text, c.epochs, DEFAULT_LEARNING_RATE, tok)));
    ASSERT_TRUE(waitUntil([this] { return ended.load(); }, std::chrono::minutes(5))) << "the run did not end";
    const RunSnapshot run = session.snapshot();
    ASSERT_TRUE(run.result.has_value());
    const RunResult& result = *run.result;
    ASSERT_FALSE(result.failure.has_value()) << result.failure->describe();
    EXPECT_EQ(result.outcome.end, RunEnd::Finished);

    ASSERT_EQ(run.learned.state, LearnedReport::State::Done);
    EXPECT_EQ(run.learned.checked, c.dialogues);
    EXPECT_EQ(run.learned.dialogues, c.dialogues);
    EXPECT_GE(run.learned.learned, c.learnedAtLeast);
    EXPECT_LE(run.learned.learned, c.learnedAtMost);
    const LearnedCheck now = checkLearnedDialogues(text, tok, emb, nn);
    EXPECT_EQ(now.learned, run.learned.learned) << "the line counted another network than the one left";
    EXPECT_EQ(run.learned.firstNotLearned.size(),
              std::min(static_cast<size_t>(c.dialogues - run.learned.learned), LISTED_NOT_LEARNED));

    if (c.kind == RunKind::UntilLearned) {
        EXPECT_EQ(result.kept.learned, run.learned.learned);
        EXPECT_EQ(result.kept.learnable, c.learnedAtMost);
        if (c.dialogues == 0) EXPECT_EQ(result.epochsDone, 0) << "nothing to learn";
        else EXPECT_LT(result.epochsDone, c.epochs) << "it went on after it had learned all it can";
    }
    // A network that gives back fewer than half of its dialogues, or has none, is sure of no reply; a text
    // without a dialogue leaves no calibration at all.
    const bool fewerThanHalf = c.dialogues == 0 || 2 * run.learned.learned < c.dialogues;
    if (c.kind == RunKind::Train && fewerThanHalf) {
        EXPECT_EQ(model.calibration().has_value(), c.dialogues > 0);
        EXPECT_FALSE(isConfidentReply(1.0, model.calibration()));
        EXPECT_EQ(sureFromPercent(model.calibration()), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadInputRun, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });
