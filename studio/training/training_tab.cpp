#include "studio/training/training_tab.hpp"

#include "studio/training/device_controls.hpp"
#include "studio/actions/file_actions.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/widgets/loss_plot.hpp"
#include "studio/widgets/wrapped_text.hpp"
#include "studio/training/model_controls.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/actions/work_guard.hpp"

#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

void drawTrainingTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    drawDatasetLoader(tok, model);
    drawRunControls(tok, emb, model, run);
    drawTrainingStatus(currentStatus(), model.network().getTotalParameters());
    drawLossCurves(ui.run.shown.loss);
    drawModelControls(tok, model);
    drawDeviceControls(model.network(), &emb);
    drawLearnedReport(tok, emb, model, run);
    // Last, since its height varies with the text: the buttons above keep their places.
    drawCoverageLine();
}

// What a figure or a control means, shown while it is hovered.
static void hint(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A first start leads the way: the button to press next stands out until the
// network has learned or loaded something.
static const ImVec4 FIRST_STEP_COLOUR(0.15f, 0.55f, 0.25f, 1.0f);

static bool beginFirstStep(bool isNext) {
    if (isNext) ImGui::PushStyleColor(ImGuiCol_Button, FIRST_STEP_COLOUR);
    return isNext;
}

static void endFirstStep(bool wasNext) {
    if (wasNext) ImGui::PopStyleColor();
}

void drawDatasetLoader(const Tokenizer& tok, ModelRecord& model) {
    // A file chosen in the chooser is loaded, as "Загрузить" would.
    const bool chosen = drawFileField("Файл", ui.fileBuf, sizeof ui.fileBuf);
    const bool next = beginFirstStep(!ui.work.modelReady && ui.editorBuf[0] == '\0');
    if (ImGui::Button("Загрузить", ImVec2(0.0f, 0.0f)) || chosen) askBefore(GuardedAction::LoadDataset, tok, model);
    endFirstStep(next);
    ImGui::SameLine();
    if (ImGui::Button(texts::SAVE_DATASET)) saveDataset();
}

// A click during a run is ignored without a sign; otherwise the coverage shows
// what the run is about to learn from, or why there is nothing to learn.
static void startRun(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    if (ui.isTraining) return;
    showCoverage(tok);
    run.start(model, tok, emb);
}

void drawRunControls(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    // Clamped also when typed after a Ctrl+click, and never rounded to the
    // format, so the left end of LR is 0.0001 and not 0.
    ImGui::SliderInt("Эпохи", &ui.epochs, MIN_EPOCHS, MAX_EPOCHS, "%d", ImGuiSliderFlags_AlwaysClamp);
    hint(texts::EPOCHS_HINT);
    ImGui::SliderFloat("LR", &ui.lr, MIN_LR, MAX_LR, "%.4f",
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    hint(texts::LR_HINT);
    const bool next = beginFirstStep(!ui.work.modelReady && ui.editorBuf[0] != '\0');
    if (ImGui::Button("ПУСК", ImVec2(-1.0f, 40.0f))) startRun(tok, emb, model, run);
    endFirstStep(next);
    hint(texts::START_HINT);
    ImGui::BeginDisabled(!ui.isTraining);
    if (ImGui::Button(texts::STOP_RUN, ImVec2(-1.0f, 0.0f))) run.requestStop();
    ImGui::EndDisabled();
}

void drawTrainingStatus(const TrainStatus& status, int64_t totalParams) {
    ImGui::ProgressBar(status.percentage / 100.0f, ImVec2(-1.0f, 20.0f));
    ImGui::Text("%d / %d", status.currentEpoch, status.totalEpochs);
    hint(texts::EPOCH_COUNTER_HINT);
    ImGui::Text("ETA: %s", formatTime(status.eta).c_str());
    hint(texts::ETA_HINT);
    ImGui::Text("Токенов: %d / %d", status.currentToken, status.totalTokens);
    hint(texts::TOKENS_HINT);
    ImGui::Text("Текущий Loss: %.6f", status.currentLoss);
    hint(texts::CURRENT_LOSS_HINT);
    ImGui::Text("Loss эпохи: %.6f", status.lastEpochLoss);
    hint(texts::EPOCH_LOSS_HINT);
    ImGui::Text("Скорость обучения: %.1f t/s", status.speed);
    hint(texts::SPEED_HINT);
    ImGui::Text("Параметров: %s (%s)", formatParamCount(totalParams).c_str(), formatMemorySize(totalParams).c_str());
}

void drawLossCurves(const LossPlot& plot) {
    drawLossPlot(texts::STEP_LOSS_CURVE, "##stepLoss", plot.stepMeans, plot.stepEnds, texts::LOSS_AT_STEP);
    drawLossPlot(texts::EPOCH_LOSS_CURVE, "##epochLoss", plot.epochMeans, plot.epochEnds, texts::LOSS_AT_EPOCH);
}

void drawCoverageLine() {
    if (!ui.coverageLine.empty()) drawWrappedText(ui.coverageLine);
}
