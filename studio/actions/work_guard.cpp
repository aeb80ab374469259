#include "studio/actions/work_guard.hpp"

#include "studio/actions/file_actions.hpp"
#include "studio/shell/texts.hpp"

#include <imgui.h>

#include <cstring>

namespace {

bool touchesDataset(GuardedAction action) {
    return action == GuardedAction::Close || action == GuardedAction::LoadDataset;
}

bool touchesModel(GuardedAction action) { return action != GuardedAction::LoadDataset && action != GuardedAction::None; }

void perform(GuardedAction action, const Tokenizer& tok, ModelRecord& model) {
    switch (action) {
        case GuardedAction::None: break;
        case GuardedAction::Close: ui.work.closeConfirmed = true; break;
        case GuardedAction::LoadDataset: loadDataset(tok); break;
        case GuardedAction::LoadModel: loadModel(model); break;
        case GuardedAction::NewModel: resetModel(model); break;
    }
}

// Saves what the action would lose; false when a save failed (the status line says why).
bool saveFor(GuardedAction action, ModelRecord& model) {
    if (touchesDataset(action) && editorUnsaved() && !saveDataset()) return false;
    if (touchesModel(action) && ui.work.modelUnsaved && !saveModel(model)) return false;
    return true;
}

const char* questionFor(GuardedAction action) {
    switch (action) {
        case GuardedAction::Close: return texts::SAVE_BEFORE_CLOSE;
        case GuardedAction::LoadDataset: return texts::SAVE_BEFORE_LOAD;
        case GuardedAction::LoadModel: return texts::SAVE_BEFORE_LOAD_MODEL;
        case GuardedAction::NewModel: return texts::SAVE_BEFORE_NEW_MODEL;
        case GuardedAction::None: break;
    }
    return "";
}

void finish(GuardedAction action, const Tokenizer& tok, ModelRecord& model) {
    ui.work.pendingGuard = GuardedAction::None;
    ui.work.saveWhenRunEnds = false;
    perform(action, tok, model);
    ImGui::CloseCurrentPopup();
}

void drop() {
    ui.work.pendingGuard = GuardedAction::None;
    ui.work.saveWhenRunEnds = false;
    ImGui::CloseCurrentPopup();
}

// "Сохранить": the model cannot be saved while a run has it, so that run is
// stopped first and the save made once it is over.
void answerSave(GuardedAction action, const Tokenizer& tok, ModelRecord& model, TrainingRun& run) {
    if (touchesModel(action) && ui.work.modelUnsaved && ui.isTraining) {
        if (touchesDataset(action) && editorUnsaved() && !saveDataset()) return drop();
        ui.work.saveWhenRunEnds = true;
        run.requestStop();
        return;
    }
    if (saveFor(action, model)) finish(action, tok, model);
    else drop();
}

void drawQuestionBody(GuardedAction action) {
    if (touchesDataset(action) && editorUnsaved())
        ImGui::Text(texts::DATASET_UNSAVED, ui.fileBuf);
    if (touchesModel(action) && ui.work.modelUnsaved)
        ImGui::Text(ui.isTraining ? texts::MODEL_TRAINING_UNSAVED : texts::MODEL_UNSAVED, ui.modelFileBuf);
    ImGui::TextUnformatted(ui.work.saveWhenRunEnds ? texts::SAVE_WHEN_RUN_STOPS : questionFor(action));
}

constexpr float ANSWER_BUTTON_WIDTH = 150.0f;

}  // namespace

bool editorUnsaved() { return std::strcmp(ui.editorBuf, ui.work.editorSavedText.c_str()) != 0; }

std::string windowTitle() {
    std::string title;
    if (editorUnsaved()) title += "*";
    title += ui.fileBuf;
    title += " · ";
    if (ui.work.modelUnsaved) title += "*";
    title += ui.modelFileBuf;
    return title + " — TaVi Studio";
}

bool losesUnsavedWork(GuardedAction action) {
    return (touchesDataset(action) && editorUnsaved()) || (touchesModel(action) && ui.work.modelUnsaved);
}

void askBefore(GuardedAction action, const Tokenizer& tok, ModelRecord& model) {
    // A model action during a run is refused with a word of why; asking first would only delay that.
    const bool refused = ui.isTraining && action != GuardedAction::Close && action != GuardedAction::LoadDataset;
    if (refused || !losesUnsavedWork(action)) perform(action, tok, model);
    else ui.work.pendingGuard = action;
}

void requestClose(const Tokenizer& tok, ModelRecord& model) {
    // A second close request while the question is open leaves it open.
    if (ui.work.pendingGuard != GuardedAction::None) return;
    askBefore(GuardedAction::Close, tok, model);
}

void drawUnsavedQuestion(const Tokenizer& tok, ModelRecord& model, TrainingRun& run) {
    const GuardedAction action = ui.work.pendingGuard;
    if (action == GuardedAction::None) return;
    if (!ImGui::IsPopupOpen(texts::UNSAVED_TITLE)) ImGui::OpenPopup(texts::UNSAVED_TITLE);
    // Held by its bottom edge, so the answers stay in one place however many lines ask.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.5f * display.x, 0.6f * display.y), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    if (!ImGui::BeginPopupModal(texts::UNSAVED_TITLE, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (ui.work.saveWhenRunEnds && !ui.isTraining) {
        if (saveModel(model)) finish(action, tok, model);
        else drop();
    }
    drawQuestionBody(action);
    ImGui::BeginDisabled(ui.work.saveWhenRunEnds);
    if (ImGui::Button(texts::ANSWER_SAVE, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f))) answerSave(action, tok, model, run);
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_DISCARD, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f))) finish(action, tok, model);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_CANCEL, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f))) drop();
    ImGui::EndPopup();
}
