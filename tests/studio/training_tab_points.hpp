#pragma once

#include "headless_ui.hpp"

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"

// Points to click in the training tab, measured in one frame of its parts:
// the buttons and sliders of the file row and of the run controls.
struct TrainingTabPoints {
    ImVec2 loadButton;
    ImVec2 saveButton;
    ImVec2 epochsSlider;
    ImVec2 lrSlider;
    ImVec2 lrLeftEnd;
    ImVec2 startButton;
    ImVec2 stopButton;
};

TrainingTabPoints measureTrainingTab(HeadlessUi& screen, const Tokenizer& tok, const Embedder& emb,
                                     ModelRecord& model, TrainingRun& run);
