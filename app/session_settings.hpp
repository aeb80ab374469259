#pragma once

#include "Korvel/failure.hpp"

#include <cstdint>
#include <optional>
#include <string>

// A window's client area in screen coordinates.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// What the studio keeps of a session for the next start: the absolute paths of
// the two files, the run's settings, the compute path chosen and the window's
// place. A key left out of the file leaves its field empty, and the studio
// keeps its own start value.
struct SessionSettings {
    std::string datasetFile;
    std::string modelFile;
    std::optional<int32_t> epochs;
    std::optional<float> lr;
    std::optional<int> computePath;  // a device index, or HOST_PATH
    std::optional<WindowRect> window;
};

enum class SettingsRead {
    Missing,  // no file: the first start
    Read,
    Ignored,  // unreadable or damaged; `problem` says why
};

struct SettingsLoad {
    SettingsRead result = SettingsRead::Missing;
    SessionSettings settings;
    Failure problem;  // the failed call, or the line that is damaged
};

// The longest file name kept: the system's longest path.
constexpr size_t MAX_SETTINGS_FILE_NAME = 4096;

// The folder of the settings and of the transcript: $XDG_CONFIG_HOME/tavi-studio,
// or under ~/.config when that is unset or not absolute; "" when neither is known.
std::string settingsFolder();
// settings.ini in that folder; "" when it is not known.
std::string settingsFilePath();

// Lines of key=value, the window as "window=X Y WIDTH HEIGHT"; unknown keys are
// skipped so that a later version's file still reads. After the line
// "names=escaped" (which this build writes first) the names are escaped, so
// that any byte a file name holds survives: "\\", "\n", "\r" and "\xHH" for the
// other control bytes; a file without it holds them raw, as earlier builds
// wrote them. A line without "=", a number that does not parse, a broken escape
// or a name longer than MAX_SETTINGS_FILE_NAME makes the whole file damaged.
SettingsLoad parseSettings(const std::string& text);
std::string formatSettings(const SessionSettings& settings);

// Never throws.
SettingsLoad readSettingsFile(const std::string& path);
// Creates the folder when needed and replaces the file atomically; what failed, if anything.
std::optional<Failure> writeSettingsFile(const std::string& path, const SessionSettings& settings);

// A value on one line whatever bytes it holds, and back; false for a broken escape.
std::string escapeSettingsValue(const std::string& value);
bool unescapeSettingsValue(const std::string& text, std::string& value);
