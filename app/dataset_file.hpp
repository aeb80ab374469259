#pragma once

#include "Korvel/failure.hpp"
#include "Korvel/files/atomic_file.hpp"

#include <cstddef>
#include <string>

// What a load of a dataset file did, for the status line.
enum class LoadResult {
    Loaded,          // the whole text is in the editor
    Cut,             // the text was longer than the editor: it ends after the last whole line that fits
    CutAtZeroByte,   // the text ended at a zero byte (zeroByteAt) in the middle of the file
    Binary,          // not text (see BinaryKind): not loaded
    NotText,         // neither UTF-8, UTF-16 with its byte order mark nor Windows-1251: not loaded
    NotFound,        // no such file
    NotRegularFile,  // a folder, FIFO, device or socket: not opened for reading
    ReadError,       // opening or reading failed; the editor is as it was
};

// The encoding the file's text was in; anything but Utf8 was converted to UTF-8.
enum class TextEncoding {
    Utf8,
    Utf16Le,
    Utf16Be,
    Windows1251,
};

// What gave a binary file away.
enum class BinaryKind {
    None,
    ZeroByte,          // a zero byte within the first BINARY_PROBE_BYTES
    ModelFile,         // a model file's magic
    Executable,        // an ELF executable or library
    Utf16WithoutMark,  // every other byte zero: UTF-16 text without its byte order mark
};

// A text file has no zero byte this early; nearly every binary format has one.
constexpr size_t BINARY_PROBE_BYTES = 8000;

struct DatasetLoad {
    LoadResult result = LoadResult::NotFound;
    size_t bytes = 0;   // bytes now in the editor
    Failure failure;    // the failed call, for ReadError
    TextEncoding encoding = TextEncoding::Utf8;
    size_t zeroByteAt = 0;  // the file offset of the zero byte, for CutAtZeroByte and a ZeroByte binary
    BinaryKind binary = BinaryKind::None;
    size_t replacedBytes = 0;  // bytes of an otherwise UTF-8 text that were not UTF-8, each now U+FFFD
    uint64_t fileBytes = 0;    // the file's length

    // The editor holds the file's text byte for byte: saving it writes the file back as it was.
    bool whole() const {
        return result == LoadResult::Loaded && encoding == TextEncoding::Utf8 && replacedBytes == 0;
    }
    bool loaded() const {
        return result == LoadResult::Loaded || result == LoadResult::Cut || result == LoadResult::CutAtZeroByte;
    }
};

// Fills the editor with the named file's text as valid UTF-8, the rest
// zeroed, so the last byte stays the terminator (capacity is at least 1).
// A binary file is refused: a model file's magic, an ELF executable, or a zero
// byte within the first BINARY_PROBE_BYTES. Valid UTF-8 goes in as it is; a
// file with a UTF-16 byte order mark is converted, and a U+0000 ends its text.
// UTF-8 with a few bytes that are not (no more than its multi-byte characters)
// gets U+FFFD for each of those bytes; text without any UTF-8 character that
// reads as Russian in Windows-1251 (letters in words of their own, mostly
// lower case) is converted from it; anything else is refused as NotText. A
// later zero byte ends the text there. A text longer than capacity - 1 bytes is
// cut after its last whole line that fits (or, with no line break in it, at a
// character boundary). Only a regular file is opened for reading, and at most
// 2 x capacity + 2 bytes of it are read. A file that is refused or cannot be
// read leaves the editor as it is. Never throws.
DatasetLoad loadFileIntoEditor(const char* fileName, char* editor, size_t capacity);

// The length of the longest prefix of text that is whole, valid UTF-8 (no
// overlong forms, surrogates or code points past U+10FFFF).
size_t validUtf8Length(const char* text, size_t length);

// Writes the editor's text (up to its terminator) over the named file
// atomically, following a symbolic link to its file. Never throws.
AtomicWriteResult saveEditorToFile(const char* fileName, const char* editor);
