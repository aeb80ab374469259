#include "Korvel/atomic_file.hpp"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UniqueFd::~UniqueFd() {
    if (fd >= 0) ::close(fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.release();
    }
    return *this;
}

std::string UniqueFd::close() {
    const int closing = release();
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (closing >= 0 && ::close(closing) != 0)
        return "close failed: " + std::error_code(errno, std::generic_category()).message();
    return "";
}

namespace {

std::string failure(const char* call, const std::string& file, int err) {
    return std::string(call) + "(" + file + ") failed: " + std::error_code(err, std::generic_category()).message();
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// One write of the sequence: the step that a test asked to fail fails as with
// EIO before the real call is made.
class AtomicWrite {
public:
    AtomicWrite(const std::string& path, AtomicWriteStep failAt) : path(path), failAt(failAt) {}
    AtomicWrite(const AtomicWrite&) = delete;
    AtomicWrite& operator=(const AtomicWrite&) = delete;
    // A temporary file that was not renamed over the target is not left behind.
    ~AtomicWrite() {
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    std::string run(std::string_view bytes) {
        if (std::string error = createTemporary(); !error.empty()) return error;
        if (std::string error = keepTargetMode(); !error.empty()) return error;
        if (std::string error = writeAll(bytes); !error.empty()) return error;
        if (injected(AtomicWriteStep::SyncFile) || ::fsync(file.get()) != 0)
            return failure("fsync", temporary, errno);
        if (injected(AtomicWriteStep::CloseFile)) return failure("close", temporary, errno);
        if (std::string error = file.close(); !error.empty()) return error + " (" + temporary + ")";
        if (injected(AtomicWriteStep::Rename) || ::rename(temporary.c_str(), path.c_str()) != 0)
            return failure("rename", temporary + " -> " + path, errno);
        temporary.clear();
        return syncFolder();
    }

private:
    const std::string& path;
    AtomicWriteStep failAt;
    std::string temporary;
    UniqueFd file;

    bool injected(AtomicWriteStep step) const {
        if (step != failAt) return false;
        errno = EIO;
        return true;
    }

    // A random suffix and O_EXCL: two writers of one target never share a
    // temporary file, and a stale one from a crash is never written into.
    std::string createTemporary() {
        std::random_device random;
        std::string candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = path + ".tmp-" + std::to_string(random());
            if (injected(AtomicWriteStep::CreateTemporary)) break;
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file = UniqueFd(fd);
                temporary = candidate;
                return "";
            }
            if (errno != EEXIST) break;
        }
        return failure("open", candidate, errno);
    }

    // A file the user made private stays private once replaced.
    std::string keepTargetMode() {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return "";
        if (::fchmod(file.get(), target.st_mode & 07777) != 0) return failure("fchmod", temporary, errno);
        return "";
    }

    std::string writeAll(std::string_view bytes) {
        if (injected(AtomicWriteStep::Write)) return failure("write", temporary, errno);
        while (!bytes.empty()) {
            const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return failure("write", temporary, errno);
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        return "";
    }

    // The rename is only durable once the folder's entry is on disk too.
    std::string syncFolder() {
        const std::string folder = folderOf(path);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return failure("open", folder, errno) + " after the rename";
        if (injected(AtomicWriteStep::SyncFolder) || ::fsync(dir.get()) != 0)
            return failure("fsync", folder, errno) + " after the rename";
        return "";
    }
};

}  // namespace

std::string writeFileAtomically(const std::string& path, std::string_view bytes, AtomicWriteStep failAt) {
    AtomicWrite write(path, failAt);
    return write.run(bytes);
}
