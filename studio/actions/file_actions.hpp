#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

// The actions on the dataset and model files behind the training tab's buttons
// and the question about unsaved work. Each says in the status line what it
// did and returns whether it did it.

// Fills the editor from the file named in "Файл"; its text then counts as saved.
bool loadDataset(const Tokenizer& tok);
// Writes the editor over the file named in "Файл", atomically.
bool saveDataset();
// The model actions are refused while a run is under way, which has the network to itself.
bool saveModel(ModelRecord& model);
bool loadModel(ModelRecord& model);
// Back to the start-up weights.
bool resetModel(ModelRecord& model);

// The vocabulary coverage line for the editor's text of this moment.
void showCoverage(const Tokenizer& tok);
