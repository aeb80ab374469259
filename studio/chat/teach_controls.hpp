#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"

#include <string>

// Teaching in place: under a reply the network is unsure of (or one put into
// the dataset), a field for the right answer and "Научить", which writes the
// dialogue into the editor, trains on it and asks the message again.

// Whether the answer field is drawn this frame.
bool teachControlsShown();
// The height the teach controls and the first-start note take under the chat's
// speed line, so that the transcript leaves room for them.
float chatNotesHeight();
// The answer field and "Научить", then, before the network has learned or
// loaded anything, the one line that says where to start.
void drawTeachControls(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run);
// Puts message and answer into the editor as a dialogue (in place of the
// message's dialogue when it holds one), asks the editor to show it and starts
// a run on the editor with the tab's values; true when the run started.
bool teach(const std::string& message, const std::string& answer, const Tokenizer& tok, const Embedder& emb,
           ModelRecord& model, TrainingRun& run);
// Called every frame: once the run a teach started is over, however it ended,
// answers its message again in the chat.
void answerTaughtMessage(const Tokenizer& tok, const Embedder& emb, ModelRecord& model);
