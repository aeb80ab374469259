#include "Korvel/files/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> syncs{0};

// fsync, counted when it succeeds so that a test can tell the real call was made.
int countedSync(int fd) {
    const int result = ::fsync(fd);
    if (result == 0) syncs.fetch_add(1, std::memory_order_relaxed);
    return result;
}

AtomicWriteResult refused(AtomicWriteStatus status, Failure failure) { return {status, std::move(failure), {}}; }

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string baseNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Temporary files are ".<name>.tavi-<pid>-<12 hex digits>": hidden, in a form
// nobody types, and naming the process, so that the next write of the target
// can tell those of a process that is gone from those of a write under way.
std::string temporaryPrefix(const std::string& target) {
    std::string prefix = ".";
    prefix += baseNameOf(target);
    return prefix + ".tavi-";
}
constexpr size_t TEMPORARY_SUFFIX_DIGITS = 12;

std::string temporaryPath(const std::string& target, uint64_t random) {
    char suffix[TEMPORARY_SUFFIX_DIGITS + 1];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
    const std::string name = temporaryPrefix(target) + std::to_string(::getpid()) + "-" + suffix;
    return (std::filesystem::path(folderOf(target)) / name).string();
}

// Where a write really goes: the end of the chain of links, and what is there now.
struct Destination {
    AtomicWriteResult refusal;  // Written when the write may go ahead
    std::string file;
    bool exists = false;
    struct stat info {};
};

constexpr int MAX_LINK_HOPS = 40;  // the kernel's own limit on a path's links

bool isBadName(const std::string& path) {
    const std::string base = baseNameOf(path);
    return path.empty() || path.back() == '/' || base.empty() || base == "." || base == "..";
}

// A relative link is relative to the link's own folder.
std::string linkTarget(const std::string& link, const std::filesystem::path& pointsTo) {
    if (pointsTo.is_absolute() || folderOf(link) == ".") return pointsTo.string();
    return (std::filesystem::path(folderOf(link)) / pointsTo).string();
}

// What an existing regular file at the end of the chain allows. access() asks
// the kernel, which knows groups, ACLs and read-only mounts; a file without any
// write bit is refused even to root, who access() lets through.
AtomicWriteResult checkWritable(const std::string& file, const struct stat& info) {
    if (::access(file.c_str(), W_OK) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            return refused(AtomicWriteStatus::ReadOnly, systemFailure("access", error, file));
        return refused(AtomicWriteStatus::Failed, systemFailure("access", error, file));
    }
    if ((info.st_mode & 0222) == 0) return refused(AtomicWriteStatus::ReadOnly, checkFailure(file, "read-only"));
    if (info.st_nlink > 1)
        return refused(AtomicWriteStatus::HardLinked,
                       checkFailure(file, std::to_string(info.st_nlink) + " hard links: a new file would split them"));
    return {};
}

// Follows symbolic links one at a time, since a dangling one has no real path.
Destination findDestination(const std::string& path) {
    Destination at;
    if (isBadName(path)) {
        at.refusal = refused(AtomicWriteStatus::BadName, checkFailure(path, "not a file name"));
        return at;
    }
    std::string current = path;
    bool viaLink = false;
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int err = errno;
            if (err != ENOENT) {
                at.refusal = refused(AtomicWriteStatus::Failed, systemFailure("lstat", err, current));
                return at;
            }
            struct stat folder {};
            if (viaLink && (::stat(folderOf(current).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
                at.refusal = refused(AtomicWriteStatus::DanglingLink,
                                     checkFailure(path, "the link points to " + current + ", whose folder does not exist"));
                return at;
            }
            at.file = current;
            return at;
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            const std::filesystem::path link = std::filesystem::read_symlink(current, error);
            if (error) {
                at.refusal = refused(AtomicWriteStatus::Failed, systemFailure("readlink", error.value(), current));
                return at;
            }
            current = linkTarget(current, link);
            viaLink = true;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            at.refusal = refused(AtomicWriteStatus::NotAFile,
                                 checkFailure(current, S_ISDIR(info.st_mode) ? "a folder" : "not a regular file"));
            return at;
        }
        at.refusal = checkWritable(current, info);
        at.file = current;
        at.exists = true;
        at.info = info;
        return at;
    }
    at.refusal = refused(AtomicWriteStatus::DanglingLink, systemFailure("lstat", ELOOP, path));
    return at;
}

