#include "studio/shell/session.hpp"

#include "app/session_settings.hpp"
#include "app/transcript_file.hpp"
#include "studio/actions/file_actions.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/shell/status_line.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A path too long for the field is left out rather than cut to another file's name.
void copyName(char (&field)[256], const std::string& path) {
    const std::string name = nameForField(path);
    if (name.empty() || name.size() >= sizeof field) return;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

bool isFile(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

void applySettings(const SessionSettings& settings, NeuralNetwork& nn) {
    copyName(ui.fileBuf, settings.datasetFile);
    copyName(ui.modelFileBuf, settings.modelFile);
    if (settings.epochs) ui.epochs = clampEpochs(*settings.epochs);
    if (settings.lr) ui.lr = static_cast<float>(clampLearningRate(*settings.lr));
    // A path chosen by hand last time stays chosen: the start-up timing leaves
    // it alone. A device that is gone leaves the network where it started.
    if (!settings.computePath) return;
    ui.deviceMenu.chosenByHand = true;
    if (*settings.computePath == nn.currentPath()) return;
    const std::optional<Failure> failure = nn.switchPath(*settings.computePath);
    if (failure)
        std::fprintf(stderr, "compute path %d of the last session: %s\n", *settings.computePath,
                     failure->describe().c_str());
}

// The chat of the last session, scrolled to its end; a damaged file is one line on stderr.
void restoreTranscript() {
    const std::string path = transcriptFilePath();
    if (path.empty()) return;
    TranscriptLoad load = readTranscriptFile(path);
    if (load.result == TranscriptRead::Ignored) std::fprintf(stderr, "transcript ignored: %s\n", load.problem.c_str());
    if (load.result != TranscriptRead::Read) return;
    ui.chatLog = std::move(load.entries);
    ui.chatLayout = {};
    ui.scrollChat = true;
}

void keepTranscript() {
    const std::string path = transcriptFilePath();
    if (path.empty()) return;
    if (const std::optional<Failure> failure = writeTranscriptFile(path, ui.chatLog))
        std::fprintf(stderr, "transcript not written: %s\n", failure->describe().c_str());
}

}  // namespace

SettingsLoad readLastSession() {
    const std::string path = settingsFilePath();
    if (path.empty()) return {};
    const SettingsLoad load = readSettingsFile(path);
    if (load.result == SettingsRead::Ignored) std::fprintf(stderr, "settings ignored: %s\n", load.problem.describe().c_str());
    return load;
}

void restoreSession(const SettingsLoad& last, const Tokenizer& tok, ModelRecord& model) {
    restoreTranscript();
    if (last.result != SettingsRead::Read) return;
    applySettings(last.settings, model.network());

    std::string restored;
    const bool datasetBack = isFile(ui.fileBuf) && loadDataset(tok);
    if (datasetBack) restored = formatted(texts::SESSION_DATASET, ui.fileBuf);
    // A model file that is refused says why in the status line, in place of the summary.
    if (isFile(ui.modelFileBuf)) {
        if (!loadModel(model)) return;
        if (!restored.empty()) restored += ", ";
        restored += formatted(texts::SESSION_MODEL, ui.modelFileBuf);
    }
    if (restored.empty()) setStatusLine(formatted(texts::SESSION_NOTHING_FOUND, ui.fileBuf, ui.modelFileBuf));
    else setStatusLine(texts::SESSION_RESTORED + restored);
}

void keepSession(const NeuralNetwork& nn, const WindowRect& window) {
    keepTranscript();
    const std::string path = settingsFilePath();
    if (path.empty()) return;
    SessionSettings settings;
    // Absolute, so that the next start finds the files from any working directory.
    settings.datasetFile = pointedPath(ui.fileBuf);
    settings.modelFile = pointedPath(ui.modelFileBuf);
    settings.epochs = ui.epochs;
    settings.lr = ui.lr;
    // Only a path chosen by hand: the measured default is measured again at the next start.
    if (ui.deviceMenu.chosenByHand) settings.computePath = nn.currentPath();
    settings.window = window;
    if (const std::optional<Failure> failed = writeSettingsFile(path, settings))
        std::fprintf(stderr, "settings not written: %s\n", failed->describe().c_str());
}
