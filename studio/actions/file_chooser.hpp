#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// A file name field with a chooser beside it. The chooser is the desktop's own
// dialog through zenity when that is installed, else a list of the folder in
// the studio's window. A relative name resolves against the working directory,
// which the field's tooltip shows.

// The text field, its "…" button and the chooser it opens; a chosen file's
// name replaces the field's text, and the call returns true in that frame, so
// that the caller opens what was chosen.
bool drawFileField(const char* label, char* field, size_t capacity);

// The absolute path a field's name points to.
std::string pointedPath(const char* name);
// The name a field shows for an absolute path: relative to the working
// directory when it lies under it, as if typed, else the path itself.
std::string nameForField(const std::string& path);

// One entry of the in-window list.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
// The folder's entries, folders first, each group by name; hidden ones left
// out. False when the folder cannot be read.
bool listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);
