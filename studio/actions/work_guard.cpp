#include "studio/actions/work_guard.hpp"

#include "studio/actions/file_actions.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/actions/save_target.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/widgets/modal_keys.hpp"

#include <imgui.h>

#include <cstring>
#include <string>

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

// Where the question's "Сохранить" writes one part of the work, or why it writes nowhere.
struct GuardTarget {
    std::string path;   // absolute; "" when there is nowhere to write without another question
    std::string whyNot;
};

// The file the work came from, or for work of no file the name in the field
// where no file is yet; never the file the action is about to load, and never
// one that would need a question of its own (a partial load, another file).
GuardTarget guardTarget(const std::string& own, const char* field, bool loadsField,
                        std::string (*replaceReason)(const std::string&)) {
    const std::string path = own.empty() ? pointedPath(field) : own;
    if (loadsField && sameFile(path, pointedPath(field)))
        return {"", formatted(texts::IS_THE_FILE_LOADED, nameForField(path).c_str())};
    if (std::string reason = replaceReason(path); !reason.empty()) return {"", reason};
    return {path, ""};
}

GuardTarget datasetTarget(GuardedAction action) {
    return guardTarget(ui.work.editorFile, ui.fileBuf, action == GuardedAction::LoadDataset, datasetReplaceReason);
}

GuardTarget modelTarget(GuardedAction action) {
    return guardTarget(ui.work.modelFile, ui.modelFileBuf, action == GuardedAction::LoadModel, modelReplaceReason);
}

bool datasetAtStake(GuardedAction action) { return touchesDataset(action) && editorUnsaved(); }
bool modelAtStake(GuardedAction action) { return touchesModel(action) && ui.work.modelUnsaved; }

// Whether "Сохранить" has somewhere to write every part the action would lose.
bool canSave(GuardedAction action) {
    return (!datasetAtStake(action) || !datasetTarget(action).path.empty()) &&
           (!modelAtStake(action) || !modelTarget(action).path.empty());
}

// Saves what the action would lose; false when a save failed (the status line says why).
bool saveFor(GuardedAction action, ModelRecord& model) {
    if (datasetAtStake(action) && !writeDataset(datasetTarget(action).path)) return false;
    if (modelAtStake(action) && !writeModel(model, modelTarget(action).path)) return false;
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
    if (modelAtStake(action) && ui.isTraining) {
        if (datasetAtStake(action) && !writeDataset(datasetTarget(action).path)) return drop();
        ui.work.saveWhenRunEnds = true;
        run.requestStop();
        return;
    }
    if (saveFor(action, model)) finish(action, tok, model);
    else drop();
}

// One line of what is unsaved where (the file it came from, else the new file
// "Сохранить" makes), and why "Сохранить" will not write it, if so.
void drawUnsavedPart(const std::string& own, const GuardTarget& target, const char* unsaved, const char* noFile) {
    const std::string& file = own.empty() ? target.path : own;
    if (file.empty()) ImGui::TextUnformatted(noFile);
    else ImGui::Text(unsaved, nameForField(file).c_str());
    if (!target.whyNot.empty()) ImGui::TextUnformatted(target.whyNot.c_str());
}

constexpr float ANSWER_BUTTON_WIDTH = 150.0f;

// Wrapped to the row of answers, so the popup keeps its width and its answers their places.
void drawQuestionBody(GuardedAction action) {
    const float answersWidth = 3.0f * ANSWER_BUTTON_WIDTH + 2.0f * ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + answersWidth);
    if (datasetAtStake(action))
        drawUnsavedPart(ui.work.editorFile, datasetTarget(action), texts::DATASET_UNSAVED,
                        texts::DATASET_UNSAVED_NO_FILE);
    if (modelAtStake(action))
        drawUnsavedPart(ui.work.modelFile, modelTarget(action),
                        ui.isTraining ? texts::MODEL_TRAINING_UNSAVED : texts::MODEL_UNSAVED, texts::MODEL_UNSAVED_NO_FILE);
    if (!canSave(action)) ImGui::TextUnformatted(texts::SAVE_ELSEWHERE);
    ImGui::TextUnformatted(ui.work.saveWhenRunEnds ? texts::SAVE_WHEN_RUN_STOPS : questionFor(action));
    ImGui::PopTextWrapPos();
}

}  // namespace

bool editorUnsaved() { return std::strcmp(ui.editorBuf, ui.work.editorSavedText.c_str()) != 0; }

std::string windowTitle() {
    std::string title;
    // A load that is not the file byte for byte is not saved in it either.
    if (editorUnsaved() || !ui.work.editorShortfall.empty()) title += "*";
    title += ui.work.editorFile.empty() ? texts::NO_DATASET_FILE : nameForField(ui.work.editorFile);
    title += " · ";
    if (ui.work.modelUnsaved) title += "*";
    title += ui.work.modelFile.empty() ? texts::NO_MODEL_FILE : nameForField(ui.work.modelFile);
    return title + " — TaVi Studio";
}

bool losesUnsavedWork(GuardedAction action) { return datasetAtStake(action) || modelAtStake(action); }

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

void answerUnsavedQuestion(UnsavedAnswer answer, const Tokenizer& tok, ModelRecord& model, TrainingRun& run) {
    const GuardedAction action = ui.work.pendingGuard;
    if (action == GuardedAction::None) return;
    switch (answer) {
    case UnsavedAnswer::Save:
        if (canSave(action) && !ui.work.saveWhenRunEnds) answerSave(action, tok, model, run);
        break;
    case UnsavedAnswer::Discard:
        if (!ui.work.saveWhenRunEnds) finish(action, tok, model);
        break;
    case UnsavedAnswer::Cancel: drop(); break;
    }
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
        if (writeModel(model, modelTarget(action).path)) finish(action, tok, model);
        else drop();
    }
    drawQuestionBody(action);
    ImGui::BeginDisabled(ui.work.saveWhenRunEnds);
    ImGui::BeginDisabled(!canSave(action));
    if (ImGui::Button(texts::ANSWER_SAVE, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f)))
        answerUnsavedQuestion(UnsavedAnswer::Save, tok, model, run);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_DISCARD, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f)))
        answerUnsavedQuestion(UnsavedAnswer::Discard, tok, model, run);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_CANCEL, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f)))
        answerUnsavedQuestion(UnsavedAnswer::Cancel, tok, model, run);
    // Return is "Сохранить", the answer that loses nothing (none when there is
    // nowhere to save); Escape is "Отмена".
    const ModalKey key = modalKey();
    if (key == ModalKey::Default) answerUnsavedQuestion(UnsavedAnswer::Save, tok, model, run);
    if (key == ModalKey::Cancel) answerUnsavedQuestion(UnsavedAnswer::Cancel, tok, model, run);
    ImGui::EndPopup();
}
