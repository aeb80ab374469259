#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"

// The "Модель" file field with its chooser, save, load and "new model" (back
// to the start-up weights). Each click says in the status line what it did; all
// three are refused while a run is under way, which has the network to itself,
// and load and "new model" ask first when the model is trained and unsaved. A
// file chosen in the chooser is loaded; a save over a file the network did not
// come from asks first.
void drawModelControls(const Tokenizer& tok, ModelRecord& model);
