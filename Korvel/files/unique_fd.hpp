#pragma once

#include <cstddef>
#include <sys/types.h>

// A file descriptor that is closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes it now; 0 or the errno of the failed close.
    int close();
    // Gives the descriptor up without closing it.
    int release() {
        const int released = fd;
        fd = -1;
        return released;
    }

private:
    int fd;
};

// Reads until limit bytes are in or the file ends, going on after an
// interrupted call; the count, or -1 with errno set.
ssize_t readUpTo(int fd, void* out, size_t limit);
