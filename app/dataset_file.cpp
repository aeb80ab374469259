#include "app/dataset_file.hpp"

#include "Korvel/files/atomic_file.hpp"
#include "Korvel/files/model_file.hpp"
#include "Korvel/files/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

namespace {

DatasetLoad withResult(LoadResult result) {
    DatasetLoad load;
    load.result = result;
    return load;
}

DatasetLoad readError(const char* call, const char* fileName, int err) {
    DatasetLoad load = withResult(LoadResult::ReadError);
    load.failure = systemFailure(call, err, fileName);
    return load;
}

DatasetLoad statFailure(const char* call, const char* fileName, int err) {
    if (err == ENOENT || err == ENOTDIR) return withResult(LoadResult::NotFound);
    return readError(call, fileName, err);
}

// A FIFO or a device named here must never block the interface thread or be
// read without end, so the name is looked at before it is opened, opened
// without blocking, and looked at again through the descriptor in case the
// name was replaced in between.
DatasetLoad openRegularFile(const char* fileName, UniqueFd& file, off_t& size) {
    struct stat info {};
    if (::stat(fileName, &info) != 0) return statFailure("stat", fileName, errno);
    if (!S_ISREG(info.st_mode)) return withResult(LoadResult::NotRegularFile);
    file = UniqueFd(::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return statFailure("open", fileName, errno);
    if (::fstat(file.get(), &info) != 0) return readError("fstat", fileName, errno);
    if (!S_ISREG(info.st_mode)) return withResult(LoadResult::NotRegularFile);
    size = info.st_size;
    return withResult(LoadResult::Loaded);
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

DatasetLoad refusedAsBinary(BinaryKind kind, size_t zeroByteAt = 0) {
    DatasetLoad load = withResult(LoadResult::Binary);
    load.binary = kind;
    load.zeroByteAt = zeroByteAt;
    return load;
}

// What gives the first bytes away as not text, if anything.
BinaryKind binaryKind(std::string_view raw) {
    if (raw.starts_with(std::string_view(MODEL_FILE_MAGIC, sizeof MODEL_FILE_MAGIC))) return BinaryKind::ModelFile;
    if (raw.starts_with("\x7F" "ELF")) return BinaryKind::Executable;
    const std::string_view probe = raw.substr(0, BINARY_PROBE_BYTES);
    const size_t zero = probe.find('\0');
    if (zero == std::string_view::npos) return BinaryKind::None;
    // UTF-16 of Latin or Cyrillic text: every byte of one parity is zero, or
    // (Cyrillic) 0x04, never both bytes of a pair zero.
    const size_t parity = zero % 2;
    bool utf16 = probe.size() >= 4;
    for (size_t k = 0; utf16 && k + 1 < probe.size(); k += 2) {
        const char high = probe[k + parity];
        const char low = probe[k + 1 - parity];
        utf16 = (high == '\0' || high == '\x04') && low != '\0';
    }
    return utf16 ? BinaryKind::Utf16WithoutMark : BinaryKind::ZeroByte;
}

DatasetLoad decodeUtf16(const std::string& raw, std::string& text) {
    DatasetLoad load = withResult(LoadResult::Loaded);
    load.encoding = raw.compare(0, 2, "\xFF\xFE") == 0 ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    if (!convertToUtf8(load.encoding == TextEncoding::Utf16Le ? "UTF-16LE" : "UTF-16BE", raw.data() + 2,
                       raw.size() - 2, text))
        return withResult(LoadResult::NotText);
    // A U+0000 in the text ends it like a zero byte does.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) {
        text.resize(zero);
        load.result = LoadResult::CutAtZeroByte;
        load.zeroByteAt = 2 + 2 * zero;  // exact while the text before it is all in the BMP
    }
    return load;
}

// A read that stopped inside a character leaves a valid but incomplete tail.
bool isIncompleteTail(std::string_view bytes, size_t valid) {
    const size_t tail = bytes.size() - valid;
    if (tail == 0 || tail >= 4 || utf8SequenceLength(static_cast<unsigned char>(bytes[valid])) <= tail) return false;
    for (size_t k = valid + 1; k < bytes.size(); ++k)
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return false;
    return true;
}

// The text's bytes as UTF-8 with each byte that is not part of a whole
// character replaced by U+FFFD; `replaced` counts them, `characters` the
// multi-byte characters that were whole.
std::string withReplacements(std::string_view bytes, size_t& replaced, size_t& characters) {
    std::string text;
    text.reserve(bytes.size());
    replaced = characters = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t valid = validUtf8Length(bytes.data() + at, bytes.size() - at);
        for (size_t k = at; k < at + valid; k += utf8SequenceLength(static_cast<unsigned char>(bytes[k])))
            characters += static_cast<unsigned char>(bytes[k]) >= 0x80;
        text.append(bytes.substr(at, valid));
        at += valid;
        if (at < bytes.size()) {
            text += "\xEF\xBF\xBD";
            ++replaced;
            ++at;
        }
    }
    return text;
}

// Russian in Windows-1251: its letters (0xC0-0xFF, Ё and ё) stand in words of
// their own, not glued to Latin letters as Latin-1's "Café" reads ("Cafй"),
// and lower case (0xE0-0xFF) outnumbers upper case, the other way round from
// KOI8-R. A text of fewer than four letters is taken: too short to tell.
bool readsAsWindows1251(std::string_view bytes) {
    const auto isLetter = [](unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; };
    const auto isLatin = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    size_t upper = 0, lower = 0, gluedToLatin = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        if (!isLetter(c)) continue;
        (c >= 0xE0 || c == 0xB8 ? lower : upper) += 1;
        const bool latinBefore = k > 0 && isLatin(static_cast<unsigned char>(bytes[k - 1]));
        const bool latinAfter = k + 1 < bytes.size() && isLatin(static_cast<unsigned char>(bytes[k + 1]));
        gluedToLatin += latinBefore || latinAfter;
    }
    if (upper + lower < 4) return gluedToLatin == 0;
    return gluedToLatin * 10 <= upper + lower && lower >= upper;
}

