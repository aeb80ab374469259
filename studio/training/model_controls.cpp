#include "studio/training/model_controls.hpp"

#include "studio/actions/file_actions.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/actions/work_guard.hpp"

#include <imgui.h>

void drawModelControls(const Tokenizer& tok, ModelRecord& model) {
    // A file chosen in the chooser is loaded, as "Загрузить модель" would.
    const bool chosen = drawFileField(texts::MODEL_FILE, ui.modelFileBuf, sizeof ui.modelFileBuf);
    if (ImGui::Button(texts::SAVE_MODEL)) saveModel(model);
    ImGui::SameLine();
    if (ImGui::Button(texts::LOAD_MODEL) || chosen) askBefore(GuardedAction::LoadModel, tok, model);
    ImGui::SameLine();
    if (ImGui::Button(texts::NEW_MODEL)) askBefore(GuardedAction::NewModel, tok, model);
}
