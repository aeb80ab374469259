#pragma once

#include <string>
#include <string_view>

// A file descriptor that is closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes it now; "" or the failed close and its error.
    std::string close();
    // Gives the descriptor up without closing it.
    int release() {
        const int released = fd;
        fd = -1;
        return released;
    }

private:
    int fd;
};

// The calls of writeFileAtomically, in their order, so that a test can make one of them fail.
enum class AtomicWriteStep {
    None,
    CreateTemporary,
    Write,
    SyncFile,
    CloseFile,
    Rename,
    SyncFolder,
};

// Replaces the file at path by bytes so that a crash or a failure never leaves
// a partial file there: a temporary file beside it is written whole, synced and
// renamed over it, then the folder is synced so the rename itself is durable.
// Returns "" on success, otherwise the failed call, the file and the error.
// Any failure before the rename removes the temporary file and leaves the old
// file as it was. failAt makes that step fail as with EIO (for tests).
std::string writeFileAtomically(const std::string& path, std::string_view bytes,
                                AtomicWriteStep failAt = AtomicWriteStep::None);
