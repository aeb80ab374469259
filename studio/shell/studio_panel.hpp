#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"

// The full-window "Studio" panel of one frame: the tabs on the left, the
// dataset editor on the right. Call between ImGui::NewFrame and ImGui::Render.
void drawStudio(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run);
