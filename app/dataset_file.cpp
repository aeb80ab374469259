#include "app/dataset_file.hpp"

#include "Korvel/files/atomic_file.hpp"
#include "Korvel/files/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <iconv.h>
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

// Bytes of an incomplete sequence at the end of the text (a read that stopped
// inside a character), or of nothing.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the sequence of `length` bytes at `at` is a whole, valid character.
bool isValidSequence(const unsigned char* at, size_t length) {
    for (size_t k = 1; k < length; ++k)
        if ((at[k] & 0xC0) != 0x80) return false;
    if (length == 3) {
        if (at[0] == 0xE0 && at[1] < 0xA0) return false;  // overlong
        if (at[0] == 0xED && at[1] >= 0xA0) return false;  // a surrogate
    }
    if (length == 4) {
        if (at[0] == 0xF0 && at[1] < 0x90) return false;  // overlong
        if (at[0] == 0xF4 && at[1] >= 0x90) return false;  // past U+10FFFF
    }
    return true;
}

// Converts with the C library's iconv; false when the text holds a byte or
// sequence that has no character in that encoding. An incomplete character at
// the end (a read that stopped inside it) is left out.
bool convertToUtf8(const char* encoding, const char* in, size_t length, std::string& out) {
    const iconv_t converter = ::iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(length * 2 + 16, '\0');
    char* from = const_cast<char*>(in);
    size_t left = length;
    char* to = out.data();
    size_t room = out.size();
    bool ok = true;
    while (left > 0) {
        if (::iconv(converter, &from, &left, &to, &room) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(to - out.data());
            out.resize(out.size() * 2);
            to = out.data() + used;
            room = out.size() - used;
            continue;
        }
        ok = errno == EINVAL;  // an incomplete character at the end
        break;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    ::iconv_close(converter);
    return ok;
}

// The length to keep of a text longer than `room` bytes: up to and with its
// last line break that fits, so that no dialogue is cut in the middle; a text
// without one is cut at the last character boundary.
size_t wholeLinesLength(const std::string& text, size_t room) {
    const size_t lineEnd = room == 0 ? std::string::npos : text.rfind('\n', room - 1);
    if (lineEnd != std::string::npos) return lineEnd + 1;
    return validUtf8Length(text.data(), room);
}

// The file's bytes as UTF-8 text, or why they are not taken.
// readWhole: raw is the whole file, so it cannot end inside a character.
DatasetLoad decodeText(const std::string& raw, bool readWhole, std::string& text) {
    DatasetLoad load{LoadResult::Loaded, 0, {}};
    const auto starts = [&](const char* mark) { return raw.compare(0, 2, mark) == 0; };
    if (raw.size() >= 2 && (starts("\xFF\xFE") || starts("\xFE\xFF"))) {
        load.encoding = starts("\xFF\xFE") ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
        if (!convertToUtf8(load.encoding == TextEncoding::Utf16Le ? "UTF-16LE" : "UTF-16BE", raw.data() + 2,
                           raw.size() - 2, text))
            return {LoadResult::NotText, 0, {}};
        // A U+0000 in the text ends it like a zero byte does.
        if (const size_t zero = text.find('\0'); zero != std::string::npos) {
            text.resize(zero);
            load.result = LoadResult::CutAtZeroByte;
            load.zeroByteAt = 2 + 2 * zero;  // exact while the text before it is all in the BMP
        }
        return load;
    }
    const size_t zero = raw.find('\0');
    const size_t before = zero == std::string::npos ? raw.size() : zero;
    const size_t valid = validUtf8Length(raw.data(), before);
    if (zero != std::string::npos) {
        if (valid != zero) return {LoadResult::Binary, 0, {}, TextEncoding::Utf8, zero};
        text.assign(raw, 0, zero);
        load.result = LoadResult::CutAtZeroByte;
        load.zeroByteAt = zero;
        return load;
    }
    // A read that stopped inside a character leaves a valid but incomplete tail.
    const size_t tail = raw.size() - valid;
    const auto incompleteTail = [&] {
        if (readWhole || tail >= 4 || utf8SequenceLength(static_cast<unsigned char>(raw[valid])) <= tail) return false;
        for (size_t k = valid + 1; k < raw.size(); ++k)
            if ((static_cast<unsigned char>(raw[k]) & 0xC0) != 0x80) return false;
        return true;
    };
    if (tail == 0 || incompleteTail()) {
        text.assign(raw, 0, valid);
        return load;
    }
    load.encoding = TextEncoding::Windows1251;
    if (!convertToUtf8("WINDOWS-1251", raw.data(), raw.size(), text)) return {LoadResult::NotText, 0, {}};
    return load;
}

// The text goes to a scratch buffer first, so a refused or failed read leaves
// the editor untouched. Twice the editor's room is read: enough for the editor
// to fill from any of the encodings taken.
DatasetLoad readIntoEditor(const char* fileName, int fd, off_t size, char* editor, size_t capacity) {
    const size_t room = capacity - 1;
    std::string raw(2 * room + 2, '\0');
    const ssize_t got = readUpTo(fd, raw.data(), raw.size());
    if (got < 0) return readError("read", fileName, errno);
    raw.resize(static_cast<size_t>(got));
    std::string text;
    const bool readWhole = static_cast<uintmax_t>(size) <= raw.size();
    DatasetLoad load = decodeText(raw, readWhole, text);
    if (load.result != LoadResult::Loaded && load.result != LoadResult::CutAtZeroByte) return load;
    const bool fileGoesOn = !readWhole && load.result == LoadResult::Loaded;
    if (text.size() > room || fileGoesOn) {
        text.resize(wholeLinesLength(text, std::min(room, text.size())));
        load.result = LoadResult::Cut;
    }
    std::memcpy(editor, text.data(), text.size());
    std::memset(editor + text.size(), 0, room - text.size());
    load.bytes = text.size();
    return load;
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

size_t validUtf8Length(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    while (at < length) {
        const size_t sequence = utf8SequenceLength(bytes[at]);
        if (sequence == 0 || at + sequence > length || !isValidSequence(bytes + at, sequence)) break;
        at += sequence;
    }
    return at;
}

AtomicWriteResult saveEditorToFile(const char* fileName, const char* editor) {
    try {
        return writeFileAtomically(fileName, editor);
    } catch (const std::exception& e) {
        return {AtomicWriteStatus::Failed, std::string("saving ") + fileName + " failed: " + e.what(), {}};
    }
}
