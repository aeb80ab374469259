/*
 * Draws the training tab with Dear ImGui, one frame per call. The input widgets write straight
 * into the shared `ui` fields, and a run reads its text, epochs and rate from there when it
 * starts, so the start button hands over no settings. Progress comes back as the latest stored
 * record.
 */
#include "studio/training_tab.hpp"

#include "studio/dataset_file.hpp"
#include "studio/device_controls.hpp"
#include "studio/model_controls.hpp"
#include "studio/status_text.hpp"
#include "studio/ui_state.hpp"

#include <imgui.h>

void drawTrainingTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run) {
    drawDatasetLoader();
    drawRunControls(tok, emb, nn, run);
    // currentStatus() returns a copy taken under its lock, so the figures drawn in a frame belong
    // to one record even if the run stores another meanwhile.
    drawTrainingStatus(currentStatus());
    drawModelControls(nn);
    drawDeviceControls(nn);
}

void drawDatasetLoader() {
    // Both buffers must stay arrays: on a pointer, sizeof would give the pointer's size as the
    // capacity.
    ImGui::InputText("Файл", ui.fileBuf, sizeof ui.fileBuf);
    if (ImGui::Button("Загрузить", ImVec2(0.0f, 0.0f)))
        loadFileIntoEditor(ui.fileBuf, ui.editorBuf, sizeof ui.editorBuf);
}

void drawRunControls(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run) {
    ImGui::SliderInt("Эпохи", &ui.epochs, 1, 500, "%d", ImGuiSliderFlags_None);
    ImGui::SliderFloat("LR", &ui.lr, 0.0001f, 0.1f, "%.3f", ImGuiSliderFlags_None);
    // A click during a run is ignored without a sign.
    if (ImGui::Button("ПУСК", ImVec2(-1.0f, 40.0f))) run.start(nn, tok, emb);
}

void drawTrainingStatus(const TrainStatus& status) {
    // The bar takes a fraction, so 25 percent becomes 0.25.
    ImGui::ProgressBar(status.percentage / 100.0f, ImVec2(-1.0f, 20.0f));
    ImGui::Text("%d / %d", status.currentEpoch, status.totalEpochs);
    ImGui::Text("ETA: %s", formatTime(status.eta).c_str());
    ImGui::Text("Токенов: %d / %d", status.currentToken, status.totalTokens);
    ImGui::Text("Текущий Loss: %.6f", status.currentLoss);
    ImGui::Text("Loss эпохи: %.6f", status.lastEpochLoss);
    ImGui::Text("Скорость обучения: %.1f t/s", status.speed);
    ImGui::Text("Параметров: %s (%s)", formatParamCount(status.totalParams).c_str(),
                formatMemorySize(status.totalParams).c_str());
}
