#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"

#include <string>

// Unsaved work: what is unsaved, the window title that shows it, and the
// question (save, discard, cancel) before an action throws it away.

// The editor's text differs from the one last loaded or saved.
bool editorUnsaved();
// "*dataset.txt · model.bin — TaVi Studio": the two files, "*" before each unsaved one.
std::string windowTitle();
// Whether the action would throw away unsaved work.
bool losesUnsavedWork(GuardedAction action);
// Does the action at once when it loses nothing (or is refused anyway during a
// run), else asks first; the question is drawn by drawUnsavedQuestion.
void askBefore(GuardedAction action, const Tokenizer& tok, ModelRecord& model);
// The window's close button: closes at once or asks, as askBefore.
void requestClose(const Tokenizer& tok, ModelRecord& model);
enum class UnsavedAnswer { Save, Discard, Cancel };
// The answer to the pending question, as its buttons give it: "Сохранить"
// saves each part of the work to the file it came from (or a new file named
// in its field), never to the file the action loads nor over one that would
// need a question of its own; without such a file it is not offered.
void answerUnsavedQuestion(UnsavedAnswer answer, const Tokenizer& tok, ModelRecord& model, TrainingRun& run);
// The modal question of a pending action, and the save it waits for when
// "Сохранить" was chosen while a run is under way.
void drawUnsavedQuestion(const Tokenizer& tok, ModelRecord& model, TrainingRun& run);
