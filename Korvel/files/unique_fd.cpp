/*
 * Closes an owned descriptor once and gathers partial reads into one; ownership moves through
 * release(), which leaves -1 behind, so a moved-from object closes nothing.
 */
#include "Korvel/files/unique_fd.hpp"

#include <cerrno>

#include <unistd.h>

UniqueFd::~UniqueFd() {
    if (fd >= 0) ::close(fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // Closed before the new one is taken, or it would leak.
        if (fd >= 0) ::close(fd);
        fd = other.release();
    }
    return *this;
}

int UniqueFd::close() {
    const int closing = release();
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (closing >= 0 && ::close(closing) != 0) return errno;
    return 0;
}

ssize_t readUpTo(int fd, void* out, size_t limit) {
    auto* at = static_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < limit) {
        // A read may return less than asked; the next continues behind it.
        const ssize_t n = ::read(fd, at + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
