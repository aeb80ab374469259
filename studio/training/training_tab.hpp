#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "app/loss_curve.hpp"
#include "studio/training/training_run.hpp"

#include <cstdint>

// The "Обучение" tab: loading and saving the dataset, the run's settings, start
// and stop, the latest progress record, the loss curves and the coverage.
void drawTrainingTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run);

// The tab's parts, in the order drawTrainingTab draws them.
// The file name field with its chooser, "Загрузить", which fills the editor
// from that file (asking first when the editor's text is unsaved), and beside
// it the button that saves the editor to it.
void drawDatasetLoader(const Tokenizer& tok, ModelRecord& model);
// The epoch and learning-rate sliders, "ПУСК", which starts a run, and under it
// the button that stops one.
void drawRunControls(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run);
// The progress bar and the figures of one record, with the network's parameter count.
void drawTrainingStatus(const TrainStatus& status, int64_t totalParams);
// The run's loss per record and per epoch.
void drawLossCurves(const LossPlot& plot);
// The editor text's vocabulary coverage.
void drawCoverageLine();
