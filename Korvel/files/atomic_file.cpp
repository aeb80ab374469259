#include "Korvel/files/atomic_file.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const char* call, const std::string& file, const std::string& reason) {
    return std::string(call) + "(" + file + ") failed: " + reason;
}

std::string failure(const char* call, const std::string& file, int err) {
    return failure(call, file, std::error_code(err, std::generic_category()).message());
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// One write of the sequence. Each step first asks the fault hook, whose
// exception fails the step before the real call is made.
class AtomicWrite {
public:
    AtomicWrite(const std::string& path, const AtomicWriteFault& fault) : path(path), fault(fault) {}
    AtomicWrite(const AtomicWrite&) = delete;
    AtomicWrite& operator=(const AtomicWrite&) = delete;
    // A temporary file that was not renamed over the target is not left behind.
    ~AtomicWrite() {
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    std::string run(std::span<const std::string_view> pieces) {
        if (std::string error = createTemporary(); !error.empty()) return error;
        if (std::string error = keepTargetMode(); !error.empty()) return error;
        if (std::string error = writeAll(pieces); !error.empty()) return error;
        if (std::string injected = injectedAt(AtomicWriteStep::SyncFile); !injected.empty())
            return failure("fsync", temporary, injected);
        if (::fsync(file.get()) != 0) return failure("fsync", temporary, errno);
        if (std::string injected = injectedAt(AtomicWriteStep::CloseFile); !injected.empty())
            return failure("close", temporary, injected);
        if (const int err = file.close(); err != 0) return failure("close", temporary, err);
        if (std::string error = renameOverTarget(); !error.empty()) return error;
        return syncFolder();
    }

private:
    const std::string& path;
    const AtomicWriteFault& fault;
    std::string temporary;
    UniqueFd file;

    // The text of the failure a test injects at this step; "" to go on with the real call.
    std::string injectedAt(AtomicWriteStep step, const std::string& name) const {
        if (!fault) return "";
        try {
            fault(step, name);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string injectedAt(AtomicWriteStep step) const { return injectedAt(step, temporary); }

    // A random suffix and O_EXCL: two writers of one target never share a
    // temporary file, and a stale one from a crash is never written into.
    std::string createTemporary() {
        std::random_device random;
        std::string candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = path + ".tmp-" + std::to_string(random());
            if (std::string injected = injectedAt(AtomicWriteStep::CreateTemporary, candidate); !injected.empty())
                return failure("open", candidate, injected);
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

    std::string writeAll(std::span<const std::string_view> pieces) {
        if (std::string injected = injectedAt(AtomicWriteStep::Write); !injected.empty())
            return failure("write", temporary, injected);
        for (std::string_view bytes : pieces) {
            while (!bytes.empty()) {
                const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
                if (written < 0 && errno == EINTR) continue;
                if (written < 0) return failure("write", temporary, errno);
                bytes.remove_prefix(static_cast<size_t>(written));
            }
        }
        return "";
    }

    std::string renameOverTarget() {
        const std::string names = temporary + " -> " + path;
        if (std::string injected = injectedAt(AtomicWriteStep::Rename); !injected.empty())
            return failure("rename", names, injected);
        if (::rename(temporary.c_str(), path.c_str()) != 0) return failure("rename", names, errno);
        temporary.clear();
        return "";
    }

    // The rename is only durable once the folder's entry is on disk too.
    std::string syncFolder() {
        const std::string folder = folderOf(path);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return failure("open", folder, errno) + " after the rename";
        if (std::string injected = injectedAt(AtomicWriteStep::SyncFolder, path); !injected.empty())
            return failure("fsync", folder, injected) + " after the rename";
        if (::fsync(dir.get()) != 0) return failure("fsync", folder, errno) + " after the rename";
        return "";
    }
};

}  // namespace

std::string writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                const AtomicWriteFault& fault) {
    AtomicWrite write(path, fault);
    return write.run(pieces);
}

std::string writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicWriteFault& fault) {
    return writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), fault);
}
