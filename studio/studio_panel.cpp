#include "studio/studio_panel.hpp"

#include "studio/bordered_child.hpp"
#include "studio/chat_tab.hpp"
#include "studio/learned_report.hpp"
#include "studio/path_choice.hpp"
#include "studio/training_tab.hpp"
#include "studio/ui_state.hpp"

#include <imgui.h>

static void drawTabs(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run) {
    if (!ImGui::BeginTabBar("Tabs", ImGuiTabBarFlags_None)) return;
    if (ImGui::BeginTabItem("Чат", nullptr, ImGuiTabItemFlags_None)) {
        drawChatTab(tok, emb, nn);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Обучение", nullptr, ImGuiTabItemFlags_None)) {
        drawTrainingTab(tok, emb, nn, run);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

static void drawDatasetEditor() {
    ImGui::BeginChild("Right", ImVec2(0.0f, 0.0f));
    ImGui::Text("Редактор датасета:");
    // A link of the training tab focuses the editor; its callback then selects the line.
    if (takeEditorFocus()) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##ed", ui.editorBuf, sizeof ui.editorBuf, ImVec2(-1.0f, -1.0f),
                              ImGuiInputTextFlags_CallbackAlways, applyEditorLine);
    ImGui::EndChild();
}

void drawStudio(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run) {
    // Whichever tab is open: a measured default is taken as soon as it is in.
    adoptPathTiming(nn);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Position and size apply every frame, so the panel follows a resized window.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_None, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display, ImGuiCond_None);
    ImGui::Begin("Studio", nullptr, ImGuiWindowFlags_NoDecoration);
    beginBorderedChild("Left", ImVec2(0.4f * display.x, 0.0f));
    drawTabs(tok, emb, nn, run);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, -1.0f);
    drawDatasetEditor();
    ImGui::End();
}
