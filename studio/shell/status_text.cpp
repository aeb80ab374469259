/*
 * Turns times, parameter counts and printf arguments into short display strings. Both time
 * formatters share one clamping step before they split whole seconds; the count and size
 * formatters pick a unit by magnitude and print through a stream. Nothing here keeps state between
 * calls.
 */
#include "studio/shell/status_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>

std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length, vsnprintf's error result, gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// NaN and values beyond int32 have no defined truncation; they are clamped first.
static int32_t wholeSeconds(double seconds) {
    // The negated comparison also catches NaN, which a plain seconds < 0.0 would let through.
    if (!(seconds >= 0.0)) seconds = 0.0;
    constexpr double maxSeconds = std::numeric_limits<int32_t>::max();
    if (seconds > maxSeconds) seconds = maxSeconds;
    return static_cast<int32_t>(seconds);
}

std::string formatTime(double seconds) {
    const int32_t t = wholeSeconds(seconds);
    const int32_t h = t / 3600;
    const int32_t m = (t % 3600) / 60;
    const int32_t s = t % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return text;
}

std::string formatDuration(double seconds) {
    const int32_t t = wholeSeconds(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", t / 60, t % 60);
    return text;
}

// The unit is chosen on the unrounded value, so 999950 shows as 1000.0k.
std::string formatParamCount(int64_t totalParams) {
    struct Unit {
        double scale;
        const char* suffix;
    };
    static constexpr Unit units[] = {{1e12, "t"}, {1e9, "b"}, {1e6, "m"}, {1e3, "k"}};
    const double value = static_cast<double>(totalParams);
    std::ostringstream ss;
    // Units run from largest to smallest and the first that fits wins: 10800000 skips 1e12 and
    // 1e9, then prints 10.8m.
    for (const Unit& unit : units) {
        if (value >= unit.scale) {
            ss << std::fixed << std::setprecision(1) << value / unit.scale << unit.suffix;
            return ss.str();
        }
    }
    ss << totalParams;
    return ss.str();
}

std::string formatMemorySize(int64_t totalParams) {
    constexpr double kib = 1024.0;
    constexpr double mib = kib * 1024.0;
    constexpr double gib = mib * 1024.0;
    // Multiplying as double avoids int64 overflow; 10800000 parameters make 43200000 bytes, shown
    // as 41.20 MB.
    const double bytes = 4.0 * static_cast<double>(totalParams);
    std::ostringstream ss2;
    ss2 << std::fixed << std::setprecision(2);
    if (bytes >= gib)
        ss2 << bytes / gib << " GB";
    else if (bytes >= mib)
        ss2 << bytes / mib << " MB";
    else
        ss2 << bytes / kib << " KB";
    return ss2.str();
}
