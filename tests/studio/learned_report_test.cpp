// The line of what a run learned: after a run and after a model load, its
// links to the editor's lines, and the offer to train on.
#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/files/model_file.hpp"
#include "studio/actions/file_actions.hpp"
#include "studio/chat/chat_actions.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/studio_panel.hpp"
#include "studio/shell/texts.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/repeated_text.hpp"
#include "support/test_folder.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Plain ASCII words of the vocabulary, so that a character is a byte in the
// editor's state under every Dear ImGui version.
const char* const TEXT = "x\n[USER]TaVi?[AI]7![EOS]\n[USER]7?[AI]TaVi![EOS]\n";

// Draws the report alone on the headless screen, with the editor holding TEXT. The report is kept
// outside the fixture, so it is cleared both before and after each test; otherwise one test's
// figures would show in the next.
class LearnedReportTest : public StudioTest {
protected:
    TrainingRun run;  // after nn: stops a run before the network goes

    void SetUp() override {
        // The base class goes first, so that nothing it sets up can overwrite the editor text
        // placed below.
        StudioTest::SetUp();
        clearLearnedReport();
        std::strcpy(ui.editorBuf, TEXT);
    }
    void TearDown() override { clearLearnedReport(); }
    void drawReport() { drawLearnedReport(tok, emb, *model, run); }
    std::string drawn() {
        return screen.drawnText([&] { drawReport(); });
    }
    std::string learnedLine(const LearnedReport& r) {
        char line[128];
        std::snprintf(line, sizeof line, texts::LEARNED_DIALOGUES, r.learned, r.dialogues);
        return line;
    }
};

}  // namespace

TEST_F(LearnedReportTest, ARunSaysWhatItLearnedAndTheLinkSelectsTheLineInTheEditor) {
    EXPECT_EQ(drawn().find("Выучено"), std::string::npos) << "nothing before a run";
    ui.epochs = 1;
    ASSERT_TRUE(run.start(*model, tok, emb)) << currentStatusLine() << " training " << ui.isTraining;
    ASSERT_TRUE(runEnded(run));
    const LearnedReport report = currentLearnedReport();
    ASSERT_EQ(report.state, LearnedReport::State::Done);
    EXPECT_EQ(report.dialogues, 2);
    ASSERT_LT(report.learned, 2) << "one epoch of a 16-wide network learns neither reply";
    EXPECT_EQ(report.firstNotLearned.back().line, 3u);
    EXPECT_EQ(report.firstNotLearned.back().message, "7?");
    EXPECT_TRUE(model->calibration().has_value()) << "the run ends with the calibration";

    const std::string text = drawn();
    char offer[128];
    std::snprintf(offer, sizeof offer, texts::TRAIN_UNTIL_LEARNED, UNTIL_LEARNED_EPOCHS);
    for (const std::string& part : {learnedLine(report), std::string(texts::NOT_LEARNED_LINKS),
                                    std::string(texts::NOT_LEARNED_LINE_PREFIX) + "3: 7?", std::string(offer)})
        EXPECT_NE(text.find(part), std::string::npos) << "missing '" << part << "' in:\n" << text;

    // The first link: under the line and the links' title.
    ImVec2 start;
    // The cursor position has a meaning only inside a frame, so the report's top left corner is
    // noted while it is drawn.
    screen.frame([&] {
        start = ImGui::GetCursorScreenPos();
        drawReport();
    });
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const size_t firstLine = report.firstNotLearned.front().line;
    // Two full line steps skip the learned line and the title, and half a text height more lands
    // in the middle of the link. With a 13 pixel font and 4 pixels of spacing that is 2 * 17 + 6.5
    // = 40.5 below the start.
    screen.click(ImVec2(start.x + 20.0f, start.y + 2.0f * line + ImGui::GetTextLineHeight() / 2.0f),
                 [&] { drawReport(); });
    const auto studio = [&] { drawStudio(tok, emb, *model, run); };
    // The click was made with only the report drawn, so the editor first appears here; a few
    // frames let focus and selection settle.
    for (int k = 0; k < 3; ++k) screen.frame(studio);
    const ImGuiInputTextState* state = &ImGui::GetCurrentContext()->InputTextState;
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the editor took the focus";
    // The library keeps one text state for all fields, so the selection read below is the editor's
    // only if the IDs agree.
    ASSERT_EQ(state->ID, ImGui::GetActiveID());
    const std::string editor = TEXT;
    const size_t begin = firstLine == 2 ? editor.find("[USER]TaVi") : editor.find("[USER]7?");
    const size_t end = editor.find('\n', begin);
    // A selection may run backwards, with its start after its end, hence the min and max.
    EXPECT_EQ(std::min(state->GetSelectionStart(), state->GetSelectionEnd()), static_cast<int>(begin));
    EXPECT_EQ(std::max(state->GetSelectionStart(), state->GetSelectionEnd()), static_cast<int>(end));
}

