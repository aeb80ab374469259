#pragma once

#include "Korvel/token/token.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The plain greedy scan the tokenizer's index must agree with: at every byte
// every entry of wordToId is tried, and the strictly longest match wins.
inline std::vector<int32_t> referenceTokens(const Tokenizer& tok, const std::string& text) {
    std::vector<int32_t> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        int32_t longestId = -1;
        size_t longestLen = 0;
        for (const auto& [word, id] : tok.wordToId) {
            const bool fits = text.size() - pos >= word.size();
            if (fits && text.compare(pos, word.size(), word) == 0 && word.size() > longestLen) {
                longestLen = word.size();
                longestId = id;
            }
        }
        if (longestId == -1) {
            ++pos;
            continue;
        }
        tokens.push_back(longestId);
        pos += longestLen;
    }
    return tokens;
}
