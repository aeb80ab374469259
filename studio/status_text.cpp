/*
 * Turns raw figures into short display text: seconds into a clock, and a parameter count into
 * either a suffixed number or a memory size.
 */
#include "studio/status_text.hpp"

#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>

std::string formatTime(double seconds) {
    // NaN and values beyond int32 have no defined truncation; clamp them first.
    if (!(seconds >= 0.0)) seconds = 0.0;
    // A double holds the int32 maximum exactly, so the cast below stays in range.
    constexpr double maxSeconds = std::numeric_limits<int32_t>::max();
    if (seconds > maxSeconds) seconds = maxSeconds;
    const int32_t t = static_cast<int32_t>(seconds);
    const int32_t h = t / 3600;
    const int32_t m = (t % 3600) / 60;
    const int32_t s = t % 60;
    char text[32];
    // Two digits are a minimum, not a limit: the largest clamped value prints as 596523:14:07.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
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
    // Largest unit first, so the first match wins: 1500000 gives 1.5m. Below 1000 the plain
    // integer is printed.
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
    // Four bytes per parameter, in steps of 1024: 1000000 parameters show as 3.81 MB.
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
