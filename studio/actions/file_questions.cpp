/*
 * Shows the pending file question as a modal popup and carries out its answer. The question, its
 * path and its text wait in the shared ui state; drawing opens the popup while a question is
 * pending, and a button or Escape passes the answer on, which clears the question before a
 * confirmed action runs.
 */
#include "studio/actions/file_questions.hpp"

#include "studio/actions/file_actions.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/widgets/modal_keys.hpp"

#include <imgui.h>

#include <string>

namespace {

constexpr float ANSWER_BUTTON_WIDTH = 150.0f;
constexpr float QUESTION_WRAP_WIDTH = 520.0f;

const char* titleOf(FileQuestion question) {
    // The title is also the popup's ImGui id, so both replace questions share one popup.
    return question == FileQuestion::LoadOtherRule ? texts::OTHER_RULE_TITLE : texts::REPLACE_TITLE;
}

}  // namespace

void answerFileQuestion(bool confirmed, ModelRecord& model) {
    const FileQuestion question = ui.work.fileQuestion;
    // The path is the one asked about, whatever the field says by now.
    const std::string path = ui.work.fileQuestionPath;
    // Cleared before the action, so that a question raised by the action itself would not be
    // wiped. A second answer in the same frame finds None and does nothing. The popup is closed
    // from within, so this must run between its begin and end calls.
    ui.work.fileQuestion = FileQuestion::None;
    ImGui::CloseCurrentPopup();
    if (!confirmed) return;
    switch (question) {
    case FileQuestion::ReplaceDataset: writeDataset(path); break;
    case FileQuestion::ReplaceModel: writeModel(model, path); break;
    case FileQuestion::LoadOtherRule: loadModelOfOtherRule(model, path); break;
    case FileQuestion::None: break;
    }
}

void drawFileQuestion(ModelRecord& model) {
    const FileQuestion question = ui.work.fileQuestion;
    if (question == FileQuestion::None) return;
    const char* title = titleOf(question);
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Pinned by the middle of its bottom edge: on a 1280 by 720 display that point is (640, 432),
    // and longer text grows upwards.
    ImGui::SetNextWindowPos(ImVec2(0.5f * display.x, 0.6f * display.y), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(QUESTION_WRAP_WIDTH);
    // Drawn unformatted, so a percent sign in a file name stays plain text.
    ImGui::TextUnformatted(ui.work.fileQuestionText.c_str());
    ImGui::PopTextWrapPos();
    const char* yes = question == FileQuestion::LoadOtherRule ? texts::ANSWER_LOAD : texts::ANSWER_REPLACE;
    if (ImGui::Button(yes, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f))) answerFileQuestion(true, model);
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_CANCEL, ImVec2(ANSWER_BUTTON_WIDTH, 0.0f))) answerFileQuestion(false, model);
    // Escape cancels; Return answers nothing, since the question's one other answer writes over a file or loads one.
    if (modalKey() == ModalKey::Cancel) answerFileQuestion(false, model);
    ImGui::EndPopup();
}
