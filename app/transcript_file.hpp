#pragma once

#include "app/chat_entry.hpp"
#include "Korvel/failure.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The chat's transcript kept between two sessions, in a file of its own beside
// the settings (docs/transcript-format.md has its layout).

// The largest transcript file: the newest entries that fit are kept, the
// oldest dropped first; a larger file is refused unread.
constexpr size_t MAX_TRANSCRIPT_FILE_BYTES = 1024 * 1024;

// The bytes of the file for the newest entries that fit MAX_TRANSCRIPT_FILE_BYTES.
std::string encodeTranscript(const std::vector<ChatEntry>& entries);
// How many of the newest entries encodeTranscript keeps.
size_t keptTranscriptEntries(const std::vector<ChatEntry>& entries);

enum class TranscriptRead {
    Missing,  // no file: a first start, or a chat that was never kept
    Read,
    Ignored,  // unreadable, damaged or too large; `problem` says which check failed
};

struct TranscriptLoad {
    TranscriptRead result = TranscriptRead::Missing;
    std::vector<ChatEntry> entries;
    std::string problem;
};

// The entries of a file's bytes: the magic and version first, the CRC-32 over
// everything, then each length against the bytes that are left.
TranscriptLoad decodeTranscript(const std::string& bytes);

// transcript.bin in the settings folder; "" when that is not known.
std::string transcriptFilePath();
// Never throws; the size is checked before anything is read.
TranscriptLoad readTranscriptFile(const std::string& path);
// Creates the folder when needed and replaces the file atomically; what failed, or nothing.
std::optional<Failure> writeTranscriptFile(const std::string& path, const std::vector<ChatEntry>& entries);
