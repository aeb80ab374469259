/*
 * Keeps the last session as key=value text and finds the folder it lives in. Reading runs from
 * readSettingsFile, which checks the file's type and size, through parseSettings, which splits the
 * lines, to applyLine, which converts one value. The first damaged line gives up the whole load,
 * so a caller gets either all the settings or none with a reason. Writing turns the settings into
 * text with formatSettings and replaces the file in one step. The escaping on the way out and the
 * unescaping on the way in must stay exact inverses.
 */
#include "app/session_settings.hpp"

#include "Korvel/files/atomic_file.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// Starts from a new SettingsLoad, so values read from the lines before the damage are dropped.
SettingsLoad damaged(Failure problem) {
    SettingsLoad load;
    load.result = SettingsRead::Ignored;
    load.problem = std::move(problem);
    return load;
}

SettingsLoad damaged(const std::string& path, const std::string& detail) { return damaged(checkFailure(path, detail)); }

// The line that says the names after it are escaped; files of earlier builds
// lack it and hold their names raw.
constexpr const char* ESCAPED_NAMES_LINE = "names=escaped";

// The whole text has to be the number: "12abc", " 12" and a value out of range are refused. For
// "12abc" value is already 12 when false comes back, so callers parse into a local first.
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
    // The read into rest has to fail: "0 0 800 600 5" is refused for its fifth field.
    if (!(in >> read.x >> read.y >> read.width >> read.height) || (in >> rest)) return false;
    if (read.width <= 0 || read.height <= 0) return false;
    window = read;
    return true;
}

// One key=value line into settings; "" or what is wrong with it.
std::string applyLine(const std::string& key, const std::string& value, bool escaped, SessionSettings& settings) {
    if (key == "dataset" || key == "model") {
        // Stays as it is for a file with raw names; otherwise unescaping replaces it, and the
        // length limit below counts the decoded bytes.
        std::string name = value;
        if (escaped && !unescapeSettingsValue(value, name)) return key + ": a broken escape";
        if (name.size() > MAX_SETTINGS_FILE_NAME) return key + ": name too long";
        (key == "dataset" ? settings.datasetFile : settings.modelFile) = name;
    } else if (key == "epochs") {
        int32_t epochs = 0;
        if (!parseNumber(value, epochs)) return "epochs: not a number: " + value;
        settings.epochs = epochs;
    } else if (key == "lr") {
        float lr = 0.0f;
        // from_chars also accepts "inf" and "nan", hence the test for a finite value.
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
    // A variable that is set but empty fails this test too and falls through to HOME.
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
    // Without this test an unknown folder would give a relative "settings.ini" in the working
    // directory.
    return folder.empty() ? "" : (std::filesystem::path(folder) / "settings.ini").string();
}

// The backslash is doubled so that a name holding a backslash and an "n" does not come back as a
// line break. A tab becomes "\x09", while bytes from 0x80 up pass unchanged and keep UTF-8 names
// readable.
std::string escapeSettingsValue(const std::string& value) {
    std::string text;
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') text += "\\\\";
        else if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += c;
        }
    }
    return text;
}

// On false, value holds what was decoded before the broken escape and is not to be used.
bool unescapeSettingsValue(const std::string& text, std::string& value) {
    value.clear();
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            value += text[at];
            continue;
        }
        // A single backslash at the end of the text escapes nothing.
        if (++at == text.size()) return false;
        const char kind = text[at];
        if (kind == '\\') value += '\\';
        else if (kind == 'n') value += '\n';
        else if (kind == 'r') value += '\r';
        else if (kind == 'x' && at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
            // Both digits were checked above, so stoi cannot throw and the value fits one byte.
            value += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            // Moves to the second digit, and the loop's own step goes past it: in "\x1b" at goes
            // from 1 to 3, then to 4.
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

SettingsLoad parseSettings(const std::string& text) {
    // formatSettings writes a zero byte in a name as "\x00", so a raw one cannot come from it.
    if (text.find('\0') != std::string::npos) return damaged("", "a zero byte in the text");
    SettingsLoad load;
    load.result = SettingsRead::Read;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool escaped = false;
    while (std::getline(lines, line)) {
        // Blank lines and remarks count too, so a reported number matches the line in an editor.
        ++number;
        // A line break of another system; a name's own CR is escaped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Tested before the split, since this line has a "=" too and would be skipped as an
        // unknown key. It affects only the names after it.
        if (line == ESCAPED_NAMES_LINE) {
            escaped = true;
            continue;
        }
        // The first "=" ends the key, so a value may hold more of them: "dataset=/a=b" names the
        // file "/a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return damaged("", "line " + std::to_string(number) + " has no \"=\"");
        // A key that comes twice keeps its last value.
        const std::string problem = applyLine(line.substr(0, equals), line.substr(equals + 1), escaped, load.settings);
        if (!problem.empty()) return damaged("", "line " + std::to_string(number) + ": " + problem);
    }
    return load;
}

std::string formatSettings(const SessionSettings& settings) {
    std::string text = "# TaVi Studio: the last session\n";
    // Has to come before the names, which parseSettings would otherwise take as raw.
    text += std::string(ESCAPED_NAMES_LINE) + "\n";
    text += "dataset=" + escapeSettingsValue(settings.datasetFile) + "\n";
    text += "model=" + escapeSettingsValue(settings.modelFile) + "\n";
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
    // Tested before ec, because a missing file can set ec as well and is no damage.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec) return damaged(systemFailure("stat", ec.value(), path));
    // Also keeps the open below from waiting on a pipe without a writer. A symbolic link to a
    // regular file passes, as status follows links.
    if (status.type() != std::filesystem::file_type::regular) return damaged(path, "not a regular file");
    // Far more than the five lines it holds: anything larger is not ours.
    constexpr std::uintmax_t MAX_SIZE = 64 * 1024;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return damaged(systemFailure("stat", ec.value(), path));
    // Refused before anything is read, which bounds the memory the text takes; exactly 65536 bytes
    // still pass.
    if (size > MAX_SIZE) return damaged(path, "larger than 64 KiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return damaged(systemFailure("open", path));
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file is no error here: it parses as Read with its fields unset.
    if (in.bad()) return damaged(systemFailure("read", EIO, path));
    SettingsLoad load = parseSettings(text.str());
    // parseSettings sees only the text and leaves the path empty.
    if (load.result == SettingsRead::Ignored) load.problem.path = path;
    return load;
}

std::optional<Failure> writeSettingsFile(const std::string& path, const SessionSettings& settings) {
    std::error_code ec;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A folder that already exists is not an error and leaves ec clear.
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemFailure("mkdir", ec.value(), folder);
    AtomicWriteResult written = writeFileAtomically(path, formatSettings(settings));
    if (written.replaced()) return std::nullopt;
    return std::move(written.failure);
}
