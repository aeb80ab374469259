#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

// The last session, kept in the settings file between two starts.

// At start: the file names, the run's settings and the compute path of the
// settings file, then the dataset and the model file when they exist; the
// status line says what came back. Without a settings file nothing changes; a
// damaged one is ignored with one line on stderr.
void restoreSession(const Tokenizer& tok, ModelRecord& model);
// At the end: the same, written for the next start. A failure is one line on stderr.
void keepSession(const NeuralNetwork& nn);
