#pragma once

#include <string>

// Where a save may write without asking: over the file the editor or the
// network came from (the editor's only when it holds that file whole), or a
// name where there is no file yet. Anything else asks first.

// Whether two names point to the same file, links followed.
bool sameFile(const std::string& a, const std::string& b);
// Why writing the editor over `path` (absolute) needs the user's word, in the
// question's words; "" when it may write at once.
std::string datasetReplaceReason(const std::string& path);
// The same for the network's parameters over `path`.
std::string modelReplaceReason(const std::string& path);