// Bytes without a zero byte as UTF-8 text, or why they are not taken.
// complete: the bytes are the whole text, so they cannot end inside a character.
DatasetLoad decodeBytes(std::string_view bytes, bool complete, std::string& text) {
    DatasetLoad load = withResult(LoadResult::Loaded);
    const size_t valid = validUtf8Length(bytes.data(), bytes.size());
    if (valid == bytes.size() || (!complete && isIncompleteTail(bytes, valid))) {
        text.assign(bytes.substr(0, valid));
        return load;
    }
    size_t replaced = 0, characters = 0;
    std::string replacedText = withReplacements(bytes, replaced, characters);
    if (characters > 0 && replaced <= characters) {
        text = std::move(replacedText);
        load.replacedBytes = replaced;
        return load;
    }
    load.encoding = TextEncoding::Windows1251;
    if (!readsAsWindows1251(bytes) || !convertToUtf8("WINDOWS-1251", bytes.data(), bytes.size(), text))
        return withResult(LoadResult::NotText);
    return load;
}

// The file's bytes as UTF-8 text, or why they are not taken.
// readWhole: raw is the whole file, so it cannot end inside a character.
DatasetLoad decodeText(const std::string& raw, bool readWhole, std::string& text) {
    if (raw.size() >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0))
        return decodeUtf16(raw, text);
    if (const BinaryKind kind = binaryKind(raw); kind != BinaryKind::None)
        return refusedAsBinary(kind, kind == BinaryKind::ZeroByte ? raw.find('\0') : 0);
    const size_t zero = raw.find('\0');
    DatasetLoad load = decodeBytes(std::string_view(raw).substr(0, zero), readWhole || zero != std::string::npos, text);
    if (zero != std::string::npos && load.loaded()) {
        load.result = LoadResult::CutAtZeroByte;
        load.zeroByteAt = zero;
    }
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
    load.fileBytes = static_cast<uint64_t>(size);
    if (!load.loaded()) return load;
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
        DatasetLoad load = withResult(LoadResult::ReadError);
        load.failure = exceptionFailure("load", e, fileName);
        return load;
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
        return {AtomicWriteStatus::Failed, exceptionFailure("save", e, fileName), {}};
    }
}
