#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

#include <string>

// The actions on the dataset and model files behind the training tab's buttons
// and the questions about unsaved work and files. Each says in the status line
// what it did and returns whether it did it.

// Fills the editor from the file named in "Файл"; its text then counts as
// saved, and the file as the editor's (whole or not, as the load says).
bool loadDataset(const Tokenizer& tok);
// "Сохранить": writes the editor over the file named in "Файл", or asks first
// when that is a file the editor does not hold whole.
bool saveDataset();
// Writes the editor over path (absolute), atomically, without asking.
bool writeDataset(const std::string& path);
// The model actions are refused while a run is under way, which has the network to itself.
// "Сохранить модель": to "Модель", or asks first when that is a file the
// network does not come from, or not a model file.
bool saveModel(ModelRecord& model);
bool writeModel(ModelRecord& model, const std::string& path);
// "Загрузить модель" from "Модель"; a file of another learning rule is not
// loaded but asked about.
bool loadModel(ModelRecord& model);
// The answer "Загрузить" to that question.
bool loadModelOfOtherRule(ModelRecord& model, const std::string& path);
// Back to the start-up weights.
bool resetModel(ModelRecord& model);

// The vocabulary coverage line for the editor's text of this moment.
void showCoverage(const Tokenizer& tok);
