#pragma once

#include "Korvel/core.hpp"
#include "Korvel/failure.hpp"
#include "Korvel/token/token.hpp"
#include "app/dataset_file.hpp"
#include "app/training_session.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The status line under the tabs: one text for the outcome of each action or run.

// Why a call failed, in the studio's words, from the failure's errno, VkResult
// or call: "нет прав доступа", "на диске нет места", "ошибка устройства Vulkan".
std::string failureReason(const Failure& failure);
// The failure in English on stderr, the studio's one line for the terminal.
void reportFailure(const Failure& failure);

std::string loadStatus(const DatasetLoad& load, const char* fileName);
// What the editor lacks of the file after this load, for the question before a
// save over it; "" when it holds the file byte for byte.
std::string loadShortfall(const DatasetLoad& load);
std::string saveStatus(const AtomicWriteResult& written, size_t bytes, const char* fileName);
// Why a save was refused before anything was written, in the user's words;
// nullptr for a write that was made or that failed.
const char* writeRefusalReason(AtomicWriteStatus status);
// The settings a run really took, after clamping.
std::string runStartStatus(int32_t epochs, double lr);
// A run that ended by itself or was stopped; last is the run's closing record,
// whose epoch and token position a stopped run names, like the figures above.
std::string runEndStatus(const RunOutcome& outcome, const TrainStatus& last);
// The reason only: the caller has printed the failure itself on stderr.
std::string runFailedStatus(const Failure& failure);
// How "Учить дальше" ended: what it learned after how many epochs, and what it
// took back so as not to end worse than it began.
std::string untilLearnedStatus(const RunResult& result);
// Why no run starts on a text of these tokens, or "" when it has something to
// learn: two vocabulary words at least, and one of them not a marker or a blank.
std::string nothingToLearnStatus(const std::vector<int32_t>& tokens, const Tokenizer& tok);