// The process a temporary file's name gives, or 0 when the name is not one of ours.
pid_t temporaryOwner(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const char* rest = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(rest, &end, 10);
    if (end == rest || pid <= 0 || *end != '-') return 0;
    const std::string suffix = end + 1;
    if (suffix.size() != TEMPORARY_SUFFIX_DIGITS ||
        suffix.find_first_not_of("0123456789abcdef") != std::string::npos)
        return 0;
    return static_cast<pid_t>(pid);
}

// Whether an entry of the folder is a temporary file that a write of this
// target made and a process that is gone left behind: the name alone is not
// enough, it must also be a file of this user that nothing else links to.
bool isStale(int folder, const char* name, const std::string& prefix) {
    const pid_t pid = temporaryOwner(name, prefix);
    if (pid == 0) return false;
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A write killed midway leaves its temporary file; the next one of that
// target clears it away. Best effort: a file that cannot be removed stays.
void removeStaleTemporaries(const std::string& target) {
    const std::string prefix = temporaryPrefix(target);
    DIR* dir = ::opendir(folderOf(target).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (isStale(::dirfd(dir), entry->d_name, prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The extended attributes of the file being replaced, copied onto the new one
// where the process may set them (some need privileges; those are left out).
void copyExtendedAttributes(const std::string& from, int to) {
    const ssize_t length = ::listxattr(from.c_str(), nullptr, 0);
    if (length <= 0) return;
    std::string names(static_cast<size_t>(length), '\0');
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    names.resize(static_cast<size_t>(got));
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0) ::fsetxattr(to, name, value.data(), static_cast<size_t>(read), 0);
    }
}

// Only a privileged process may give a file to another user; any other keeps
// at least the group where it belongs to it. Best effort: false when neither held.
bool keepOwner(int fd, const struct stat& info) {
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
}

// One write of the sequence. Each step first asks the fault hook, whose
// exception fails the step before the real call is made.
class AtomicWrite {
public:
    using Outcome = std::optional<Failure>;  // nullopt when the step went well

    AtomicWrite(const std::string& path, const AtomicWriteFault& fault) : path(path), fault(fault) {}
    AtomicWrite(const AtomicWrite&) = delete;
    AtomicWrite& operator=(const AtomicWrite&) = delete;
    // A temporary file that was not renamed over the target is not left behind.
    ~AtomicWrite() {
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    Outcome run(std::span<const std::string_view> pieces, const Destination& destination) {
        if (Outcome failed = createTemporary()) return failed;
        if (Outcome failed = keepTargetAttributes(destination)) return failed;
        if (Outcome failed = writeAll(pieces)) return failed;
        const std::string shown = unnamed ? path : temporary;
        if (Outcome failed = injectedAt(AtomicWriteStep::SyncFile, "fsync", shown)) return failed;
        if (countedSync(file.get()) != 0) return systemFailure("fsync", shown);
        if (Outcome failed = linkIn()) return failed;
        if (Outcome failed = injectedAt(AtomicWriteStep::CloseFile, "close", temporary)) return failed;
        if (const int err = file.close(); err != 0) return systemFailure("close", err, temporary);
        return renameOverTarget();
    }

    // The rename is only durable once the folder's entry is on disk too.
    Outcome syncFolder() {
        const std::string folder = folderOf(path);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return systemFailure("open", folder);
        if (Outcome failed = injectedAt(AtomicWriteStep::SyncFolder, "fsync", folder, path)) return failed;
        if (countedSync(dir.get()) != 0) return systemFailure("fsync", folder);
        return std::nullopt;
    }

private:
    const std::string& path;
    const AtomicWriteFault& fault;
    std::string temporary;  // the named temporary file, once there is one
    bool unnamed = false;   // the content is in an O_TMPFILE file not yet linked in
    UniqueFd file;

    // The failure a test injects at this step, as a failure of `call` on
    // `shown`; nullopt to go on with the real call. The hook sees `name`.
    Outcome injectedAt(AtomicWriteStep step, const char* call, const std::string& shown,
                       const std::string& name) const {
        if (!fault) return std::nullopt;
        try {
            fault(step, name);
        } catch (const std::exception& e) {
            return exceptionFailure(call, e, shown);
        }
        return std::nullopt;
    }
    Outcome injectedAt(AtomicWriteStep step, const char* call, const std::string& shown) const {
        return injectedAt(step, call, shown, step == AtomicWriteStep::SyncFile || step == AtomicWriteStep::Write
                                                 ? temporary : shown);
    }

    // A random suffix and O_EXCL: two writers of one target never share a
    // temporary file, and a stale one from a crash is never written into.
    std::string freshName() const {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        return temporaryPath(path, random());
    }

    // An unnamed file where the file system has them, so that a write killed
    // midway leaves nothing; a named one beside the target otherwise.
    Outcome createTemporary() {
        const std::string folder = folderOf(path);
        if (!injectedAt(AtomicWriteStep::CreateTemporary, "open", folder, folder)) {
            const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file = UniqueFd(fd);
                unnamed = true;
                return std::nullopt;
            }
        }
        std::string candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = freshName();
            if (Outcome failed = injectedAt(AtomicWriteStep::CreateTemporary, "open", candidate, candidate))
                return failed;
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file = UniqueFd(fd);
                temporary = candidate;
                return std::nullopt;
            }
            if (errno != EEXIST) break;
        }
        return systemFailure("open", candidate);
    }

    // The replacement is the same file to its owner and to the user who made it
    // private; the owner first, since a change of owner may clear mode bits.
    // setuid and setgid are never carried over: no data file needs them.
    Outcome keepTargetAttributes(const Destination& destination) {
        if (!destination.exists) return std::nullopt;
        const struct stat& info = destination.info;
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) keepOwner(file.get(), info);
        copyExtendedAttributes(destination.file, file.get());
        if (::fchmod(file.get(), info.st_mode & 01777) != 0) return systemFailure("fchmod", path);
        return std::nullopt;
    }

    Outcome writeAll(std::span<const std::string_view> pieces) {
        const std::string shown = unnamed ? path : temporary;
        if (Outcome failed = injectedAt(AtomicWriteStep::Write, "write", shown)) return failed;
        for (std::string_view bytes : pieces) {
            while (!bytes.empty()) {
                const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
                if (written < 0 && errno == EINTR) continue;
                if (written < 0) return systemFailure("write", shown);
                bytes.remove_prefix(static_cast<size_t>(written));
            }
        }
        return std::nullopt;
    }

    // Gives the complete, synced unnamed file a temporary name, which the
    // rename then moves over the target: a link cannot replace a file.
    Outcome linkIn() {
        if (!unnamed) return std::nullopt;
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
                return std::nullopt;
            }
            if (errno != EEXIST) break;
        }
        return systemFailure("linkat", candidate);
    }

    Outcome renameOverTarget() {
        if (Outcome failed = injectedAt(AtomicWriteStep::Rename, "rename", path, temporary)) return failed;
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            Failure failed = systemFailure("rename", path);
            failed.detail = "from " + temporary;
            return failed;
        }
        temporary.clear();
        return std::nullopt;
    }
};

}  // namespace

AtomicWriteResult writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                      const AtomicWriteFault& fault) {
    const Destination destination = findDestination(path);
    if (destination.refusal.status != AtomicWriteStatus::Written) return destination.refusal;
    removeStaleTemporaries(destination.file);
    AtomicWrite write(destination.file, fault);
    if (std::optional<Failure> failed = write.run(pieces, destination))
        return {AtomicWriteStatus::Failed, std::move(*failed), destination.file};
    if (std::optional<Failure> failed = write.syncFolder()) {
        failed->detail += failed->detail.empty() ? "after the rename" : ", after the rename";
        return {AtomicWriteStatus::NotDurable, std::move(*failed), destination.file};
    }
    return {AtomicWriteStatus::Written, {}, destination.file};
}

AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view bytes,
                                      const AtomicWriteFault& fault) {
    return writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), fault);
}

uint64_t atomicWriteSyncs() { return syncs.load(std::memory_order_relaxed); }
