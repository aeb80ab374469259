#pragma once

#include "Korvel/token/token.hpp"

#include <cstddef>
#include <string>
#include <vector>

// How much of a text the vocabulary understands: everything else is skipped
// by the tokenizer without a sign, so a dataset in another language trains on
// its spaces and punctuation alone.
struct TextCoverage {
    size_t bytes = 0;
    size_t skippedBytes = 0;
    size_t skippedFragments = 0;
    // The first few skipped fragments, each cut to a short readable piece.
    std::vector<std::string> firstSkipped;
};

TextCoverage measureCoverage(const Tokenizer& tok, const std::string& text);
// One line for the training tab: the share of bytes used and the first skipped
// fragments; "" for an empty text.
std::string coverageLine(const TextCoverage& coverage);
