/*
 * Looks for shipped files by trying paths in a fixed order; file system errors go into an
 * error_code and count as not found, so the caller learns of a missing file when it opens the
 * returned path.
 */
#include "Korvel/files/installed_file.hpp"

#include <filesystem>
#include <system_error>

std::string executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string firstExisting(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return candidates.empty() ? std::string() : candidates.front();
}

std::string locateInstalledFile(const std::string& relative) {
    const std::string folder = executableFolder();
    // Without the executable's folder only the working directory is left.
    if (folder.empty()) return relative;
    return firstExisting({relative, folder + "/" + relative, folder + "/../share/tavi-studio/" + relative});
}
