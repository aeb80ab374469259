#include "app/session_settings.hpp"

#include "Korvel/files/atomic_file.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

SettingsLoad damaged(const std::string& problem) {
    SettingsLoad load;
    load.result = SettingsRead::Ignored;
    load.problem = problem;
    return load;
}

template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// "X Y WIDTH HEIGHT", the size positive.
bool parseWindow(const std::string& text, WindowRect& window) {
    std::istringstream in(text);
    WindowRect read;
    std::string rest;
    if (!(in >> read.x >> read.y >> read.width >> read.height) || (in >> rest)) return false;
    if (read.width <= 0 || read.height <= 0) return false;
    window = read;
    return true;
}

// One key=value line into settings; "" or what is wrong with it.
std::string applyLine(const std::string& key, const std::string& value, SessionSettings& settings) {
    if (key == "dataset" || key == "model") {
        if (value.size() > MAX_SETTINGS_FILE_NAME) return key + ": name too long";
        (key == "dataset" ? settings.datasetFile : settings.modelFile) = value;
    } else if (key == "epochs") {
        int32_t epochs = 0;
        if (!parseNumber(value, epochs)) return "epochs: not a number: " + value;
        settings.epochs = epochs;
    } else if (key == "lr") {
        float lr = 0.0f;
        if (!parseNumber(value, lr) || !std::isfinite(lr)) return "lr: not a number: " + value;
        settings.lr = lr;
    } else if (key == "device") {
        int path = 0;
        if (!parseNumber(value, path)) return "device: not a number: " + value;
        settings.computePath = path;
    } else if (key == "window") {
        WindowRect window;
        if (!parseWindow(value, window)) return "window: not four numbers X Y WIDTH HEIGHT: " + value;
        settings.window = window;
    }
    return "";
}

}  // namespace

std::string settingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        folder = std::filesystem::path(home) / ".config";
    }
    return (folder / "tavi-studio").string();
}

std::string settingsFilePath() {
    const std::string folder = settingsFolder();
    return folder.empty() ? "" : (std::filesystem::path(folder) / "settings.ini").string();
}

SettingsLoad parseSettings(const std::string& text) {
    if (text.find('\0') != std::string::npos) return damaged("a zero byte in the text");
    SettingsLoad load;
    load.result = SettingsRead::Read;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return damaged("line " + std::to_string(number) + " has no \"=\"");
        const std::string problem = applyLine(line.substr(0, equals), line.substr(equals + 1), load.settings);
        if (!problem.empty()) return damaged("line " + std::to_string(number) + ": " + problem);
    }
    return load;
}

std::string formatSettings(const SessionSettings& settings) {
    std::string text = "# TaVi Studio: the last session\n";
    text += "dataset=" + settings.datasetFile + "\n";
    text += "model=" + settings.modelFile + "\n";
    // to_chars gives the shortest text that reads back to the same value.
    const auto number = [](auto value) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    };
    if (settings.epochs) text += "epochs=" + number(*settings.epochs) + "\n";
    if (settings.lr) text += "lr=" + number(*settings.lr) + "\n";
    if (settings.computePath) text += "device=" + number(*settings.computePath) + "\n";
    if (const std::optional<WindowRect>& w = settings.window)
        text += "window=" + number(w->x) + " " + number(w->y) + " " + number(w->width) + " " + number(w->height) + "\n";
    return text;
}

SettingsLoad readSettingsFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec) return damaged(path + ": " + ec.message());
    if (status.type() != std::filesystem::file_type::regular) return damaged(path + ": not a regular file");
    // Far more than the five lines it holds: anything larger is not ours.
    constexpr std::uintmax_t MAX_SIZE = 64 * 1024;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return damaged(path + ": " + ec.message());
    if (size > MAX_SIZE) return damaged(path + ": larger than 64 KiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return damaged(path + ": cannot be opened: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return damaged(path + ": read failed");
    SettingsLoad load = parseSettings(text.str());
    if (load.result == SettingsRead::Ignored) load.problem = path + ": " + load.problem;
    return load;
}

std::string writeSettingsFile(const std::string& path, const SessionSettings& settings) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return "create_directories " + std::filesystem::path(path).parent_path().string() + ": " + ec.message();
    const AtomicWriteResult written = writeFileAtomically(path, formatSettings(settings));
    return written.replaced() ? "" : written.failure.describe();
}
