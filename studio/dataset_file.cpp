/*
 * Reads the whole file into memory before touching the editor, then copies it as a C string; the
 * editor's last byte is never written, so it must already be zero.
 */
#include "studio/dataset_file.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// TODO(loading): only regular files, a bounded read, no exception.
DatasetLoad loadFileIntoEditor(const char* fileName, char* editor, size_t capacity) {
    std::ifstream file(fileName);
    if (!file.is_open()) return {};
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::strncpy(editor, content.c_str(), capacity - 1);
    return {LoadResult::Loaded, std::strlen(editor), {}};
}
