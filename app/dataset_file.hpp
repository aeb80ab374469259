#pragma once

#include "Korvel/files/atomic_file.hpp"

#include <cstddef>
#include <string>

// What a load of a dataset file did, for the status line.
enum class LoadResult {
    Loaded,          // the whole text is in the editor
    Cut,             // the text was longer than the editor: it ends after the last whole line that fits
    CutAtZeroByte,   // the text ended at a zero byte (zeroByteAt) in the middle of the file
    Binary,          // a zero byte in what is not text: not loaded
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

struct DatasetLoad {
    LoadResult result = LoadResult::NotFound;
    size_t bytes = 0;   // bytes now in the editor
    std::string error;  // the failed call and its error, for ReadError
    TextEncoding encoding = TextEncoding::Utf8;
    size_t zeroByteAt = 0;  // the file offset of the zero byte, for CutAtZeroByte and Binary
};

// Fills the editor with the named file's text as valid UTF-8, the rest
// zeroed, so the last byte stays the terminator (capacity is at least 1). Valid
// UTF-8 goes in as it is; a file with a UTF-16 byte order mark, or one that is
// not valid UTF-8 and has no zero byte, is converted (from Windows-1251, the
// usual encoding of Russian text that is not UTF-8). A zero byte after valid
// UTF-8 ends the text there; one in anything else marks a binary file. A text
// longer than capacity - 1 bytes is cut after its last whole line that fits
// (or, with no line break in it, at a character boundary). Only a regular file
// is opened for reading, and at most 2 x capacity + 2 bytes of it are read. A
// file that is refused or cannot be read leaves the editor as it is. Never throws.
DatasetLoad loadFileIntoEditor(const char* fileName, char* editor, size_t capacity);

// The length of the longest prefix of text that is whole, valid UTF-8 (no
// overlong forms, surrogates or code points past U+10FFFF).
size_t validUtf8Length(const char* text, size_t length);

// Writes the editor's text (up to its terminator) over the named file
// atomically, following a symbolic link to its file. Never throws.
AtomicWriteResult saveEditorToFile(const char* fileName, const char* editor);
