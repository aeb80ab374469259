#pragma once

#include <cstddef>
#include <string>

// What a load of a dataset file did, for the status line.
enum class LoadResult {
    Loaded,          // the whole text is in the editor
    Cut,             // the file was longer than the editor: its first capacity - 1 bytes are in
    NotFound,        // no such file
    NotRegularFile,  // a folder, FIFO, device or socket: not opened for reading
    ReadError,       // opening or reading failed; the editor is as it was
};

struct DatasetLoad {
    LoadResult result = LoadResult::NotFound;
    size_t bytes = 0;  // bytes now in the editor
    std::string error; // the failed call and its error, for ReadError
};

// Fills the editor with the named file's text, cut at its first zero byte and
// at capacity - 1 bytes (capacity is at least 1), the rest zeroed, so the last
// byte stays the terminator. Only a regular file is opened for reading, and at
// most capacity - 1 bytes of it are read. A file that cannot be read leaves the
// editor as it is. Never throws.
DatasetLoad loadFileIntoEditor(const char* fileName, char* editor, size_t capacity);

// Writes the editor's text (up to its terminator) over the named file
// atomically; "" or what failed, with the old file left as it was. Never throws.
std::string saveEditorToFile(const char* fileName, const char* editor);
