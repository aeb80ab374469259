#include "app/dataset_file.hpp"

#include "Korvel/files/atomic_file.hpp"
#include "Korvel/files/unique_fd.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

DatasetLoad readError(const char* call, const char* fileName, int err) {
    return {LoadResult::ReadError, 0,
            std::string(call) + "(" + fileName + ") failed: " + std::error_code(err, std::generic_category()).message()};
}

DatasetLoad statFailure(const char* call, const char* fileName, int err) {
    if (err == ENOENT || err == ENOTDIR) return {LoadResult::NotFound, 0, {}};
    return readError(call, fileName, err);
}

// A FIFO or a device named here must never block the interface thread or be
// read without end, so the name is looked at before it is opened, opened
// without blocking, and looked at again through the descriptor in case the
// name was replaced in between.
DatasetLoad openRegularFile(const char* fileName, UniqueFd& file, off_t& size) {
    struct stat info {};
    if (::stat(fileName, &info) != 0) return statFailure("stat", fileName, errno);
    if (!S_ISREG(info.st_mode)) return {LoadResult::NotRegularFile, 0, {}};
    file = UniqueFd(::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return statFailure("open", fileName, errno);
    if (::fstat(file.get(), &info) != 0) return readError("fstat", fileName, errno);
    if (!S_ISREG(info.st_mode)) return {LoadResult::NotRegularFile, 0, {}};
    size = info.st_size;
    return {LoadResult::Loaded, 0, {}};
}

// The text goes to a scratch buffer first, so a failed read leaves the editor
// untouched. The file counts as cut when the editor is full and the file was
// longer; a zero byte before that ends the text like the end of the file.
DatasetLoad readIntoEditor(const char* fileName, int fd, off_t size, char* editor, size_t capacity) {
    const size_t room = capacity - 1;
    const auto scratch = std::make_unique<char[]>(room);
    const ssize_t got = readUpTo(fd, scratch.get(), room);
    if (got < 0) return readError("read", fileName, errno);
    const size_t length = ::strnlen(scratch.get(), static_cast<size_t>(got));
    std::memcpy(editor, scratch.get(), length);
    std::memset(editor + length, 0, room - length);
    const bool cut = length == room && static_cast<uintmax_t>(size) > room;
    return {cut ? LoadResult::Cut : LoadResult::Loaded, length, {}};
}

}  // namespace

DatasetLoad loadFileIntoEditor(const char* fileName, char* editor, size_t capacity) {
    // The caller is a frame: nothing may leave it, not even a failed allocation.
    try {
        UniqueFd file;
        off_t size = 0;
        if (DatasetLoad opened = openRegularFile(fileName, file, size); opened.result != LoadResult::Loaded)
            return opened;
        return readIntoEditor(fileName, file.get(), size, editor, capacity);
    } catch (const std::exception& e) {
        return {LoadResult::ReadError, 0, std::string("loading ") + fileName + " failed: " + e.what()};
    }
}

std::string saveEditorToFile(const char* fileName, const char* editor) {
    try {
        return writeFileAtomically(fileName, editor);
    } catch (const std::exception& e) {
        return std::string("saving ") + fileName + " failed: " + e.what();
    }
}
