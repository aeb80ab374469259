#pragma once

#include "Korvel/files/unique_fd.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

// The calls of writeFileAtomically, in their order, so that a test can make one of them fail.
enum class AtomicWriteStep {
    CreateTemporary,
    Write,
    SyncFile,
    CloseFile,
    Rename,
    SyncFolder,
};

// Runs before each step with the temporary file's name (at CreateTemporary the
// name about to be tried, at SyncFolder the target it became); whatever std::exception it throws makes that step
// fail, with the exception's text in place of the call's error. Tests inject
// failures this way, and can look at the complete, synced temporary file at
// the Rename step.
using AtomicWriteFault = std::function<void(AtomicWriteStep step, const std::string& temporaryFile)>;

// Replaces the file at path by the pieces, written one after the other, so
// that a crash or a failure never leaves a partial file there: a temporary
// file beside it is written whole, synced and renamed over it, then the folder
// is synced so the rename itself is durable. A replaced file keeps its
// permissions; a new one gets the usual ones under the umask.
// Returns "" on success, otherwise the failed call, the file and the error;
// only a message that ends in "after the rename" means the file was replaced.
// Any failure before the rename removes the temporary file and leaves the old
// file as it was.
std::string writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                const AtomicWriteFault& fault = {});
std::string writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicWriteFault& fault = {});
