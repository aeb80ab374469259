// A training run on its own thread next to the interface thread: the chat, the
// start button and closing the studio while the run goes on.
#include "headless_ui.hpp"
#include "studio_state.hpp"
#include "training_tab_points.hpp"

#include "Korvel/token/token.hpp"
#include "studio/chat/chat_tab.hpp"
#include "studio/chat/teach_controls.hpp"
#include "studio/training/training_run.hpp"
#include "studio/training/training_tab.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/repeated_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>
#include <cstring>
#include <string>

namespace {

// Long enough that a run of 500 epochs is still going when a test acts on it.
const std::string LONG_TEXT = repeated("[AI]Как дела? Все хорошо![EOS]\n", 40);
// Long enough for a few records (every 10 steps) in one epoch.
const std::string SHORT_TEXT = repeated("[AI]Как дела? Все хорошо![EOS]\n", 3);

bool hasReported() { return currentStatus().totalParams != 0; }

class TrainingRunThreads : public StudioTest {
protected:
    // Declared after the network, as in the studio: it goes first.
    std::unique_ptr<TrainingRun> run = std::make_unique<TrainingRun>();
    TrainingTabPoints points;
    ImVec2 inputLine;

    void SetUp() override {
        StudioTest::SetUp();
        points = measureTrainingTab(screen, tok, emb, *model, *run);
        screen.frame([&] {
            drawTranscript(transcriptHeight(false));
            inputLine = nextFramedItemPoint();
        });
    }

    void setEditor(const std::string& text) { std::strcpy(ui.editorBuf, text.c_str()); }
    int32_t tokenCount(const std::string& text) const { return static_cast<int32_t>(tok.textToTokens(text).size()); }

    void clickStart() { clickInTab(points.startButton); }
    void clickStop() { clickInTab(points.stopButton); }
    void clickInTab(ImVec2 point) {
        screen.click(point, [&] { drawTrainingTab(tok, emb, *model, *run); });
    }
    void sendChat(const char* text) {
        const auto body = [&] { drawChatTab(tok, emb, *model); };
        screen.click(inputLine, body);
        screen.type(text, body);
        screen.pressEnter(body);
    }
    void startLongRun() {
        setEditor(LONG_TEXT);
        ui.epochs = 500;
        clickStart();
        ASSERT_TRUE(ui.isTraining);
        ASSERT_TRUE(waitUntil(hasReported)) << "the run made no progress record";
    }
};

}  // namespace

TEST_F(TrainingRunThreads, ChatDuringARunIsAnswered) {
    startLongRun();
    sendChat("привет");
    const std::string transcript = transcriptText(ui.chatLog);
    EXPECT_EQ(transcript.rfind("\n[USER]: привет\n[AI]: ", 0), 0u) << transcript;
    EXPECT_EQ(transcript.back(), '\n');
    EXPECT_TRUE(ui.isTraining) << "the run ended before the chat, so the two did not meet";
}

TEST_F(TrainingRunThreads, SecondStartDuringARunStartsNothing) {
    startLongRun();
    ui.epochs = 3;
    setEditor(SHORT_TEXT);
    clickStart();
    // Whatever reports from now on comes from the run that is under way.
    storeStatus(TrainStatus{});
    ASSERT_TRUE(waitUntil(hasReported));
    const TrainStatus status = currentStatus();
    EXPECT_EQ(status.totalEpochs, 500);
    EXPECT_EQ(status.totalTokens, tokenCount(LONG_TEXT));
}

TEST_F(TrainingRunThreads, EachRunKeepsTheSettingsOfItsStart) {
    setEditor(SHORT_TEXT);
    ui.epochs = 1;
    clickStart();
    ASSERT_TRUE(runEnded(*run));
    EXPECT_EQ(currentStatus().totalEpochs, 1);

    ui.epochs = 2;
    clickStart();
    ui.epochs = 7;  // during the run: not taken
    ASSERT_TRUE(runEnded(*run));
    EXPECT_EQ(currentStatus().totalEpochs, 2);
    EXPECT_EQ(currentStatus().currentEpoch, 2);
}

TEST_F(TrainingRunThreads, ClosingDuringARunStopsItBeforeTheNetworkGoes) {
    startLongRun();
    run.reset();
    EXPECT_FALSE(ui.isTraining);
    EXPECT_LT(currentStatus().percentage, 100.0f) << "the run went on to its end instead of stopping";
    nn.reset();  // a run still holding the network would touch freed memory from here on
}

