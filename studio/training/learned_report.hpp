#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstddef>
#include <vector>

struct ImGuiInputTextCallbackData;

// The line "Выучено диалогов: N из M" of the training tab: what the end of the
// last run, or the check after a model load, found of the editor's dialogues.

// The report the line shows, as the interface last took it in.
LearnedReport currentLearnedReport();
// Empties the line and drops a check not yet begun: a new network has nothing checked.
void clearLearnedReport();
// A load failed: the line's figures are those of the text before it.
void markLearnedReportEarlier();
// Whether the line's figures describe a text other than the editor's.
bool learnedReportIsEarlier();

// Asks for a check of the editor's text once no run is under way (after a model load).
void requestLearnedCheck();

// Draws the line, its links and the offer to train on; starts the requested
// check. Called from the training tab.
void drawLearnedReport(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run);

// The editor's side of a link: the line to select, focused once.
void requestEditorLine(size_t line);
// True once per request, on the frame that must focus the editor.
bool takeEditorFocus();
// The editor's input callback: selects the requested line and scrolls to it.
int applyEditorLine(ImGuiInputTextCallbackData* data);
