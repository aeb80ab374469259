#include "studio/shell/studio_panel.hpp"

#include "studio/widgets/bordered_child.hpp"
#include "studio/widgets/wrapped_text.hpp"
#include "studio/chat/chat_tab.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/chat/teach_controls.hpp"
#include "studio/training/training_tab.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/actions/file_questions.hpp"
#include "studio/actions/work_guard.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

static constexpr float MIN_LEFT_PANE_WIDTH = 500.0f;
// A longer status line scrolls within its region rather than push the tab above it away.
static constexpr float STATUS_MAX_LINES = 3.0f;

// ---- The left pane ------------------------------------------------------------
// The tab bar on top and the status line at the bottom stay where they are; only
// the open tab's body between them scrolls. So the outcome of an action is in
// view whatever the tab holds, and a click on a tab always lands on the tab.

// The height the status line takes under the tab's body: its separator and its
// text wrapped at the pane's width, one line at least.
static float statusRegionHeight(const std::string& status) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    const float text = ImGui::CalcTextSize(status.c_str(), status.c_str() + status.size(), false,
                                           ImGui::GetContentRegionAvail().x).y;
    return std::clamp(text, line, STATUS_MAX_LINES * line) + 2.0f * style.ItemSpacing.y + 1.0f;
}

static void drawStatusRegion(const std::string& status) {
    ImGui::Separator();
    ImGui::BeginChild("Status", ImVec2(0.0f, 0.0f));
    drawWrappedText(status);
    ImGui::EndChild();
}

// A tab's contents in a pane of their own that scrolls, reaching down to the status line.
static bool beginTabBody(const char* id, float statusHeight) {
    return ImGui::BeginChild(id, ImVec2(0.0f, -statusHeight), false, ImGuiWindowFlags_HorizontalScrollbar);
}

static void drawTabs(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run,
                     float statusHeight) {
    if (!ImGui::BeginTabBar("Tabs", ImGuiTabBarFlags_None)) return;
    if (ImGui::BeginTabItem("Чат", nullptr, ImGuiTabItemFlags_None)) {
        if (beginTabBody("ChatBody", statusHeight)) drawChatTab(tok, emb, model, &run);
        ImGui::EndChild();
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Обучение", nullptr, ImGuiTabItemFlags_None)) {
        if (beginTabBody("TrainingBody", statusHeight)) drawTrainingTab(tok, emb, model, run);
        ImGui::EndChild();
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

static void drawLeftPane(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run,
                         float width) {
    beginBorderedChild("Left", ImVec2(width, 0.0f), ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const std::string status = currentStatusLine();
    drawTabs(tok, emb, model, run, statusRegionHeight(status));
    drawStatusRegion(status);
    ImGui::EndChild();
}

// Moves the cursor to where it was asked for, once the editor has the focus;
// the editor then scrolls to show it.
static int placeRequestedCursor(ImGuiInputTextCallbackData* data) {
    const int at = ui.work.editorCursorRequest;
    if (at < 0) return 0;
    ui.work.editorCursorRequest = -1;
    data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(at, data->BufTextLen);
    return 0;
}

static int editorCallback(ImGuiInputTextCallbackData* data) {
    applyEditorLine(data);
    return placeRequestedCursor(data);
}

static void drawDatasetEditor() {
    ImGui::BeginChild("Right", ImVec2(0.0f, 0.0f));
    ImGui::Text("Редактор датасета:");
    // A link of the training tab focuses the editor; its callback then selects
    // the line. A taught dialogue asks for the focus too, once no other field
    // is active: an active editor shows its own copy of the text, so the focus
    // comes after the text was changed and the editor takes the new text.
    const bool cursorWanted = ui.work.editorCursorRequest >= 0 && !ImGui::IsAnyItemActive();
    if (takeEditorFocus() || cursorWanted) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##ed", ui.editorBuf, sizeof ui.editorBuf, ImVec2(-1.0f, -1.0f),
                              ImGuiInputTextFlags_CallbackAlways, editorCallback);
    ImGui::EndChild();
}

void drawStudio(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    run.follow();
    answerTaughtMessage(tok, emb, model);
    // Whichever tab is open: a measured default is taken as soon as it is in.
    adoptPathTiming(model.network());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Position and size apply every frame, so the panel follows a resized window.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_None, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display, ImGuiCond_None);
    ImGui::Begin("Studio", nullptr, ImGuiWindowFlags_NoDecoration);
    // The tabs keep the width of their widest row (the model buttons) in a small
    // window, and scroll where even that is not enough.
    const float leftWidth = std::max(0.4f * display.x, MIN_LEFT_PANE_WIDTH);
    drawLeftPane(tok, emb, model, run, leftWidth);
    ImGui::SameLine(0.0f, -1.0f);
    drawDatasetEditor();
    drawUnsavedQuestion(tok, model, run);
    drawFileQuestion(model);
    ImGui::End();
}