TEST_F(TrainingRunThreads, RunEndingWithAnExceptionPrintsOneLineAndAllowsANewRun) {
    // Its output is narrower than the one-hot targets, so the first step throws.
    const LayerStructure_t narrow[] = {{2048, SIGMOID}, {16, SIGMOID}, {10, SIGMOID}};
    NeuralNetwork narrowNet(narrow, 3, false);
    ModelRecord narrowModel(narrowNet);
    setEditor(SHORT_TEXT);

    testing::internal::CaptureStderr();
    {
        TrainingRun failing;
        ASSERT_TRUE(failing.start(narrowModel, tok, emb));
        ASSERT_TRUE(runEnded(failing));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n') << err;
    EXPECT_EQ(currentStatusLine(), "Обучение прервано ошибкой: непредвиденная ошибка (подробности в stderr)");

    EXPECT_TRUE(run->start(*model, tok, emb));
}

TEST_F(TrainingRunThreads, StopEndsTheRunBetweenStepsAndKeepsWhatItLearned) {
    const std::vector<float> initial = nn->hostWeights();
    clickStop();  // disabled while no run is under way: nothing to stop, nothing breaks
    startLongRun();
    clickStop();
    ASSERT_TRUE(runEnded(*run, std::chrono::seconds(10))) << "the run did not stop";

    const std::string status = currentStatusLine();
    EXPECT_EQ(status.rfind("Обучение остановлено через ", 0), 0u) << status;
    // The stop line names the position in the units of the tokens line, and nothing estimates a time left.
    const TrainStatus last = currentStatus();
    EXPECT_NE(status.find(": эпоха 1 / 500, токен " + std::to_string(last.currentToken) + " / " +
                          std::to_string(last.totalTokens)),
              std::string::npos)
        << status;
    EXPECT_LT(last.percentage, 1.0f);
    EXPECT_EQ(last.eta, 0.0);
    const std::vector<float> stopped = nn->hostWeights();
    EXPECT_NE(stopped, initial) << "what the run learned before the stop is gone";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nn->hostWeights(), stopped) << "steps went on after the stop";

    // The next run has a stop state of its own and runs to its end.
    setEditor(SHORT_TEXT);
    ui.epochs = 1;
    clickStart();
    ASSERT_TRUE(runEnded(*run));
    EXPECT_EQ(currentStatusLine().rfind("Обучение завершено за ", 0), 0u) << currentStatusLine();
}

// SHORT_TEXT has 36 tokens and no "[USER]", so an epoch makes 35 steps; two
// epochs make 70 steps and records at steps 10, 20, ... 70.
TEST_F(TrainingRunThreads, LossCurvesHoldTheRunsRecordAndEpochMeans) {
    setEditor(SHORT_TEXT);
    ui.epochs = 2;
    clickStart();
    ASSERT_TRUE(runEnded(*run));

    const LossPlot plot = ui.run.shown.loss;
    ASSERT_EQ(plot.stepMeans.size(), 7u);
    ASSERT_EQ(plot.epochMeans.size(), 2u);
    for (const float mean : plot.stepMeans) EXPECT_TRUE(std::isfinite(mean) && mean > 0.0f) << mean;
    // Both curves account for every loss of the run once.
    const double byRecords = 10.0 * std::accumulate(plot.stepMeans.begin(), plot.stepMeans.end(), 0.0);
    const double byEpochs = 35.0 * std::accumulate(plot.epochMeans.begin(), plot.epochMeans.end(), 0.0);
    EXPECT_NEAR(byRecords, byEpochs, 1e-5 * byEpochs);
    EXPECT_EQ(ui.run.shown.loss.stepMeans, plot.stepMeans) << "the curve stays after the run";

    // The next run starts its curve afresh: one epoch of 35 steps makes three
    // records and the closing one, which covers the last five steps.
    ui.epochs = 1;
    clickStart();
    ASSERT_TRUE(runEnded(*run));
    EXPECT_EQ(ui.run.shown.loss.stepMeans.size(), 4u);
}

// "Научить": the dialogue goes into the editor once, a run starts on it, and
// only when that run is over is the message asked again; during a run there
// is no second teach.
TEST_F(TrainingRunThreads, TeachTrainsOnTheDialogueAndAsksAgainWhenTheRunIsOver) {
    setEditor(SHORT_TEXT + "[USER]Как дела?[AI][EOS]\n");
    ui.epochs = 2;
    {
        // The run's first step waits for the network while this holds it, so
        // the run is still under way however fast its two epochs would be.
        const NeuralNetwork::ForwardSession holdTheNetwork = nn->beginForwardSession();
        ASSERT_TRUE(teach("Как дела?", "Все хорошо!", tok, emb, *model, *run));
        EXPECT_TRUE(ui.isTraining);
        EXPECT_TRUE(ui.work.modelUnsaved);
        const std::string editor = ui.editorBuf;
        EXPECT_EQ(editor, SHORT_TEXT + "[USER]Как дела?[AI]Все хорошо![EOS]\n");
        EXPECT_EQ(ui.work.editorCursorRequest, static_cast<int>(editor.size() - 1))
            << "the cursor goes after the answer";
        EXPECT_FALSE(teach("Как дела?", "Другой ответ", tok, emb, *model, *run)) << "a second teach during the run";
        EXPECT_EQ(std::string(ui.editorBuf), editor);

        answerTaughtMessage(tok, emb, *model);
        EXPECT_TRUE(ui.chatLog.empty()) << "asked again before the run was over";
    }
    ASSERT_TRUE(runEnded(*run));
    answerTaughtMessage(tok, emb, *model);
    ASSERT_EQ(ui.chatLog.size(), 1u);
    EXPECT_EQ(ui.chatLog.front().message, "Как дела?");
    answerTaughtMessage(tok, emb, *model);
    EXPECT_EQ(ui.chatLog.size(), 1u) << "asked again only once";
}

