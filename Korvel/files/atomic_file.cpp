#include "Korvel/files/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> syncs{0};

// fsync, counted when it succeeds so that a test can tell the real call was made.
int countedSync(int fd) {
    const int result = ::fsync(fd);
    if (result == 0) syncs.fetch_add(1, std::memory_order_relaxed);
    return result;
}

std::string failure(const char* call, const std::string& file, const std::string& reason) {
    return std::string(call) + "(" + file + ") failed: " + reason;
}

std::string failure(const char* call, const std::string& file, int err) {
    return failure(call, file, std::error_code(err, std::generic_category()).message());
}

AtomicWriteResult refused(AtomicWriteStatus status, const std::string& message) { return {status, message, {}}; }

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string baseNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Temporary files are "<target>.tmp-<pid>-<random>", so that the next write of
// the target can tell those of a process that is gone from those of a write
// still under way.
std::string temporaryPrefix(const std::string& target) { return target + ".tmp-"; }

// Where a write really goes: the end of the chain of links, and what is there now.
struct Destination {
    AtomicWriteResult refusal;  // Written when the write may go ahead
    std::string file;
    bool exists = false;
    mode_t mode = 0;
};

constexpr int MAX_LINK_HOPS = 40;  // the kernel's own limit on a path's links

// Follows symbolic links one at a time, since a dangling one has no real path;
// a relative link is relative to the link's own folder.
Destination findDestination(const std::string& path) {
    Destination at;
    const std::string base = baseNameOf(path);
    if (path.empty() || path.back() == '/' || base.empty() || base == "." || base == "..") {
        at.refusal = refused(AtomicWriteStatus::BadName, "\"" + path + "\": not a file name");
        return at;
    }
    std::string current = path;
    bool viaLink = false;
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int err = errno;
            if (err != ENOENT) {
                at.refusal = refused(AtomicWriteStatus::Failed, failure("lstat", current, err));
                return at;
            }
            struct stat folder {};
            if (viaLink && (::stat(folderOf(current).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
                at.refusal = refused(AtomicWriteStatus::DanglingLink,
                                     path + ": the link points to " + current + ", whose folder does not exist");
                return at;
            }
            at.file = current;
            return at;
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            const std::filesystem::path link = std::filesystem::read_symlink(current, error);
            if (error) {
                at.refusal = refused(AtomicWriteStatus::Failed, failure("readlink", current, error.message()));
                return at;
            }
            current = link.is_absolute() || folderOf(current) == "."
                          ? link.string()
                          : (std::filesystem::path(folderOf(current)) / link).string();
            viaLink = true;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            at.refusal = refused(AtomicWriteStatus::NotAFile,
                                 current + (S_ISDIR(info.st_mode) ? ": a folder" : ": not a regular file"));
            return at;
        }
        if ((info.st_mode & S_IWUSR) == 0) {
            at.refusal = refused(AtomicWriteStatus::ReadOnly, current + ": read-only");
            return at;
        }
        at.file = current;
        at.exists = true;
        at.mode = info.st_mode & 07777;
        return at;
    }
    at.refusal = refused(AtomicWriteStatus::DanglingLink, path + ": too many levels of symbolic links");
    return at;
}

