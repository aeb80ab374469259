#include "studio/shell/studio_panel.hpp"

#include "studio/widgets/bordered_child.hpp"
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

static constexpr float MIN_LEFT_PANE_WIDTH = 500.0f;

static void drawTabs(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    if (!ImGui::BeginTabBar("Tabs", ImGuiTabBarFlags_None)) return;
    if (ImGui::BeginTabItem("Чат", nullptr, ImGuiTabItemFlags_None)) {
        drawChatTab(tok, emb, model, &run);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Обучение", nullptr, ImGuiTabItemFlags_None)) {
        drawTrainingTab(tok, emb, model, run);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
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
    // The tabs keep the width of their widest row (the model buttons, the chat's
    // speed line) in a small window, and scroll where even that is not enough.
    const float leftWidth = std::max(0.4f * display.x, MIN_LEFT_PANE_WIDTH);
    beginBorderedChild("Left", ImVec2(leftWidth, 0.0f), ImGuiWindowFlags_HorizontalScrollbar);
    drawTabs(tok, emb, model, run);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, -1.0f);
    drawDatasetEditor();
    drawUnsavedQuestion(tok, model, run);
    drawFileQuestion(model);
    ImGui::End();
}