TEST_F(LearnedReportTest, AModelLoadChecksTheEditorsTextAndKeepsTheFilesCalibration) {
    const TestFolder folder{"learned_report"};
    const std::string file = (folder.path() / "model.bin").string();
    adopt(networkThatLearnedTwoDialogues(tok, emb));
    std::strcpy(ui.editorBuf, TWO_DIALOGUES);
    const std::optional<ReplyCalibration> calibration = model->calibration();
    ASSERT_TRUE(calibration.has_value());
    ASSERT_TRUE(saveModelFile(*model, file).ok());
    // Wiping the parameters between save and load means that the two learned dialogues found below
    // can come only from the file.
    nn->resetParameters();
    ASSERT_TRUE(loadModelFile(*model, file).ok());

    // This only asks for the check; drawing the report starts it, so the frame must come before
    // the wait.
    requestLearnedCheck();
    screen.frame([&] { drawReport(); });
    ASSERT_TRUE(runEnded(run));
    const LearnedReport report = currentLearnedReport();
    EXPECT_EQ(report.state, LearnedReport::State::Done);
    EXPECT_EQ(report.learned, 2);
    EXPECT_EQ(report.dialogues, 2);
    // The check must leave the calibration that came with the file as it was.
    EXPECT_EQ(model->calibration(), calibration);
    const std::string text = drawn();
    EXPECT_NE(text.find(learnedLine(report)), std::string::npos) << text;
    EXPECT_EQ(text.find(texts::NOT_LEARNED_LINKS), std::string::npos) << text;
}

TEST_F(LearnedReportTest, TrainingUntilLearnedGoesOnUntilEveryDialogueIsLearned) {
    adopt(networkThatLearnedTwoDialogues(tok, emb));
    // Keeps the adopted network's shape but drops what it had learned, so the run has to learn
    // both dialogues itself.
    nn->resetParameters();
    std::strcpy(ui.editorBuf, TWO_DIALOGUES);
    ui.lr = 0.05f;
    ASSERT_TRUE(run.startUntilLearned(*model, tok, emb, 40));
    ASSERT_TRUE(runEnded(run, std::chrono::seconds(60)));
    const LearnedReport report = currentLearnedReport();
    EXPECT_EQ(report.learned, 2);
    // One run of at most 40 epochs, which says what it learned after how many.
    const TrainStatus last = currentStatus();
    EXPECT_EQ(last.totalEpochs, 40);
    ASSERT_TRUE(ui.run.shown.result.has_value());
    // The epoch at which both are learned isn't fixed, so the texts below are built from the run's
    // own count.
    const int32_t epochs = ui.run.shown.result->epochsDone;
    EXPECT_EQ(last.currentEpoch, epochs);
    // rfind from position 0 is a test of the beginning only; what follows in the status line is
    // left open.
    EXPECT_EQ(currentStatusLine().rfind(formatted("Учить дальше: выучено 2 из 2 диалогов после %d эп", epochs), 0), 0u)
        << currentStatusLine();
    const std::string text = drawn();
    EXPECT_EQ(text.find(texts::NOT_LEARNED_LINKS), std::string::npos);
    EXPECT_NE(text.find(formatted(texts::LEARNED_COURSE_NOW, epochs, 2, 2)), std::string::npos) << text;
}

