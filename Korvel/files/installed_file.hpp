#pragma once

#include <string>
#include <vector>

// The folder of the running executable ("" when /proc/self/exe cannot be read).
std::string executableFolder();

// The first of the candidates that exists, else the first one, so that a
// missing file is reported under its usual name.
std::string firstExisting(const std::vector<std::string>& candidates);

// A file the program ships, named relative to its working directory: there
// first, then beside the executable (the build's run folder), then in the
// installed data folder share/tavi-studio beside the executable's bin/.
std::string locateInstalledFile(const std::string& relative);
