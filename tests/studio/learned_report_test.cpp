// The line of what a run learned: after a run and after a model load, its
// links to the editor's lines, and the offer to train on.
#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/files/model_file.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/shell/studio_panel.hpp"
#include "studio/shell/texts.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/test_folder.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Plain ASCII words of the vocabulary, so that a character is a byte in the
// editor's state under every Dear ImGui version.
const char* const TEXT = "x\n[USER]TaVi?[AI]7![EOS]\n[USER]7?[AI]TaVi![EOS]\n";

class LearnedReportTest : public StudioTest {
protected:
    TrainingRun run;  // after nn: stops a run before the network goes

    void SetUp() override {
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
    ASSERT_TRUE(waitUntil([] { return !ui.isTraining; }));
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
    screen.frame([&] {
        start = ImGui::GetCursorScreenPos();
        drawReport();
    });
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const size_t firstLine = report.firstNotLearned.front().line;
    screen.click(ImVec2(start.x + 20.0f, start.y + 2.0f * line + ImGui::GetTextLineHeight() / 2.0f),
                 [&] { drawReport(); });
    const auto studio = [&] { drawStudio(tok, emb, *model, run); };
    for (int k = 0; k < 3; ++k) screen.frame(studio);
    const ImGuiInputTextState* state = &ImGui::GetCurrentContext()->InputTextState;
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the editor took the focus";
    ASSERT_EQ(state->ID, ImGui::GetActiveID());
    const std::string editor = TEXT;
    const size_t begin = firstLine == 2 ? editor.find("[USER]TaVi") : editor.find("[USER]7?");
    const size_t end = editor.find('\n', begin);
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
    nn->resetParameters();
    ASSERT_TRUE(loadModelFile(*model, file).ok());

    requestLearnedCheck();
    screen.frame([&] { drawReport(); });
    ASSERT_TRUE(waitUntil([] { return !ui.isTraining; }));
    const LearnedReport report = currentLearnedReport();
    EXPECT_EQ(report.state, LearnedReport::State::Done);
    EXPECT_EQ(report.learned, 2);
    EXPECT_EQ(report.dialogues, 2);
    EXPECT_EQ(model->calibration(), calibration);
    const std::string text = drawn();
    EXPECT_NE(text.find(learnedLine(report)), std::string::npos) << text;
    EXPECT_EQ(text.find(texts::NOT_LEARNED_LINKS), std::string::npos) << text;
}

TEST_F(LearnedReportTest, TrainingUntilLearnedGoesOnUntilEveryDialogueIsLearned) {
    adopt(networkThatLearnedTwoDialogues(tok, emb));
    nn->resetParameters();
    std::strcpy(ui.editorBuf, TWO_DIALOGUES);
    ui.lr = 0.05f;
    ASSERT_TRUE(run.startUntilLearned(*model, tok, emb, 40));
    ASSERT_TRUE(waitUntil([] { return !ui.isTraining; }, std::chrono::seconds(60)));
    const LearnedReport report = currentLearnedReport();
    EXPECT_EQ(report.learned, 2);
    EXPECT_GT(currentStatus().totalEpochs, 0);
    EXPECT_EQ(drawn().find(texts::NOT_LEARNED_LINKS), std::string::npos);
}