// What each action leaves of the figures: the learned line stays only while
// it describes the editor's text and the network in it, and the chat marks
// where another network begins to answer.
TEST_F(LearnedReportTest, EachActionLeavesTheLearnedLineAndTheTranscriptTellingWhatTheyDescribe) {
    enum class Action { Load, FailedLoad, Edit, NewModel, ModelLoad, Run, Stop };
    const TestFolder folder{"learned_figures"};
    const std::string modelFile = (folder.path() / "model.bin").string();
    const std::string otherText = (folder.path() / "other.txt").string();
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // case loads it.
    std::ofstream(otherText) << TWO_DIALOGUES;
    const std::string three = std::string(TWO_DIALOGUES) + "[USER]Как дела?[AI]Все хорошо![EOS]\n";
    // The same figures, 2 of 3, in two wordings: the first while they describe the editor's text,
    // the second once that text is no longer the one checked.
    const std::string fresh = formatted(texts::LEARNED_DIALOGUES, 2, 3);
    const std::string earlier = formatted(texts::LEARNED_OF_EARLIER_TEXT, 2, 3);
    const std::string link = std::string(texts::NOT_LEARNED_LINE_PREFIX) + "3: Как дела?";
    const struct {
        const char* name;
        Action action;
        std::string line;       // what the learned line shows, "" for nothing
        bool links;             // the not learned dialogues and the offer to train on
        std::string separator;  // the transcript's last line, "" for the exchange before
    } cases[] = {
        {"a load", Action::Load, earlier, false, ""},
        {"a failed load", Action::FailedLoad, earlier, false, ""},
        {"an edit", Action::Edit, earlier, false, ""},
        {"a new model", Action::NewModel, "", false, texts::CHAT_NEW_NETWORK},
        {"a model load", Action::ModelLoad, fresh, true, formatted(texts::CHAT_NETWORK_FROM_FILE, modelFile.c_str())},
        {"a run", Action::Run, fresh, true, ""},
        {"a stop", Action::Stop, texts::DIALOGUES_NOT_CHECKED, false, ""},
    };
    // Each case starts alike: a network that knows two of the editor's three dialogues, the same
    // network saved to a file, a finished check and one exchange in the chat. Only the action
    // differs, so any change in the texts is due to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetUi();
        adopt(networkThatLearnedTwoDialogues(tok, emb));
        ASSERT_TRUE(saveModelFile(*model, modelFile).ok());
        std::strcpy(ui.editorBuf, three.c_str());
        ASSERT_TRUE(run.startCheck(*model, tok, emb));
        ASSERT_TRUE(runEnded(run));
        answerMessage("Привет!", tok, emb, *model);
        ASSERT_NE(drawn().find(fresh), std::string::npos) << drawn();

        switch (c.action) {
            case Action::Load:
                std::strcpy(ui.fileBuf, otherText.c_str());
                ASSERT_TRUE(loadDataset(tok));
                break;
            case Action::FailedLoad:
                // A load that fails still turns the figures into those of an earlier text.
                std::strcpy(ui.fileBuf, (folder.path() / "missing.txt").c_str());
                ASSERT_FALSE(loadDataset(tok));
                break;
            case Action::Edit: std::strcat(ui.editorBuf, "!"); break;
            case Action::NewModel: ASSERT_TRUE(resetModel(*model)); break;
            case Action::ModelLoad:
                std::strcpy(ui.modelFileBuf, modelFile.c_str());
                ASSERT_TRUE(loadModel(*model));
                screen.frame([&] { drawReport(); });  // starts the check it asked for
                ASSERT_TRUE(runEnded(run));
                break;
            case Action::Run:
                ui.epochs = 1;
                // One epoch at a tiny rate should hardly move the weights, so the run is expected
                // to end at 2 of 3 again.
                ui.lr = 0.0001f;
                ASSERT_TRUE(run.start(*model, tok, emb));
                ASSERT_TRUE(runEnded(run));
                break;
            case Action::Stop:
                // Thirty copies of the text and 500 epochs make the run long enough for the stop
                // to arrive before it is done.
                std::strcpy(ui.editorBuf, repeated(three, 30).c_str());
                ui.epochs = 500;
                // With the status cleared first, a nonzero totalParams can come only from the run
                // started next, so the stop isn't sent before that run reports.
                storeStatus(TrainStatus{});
                ASSERT_TRUE(run.start(*model, tok, emb));
                ASSERT_TRUE(waitUntil([] { return currentStatus().totalParams != 0; }));
                run.requestStop();
                ASSERT_TRUE(runEnded(run));
                break;
        }

        const std::string text = drawn();
        if (c.line.empty()) {
            EXPECT_EQ(text.find("Выучено"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        // A line that isn't meant to be the earlier one must not show the old wording beside the
        // new.
        if (c.line != earlier) {
            EXPECT_EQ(text.find(earlier), std::string::npos) << text;
        }
        // Compares both ways: the link must be there when expected and absent otherwise.
        EXPECT_EQ(text.find(link) != std::string::npos, c.links) << text;
        ASSERT_FALSE(ui.chatLog.empty());
        EXPECT_EQ(ui.chatLog.back().separator, c.separator);
        EXPECT_EQ(ui.chatLog.front().message, "Привет!") << "the exchange before stays";
    }
    // Nothing to tell apart in an empty transcript; one line for two changes in a row.
    ui.chatLog.clear();
    ASSERT_TRUE(resetModel(*model));
    EXPECT_TRUE(ui.chatLog.empty());
    answerMessage("Привет!", tok, emb, *model);
    ASSERT_TRUE(resetModel(*model));
    std::strcpy(ui.modelFileBuf, modelFile.c_str());
    ASSERT_TRUE(loadModel(*model));
    // One exchange and one separator: the load's line takes the place of the one the reset had
    // just added.
    ASSERT_EQ(ui.chatLog.size(), 2u);
    EXPECT_EQ(ui.chatLog.back().separator, formatted(texts::CHAT_NETWORK_FROM_FILE, modelFile.c_str()));
    // The load asked for a check as well; it is started and waited for here, so that it doesn't
    // outlast the test.
    screen.frame([&] { drawReport(); });
    ASSERT_TRUE(runEnded(run));
}
