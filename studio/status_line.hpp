#pragma once

#include "Korvel/core.hpp"
#include "app/dataset_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The training tab's status line: one text for the outcome of each action or run.

std::string loadStatus(const DatasetLoad& load, const char* fileName);
std::string saveStatus(const AtomicWriteResult& written, size_t bytes, const char* fileName);
// Why a save was refused before anything was written, in the user's words;
// nullptr for a write that was made or that failed.
const char* writeRefusalReason(AtomicWriteStatus status);
// The settings a run really took, after clamping.
std::string runStartStatus(int32_t epochs, double lr);
// A run that ended by itself or was stopped, of epochs epochs of stepsPerEpoch steps.
std::string runEndStatus(const RunOutcome& outcome, int32_t epochs, int64_t stepsPerEpoch);
std::string runFailedStatus(const char* error);
// A text with fewer than two vocabulary words, on which no run starts.
std::string nothingToLearnStatus(size_t tokens);
