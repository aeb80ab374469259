#pragma once

#include <string>

// The text written `times` times over: datasets of a known number of tokens.
inline std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}
