/*
 * Decides whether a save would write over something the user has not agreed to lose. Each reason
 * function returns a ready question, or an empty string to write at once, by comparing the target
 * with the file the shared ui state names as the origin of the work.
 */
#include "studio/actions/save_target.hpp"

#include "Korvel/files/model_file.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <filesystem>
#include <system_error>

namespace {

// A name with no regular file behind it: the writer makes a new one there, or
// refuses a folder or a device itself, with the reason on the status line.
bool holdsAFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string shown(const std::string& path) { return nameForField(path); }

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    // An empty name stands for no file, so it matches nothing, not even another empty one.
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // Works for names that do not exist yet, as only the existing leading part is resolved.
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, ec);
    return !ec && first == second;
}

std::string datasetReplaceReason(const std::string& path) {
    if (!holdsAFile(path)) return "";
    if (sameFile(path, ui.work.editorFile)) {
        if (ui.work.editorShortfall.empty()) return "";
        return formatted(texts::REPLACE_PARTLY_LOADED, shown(path).c_str(), ui.work.editorShortfall.c_str());
    }
    if (looksLikeModelFile(path)) return formatted(texts::REPLACE_MODEL_WITH_TEXT, shown(path).c_str());
    return formatted(texts::REPLACE_OTHER_DATASET, shown(path).c_str());
}

std::string modelReplaceReason(const std::string& path) {
    if (!holdsAFile(path)) return "";
    // Tested before the origin, unlike for the dataset: even the network's own file is asked about
    // once it no longer looks like a model.
    if (!looksLikeModelFile(path)) return formatted(texts::REPLACE_NOT_A_MODEL, shown(path).c_str());
    if (sameFile(path, ui.work.modelFile)) return "";
    return formatted(texts::REPLACE_OTHER_MODEL, shown(path).c_str());
}
