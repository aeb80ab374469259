#pragma once

#include <cstddef>

// Fills the editor with the named file's text, cut at its first zero byte and
// at capacity - 1 bytes, the rest zeroed, so the last byte stays the terminator.
// A file that cannot be opened leaves the editor as it is.
void loadFileIntoEditor(const char* fileName, char* editor, size_t capacity);
