#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training_run.hpp"

// The "Обучение" tab: loading the dataset, the run's settings and start, and
// the latest progress record.
void drawTrainingTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run);

// The tab's parts, in the order drawTrainingTab draws them.
// The file name field and "Загрузить", which fills the editor from that file.
void drawDatasetLoader();
// The epoch and learning-rate sliders and "ПУСК", which starts a run.
void drawRunControls(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun& run);
// The progress bar and the figures of one record.
void drawTrainingStatus(const TrainStatus& status);
