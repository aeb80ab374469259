#pragma once

#include <cstdint>
#include <string>

// Texts of the training tab's figures.

// printf into a string of whatever length the text needs.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

// hh:mm:ss, hours not reduced modulo 24; negative times show as 00:00:00.
std::string formatTime(double seconds);
// m:ss, minutes not reduced to hours (75:05); negative times show as 0:00.
std::string formatDuration(double seconds);
// 1.0k, 10.8m, ...: one decimal and a lower-case suffix from 1000 on.
std::string formatParamCount(int64_t totalParams);
// The size of the parameters as 32-bit floats, in KB, MB or GB with two decimals.
std::string formatMemorySize(int64_t totalParams);
