#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "app/session_settings.hpp"

// The last session, kept in the settings file between two starts.

// Read once at start, before the window opens (it has the window's place).
// Without a settings file, or without a known folder for it, it reads as
// Missing; a damaged one is ignored with one line on stderr.
SettingsLoad readLastSession();
// Then, once the network is built: the chat's transcript of its own file (a
// damaged one ignored with one line on stderr), the file names, the run's
// settings and the compute path of the settings file, then the dataset and the
// model file when they exist; the status line says what came back.
void restoreSession(const SettingsLoad& last, const Tokenizer& tok, ModelRecord& model);
// At the end: the same and the window's place, written for the next start, the
// transcript's newest entries within its file's bound. A failure is one line
// on stderr.
void keepSession(const NeuralNetwork& nn, const WindowRect& window);
