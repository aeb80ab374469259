#pragma once

#include "Korvel/failure.hpp"
#include "Korvel/files/unique_fd.hpp"

#include <cstdint>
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
// name about to be tried, or the folder of an unnamed one; at Rename the name
// the file is about to be renamed from; at SyncFolder the target it became);
// whatever std::exception it throws makes that step fail in place of the real
// call: with its errno when it is a std::system_error, its text as the detail. Tests inject failures this way, and can
// look at the complete, synced temporary file at the Rename step.
using AtomicWriteFault = std::function<void(AtomicWriteStep step, const std::string& temporaryFile)>;

// What became of a write. Only Written and NotDurable replaced the file; every
// other outcome left the old file (or its absence) as it was.
enum class AtomicWriteStatus {
    Written,
    NotDurable,    // replaced, but the folder's sync failed: a power loss may bring the old file back
    BadName,       // empty, ".", ".." or ending in "/": no file name
    NotAFile,      // the name, or what its link points to, is a folder or another non-file
    ReadOnly,      // the existing file may not be written by this process, or is read-only for everyone
    HardLinked,    // the file has other names (hard links), which a replacement would split from it
    DanglingLink,  // a symbolic link to a file in a folder that does not exist, or a loop of links
    Failed,        // a call failed before the rename
};

struct AtomicWriteResult {
    AtomicWriteStatus status = AtomicWriteStatus::Written;
    // The call that failed or the check that refused, with its file; empty when Written.
    Failure failure;
    // The file really written: the end of the link chain when `path` was a link.
    std::string target;
    bool replaced() const { return status == AtomicWriteStatus::Written || status == AtomicWriteStatus::NotDurable; }
};

// Replaces the file at path by the pieces, written one after the other, so
// that a crash or a failure never leaves a partial file there. The content is
// written whole into an unnamed temporary file in the target's folder where
// the file system offers one (a named one beside the target otherwise), synced,
// linked in under a temporary name and renamed over the target; then the folder
// is synced so the rename itself is durable. A symbolic link is followed to the
// file it points to, which is replaced in its own folder, so the link stays a
// link; a dangling one gets its target created. A replaced file keeps its
// permission bits (never setuid or setgid) and, where the process may, its owner
// and extended attributes; a new one gets the usual ones under the umask. A file
// with other hard links is refused, since a new file would split them apart.
// Named temporaries are ".<file name>.tavi-<pid>-<12 hex digits>" beside the
// file; those that a killed write of this target left (a process that is gone,
// a regular file of this user with one link) go on the next write.
AtomicWriteResult writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                      const AtomicWriteFault& fault = {});
AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view bytes,
                                      const AtomicWriteFault& fault = {});

// How many fsync calls of writeFileAtomically have succeeded in this process,
// file and folder syncs alike: a write that is durable makes two.
uint64_t atomicWriteSyncs();