// Whether the temporary file's name says it was made by a process that no longer runs.
bool isStale(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const char* rest = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(rest, &end, 10);
    if (end == rest) return false;
    // An older build named them "<target>.tmp-<random>", without the process.
    if (*end == '\0') return true;
    if (*end != '-' || pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A write killed midway leaves its temporary file; the next one of that
// target clears it away. Best effort: a file that cannot be removed stays.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = baseNameOf(temporaryPrefix(target));
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (isStale(entry->d_name, prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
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

    std::string run(std::span<const std::string_view> pieces, const Destination& destination) {
        if (std::string error = createTemporary(); !error.empty()) return error;
        if (std::string error = keepTargetMode(destination); !error.empty()) return error;
        if (std::string error = writeAll(pieces); !error.empty()) return error;
        const std::string shown = unnamed ? path : temporary;
        if (std::string injected = injectedAt(AtomicWriteStep::SyncFile); !injected.empty())
            return failure("fsync", shown, injected);
        if (countedSync(file.get()) != 0) return failure("fsync", shown, errno);
        if (std::string error = linkIn(); !error.empty()) return error;
        if (std::string injected = injectedAt(AtomicWriteStep::CloseFile); !injected.empty())
            return failure("close", temporary, injected);
        if (const int err = file.close(); err != 0) return failure("close", temporary, err);
        return renameOverTarget();
    }

    // The rename is only durable once the folder's entry is on disk too.
    std::string syncFolder() {
        const std::string folder = folderOf(path);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return failure("open", folder, errno);
        if (std::string injected = injectedAt(AtomicWriteStep::SyncFolder, path); !injected.empty())
            return failure("fsync", folder, injected);
        if (countedSync(dir.get()) != 0) return failure("fsync", folder, errno);
        return "";
    }

private:
    const std::string& path;
    const AtomicWriteFault& fault;
    std::string temporary;  // the named temporary file, once there is one
    bool unnamed = false;   // the content is in an O_TMPFILE file not yet linked in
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
    std::string freshName() const {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        return temporaryPrefix(path) + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000000);
    }

    // An unnamed file where the file system has them, so that a write killed
    // midway leaves nothing; a named one beside the target otherwise.
    std::string createTemporary() {
        const std::string folder = folderOf(path);
        if (injectedAt(AtomicWriteStep::CreateTemporary, folder).empty()) {
            const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file = UniqueFd(fd);
                unnamed = true;
                return "";
            }
        }
        std::string candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = freshName();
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
    std::string keepTargetMode(const Destination& destination) {
        if (!destination.exists) return "";
        if (::fchmod(file.get(), destination.mode) != 0) return failure("fchmod", path, errno);
        return "";
    }

    std::string writeAll(std::span<const std::string_view> pieces) {
        const std::string shown = unnamed ? path : temporary;
        if (std::string injected = injectedAt(AtomicWriteStep::Write); !injected.empty())
            return failure("write", shown, injected);
        for (std::string_view bytes : pieces) {
            while (!bytes.empty()) {
                const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
                if (written < 0 && errno == EINTR) continue;
                if (written < 0) return failure("write", shown, errno);
                bytes.remove_prefix(static_cast<size_t>(written));
            }
        }
        return "";
    }

    // Gives the complete, synced unnamed file a temporary name, which the
    // rename then moves over the target: a link cannot replace a file.
    std::string linkIn() {
        if (!unnamed) return "";
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file.get());
        std::string candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = freshName();
            int linked = ::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
            // Without /proc only a privileged process may link by descriptor.
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(file.get(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                temporary = candidate;
                unnamed = false;
                return "";
            }
            if (errno != EEXIST) break;
        }
        return failure("linkat", candidate, errno);
    }

    std::string renameOverTarget() {
        const std::string names = temporary + " -> " + path;
        if (std::string injected = injectedAt(AtomicWriteStep::Rename); !injected.empty())
            return failure("rename", names, injected);
        if (::rename(temporary.c_str(), path.c_str()) != 0) return failure("rename", names, errno);
        temporary.clear();
        return "";
    }
};

}  // namespace

AtomicWriteResult writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                      const AtomicWriteFault& fault) {
    const Destination destination = findDestination(path);
    if (destination.refusal.status != AtomicWriteStatus::Written) return destination.refusal;
    removeStaleTemporaries(destination.file);
    AtomicWrite write(destination.file, fault);
    if (std::string error = write.run(pieces, destination); !error.empty())
        return {AtomicWriteStatus::Failed, error, destination.file};
    if (std::string error = write.syncFolder(); !error.empty())
        return {AtomicWriteStatus::NotDurable, error + " after the rename", destination.file};
    return {AtomicWriteStatus::Written, "", destination.file};
}

AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view bytes,
                                      const AtomicWriteFault& fault) {
    return writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), fault);
}

uint64_t atomicWriteSyncs() { return syncs.load(std::memory_order_relaxed); }
