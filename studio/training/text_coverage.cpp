#include "studio/training/text_coverage.hpp"

#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"

#include <cmath>
#include <cstdio>

namespace {

constexpr size_t FRAGMENTS_SHOWN = 3;
constexpr size_t FRAGMENT_BYTES = 24;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// At most FRAGMENT_BYTES, cut before a character rather than inside it, with
// control bytes written out so that a stray \r or \t shows up as itself.
std::string shownFragment(const std::string& text, const ByteRange& range) {
    size_t end = range.end;
    const bool cut = end - range.begin > FRAGMENT_BYTES;
    if (cut) {
        end = range.begin + FRAGMENT_BYTES;
        while (end > range.begin && isContinuationByte(text[end])) --end;
    }
    std::string shown;
    for (size_t i = range.begin; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += text[i];
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : "\\x%02X", byte);
        shown += escaped;
    }
    return cut ? shown + "…" : shown;
}

}  // namespace

TextCoverage measureCoverage(const Tokenizer& tok, const std::string& text) {
    TextCoverage coverage;
    coverage.bytes = text.size();
    const std::vector<ByteRange> skipped = tok.skippedRanges(text);
    coverage.skippedFragments = skipped.size();
    for (const ByteRange& range : skipped) {
        coverage.skippedBytes += range.end - range.begin;
        if (coverage.firstSkipped.size() < FRAGMENTS_SHOWN) coverage.firstSkipped.push_back(shownFragment(text, range));
    }
    return coverage;
}

// The share with one decimal, never rounded to 100.0 while a byte is skipped
// nor to 0.0 while one is used: a skipped letter in a long text must show.
static double shownShare(const TextCoverage& coverage) {
    const size_t used = coverage.bytes - coverage.skippedBytes;
    const double share = std::round(1000.0 * static_cast<double>(used) / static_cast<double>(coverage.bytes)) / 10.0;
    if (coverage.skippedBytes > 0 && share > 99.9) return 99.9;
    if (used > 0 && share < 0.1) return 0.1;
    return share;
}

std::string coverageLine(const TextCoverage& coverage) {
    if (coverage.bytes == 0) return "";
    const std::string share = formatted(texts::COVERAGE, shownShare(coverage));
    if (coverage.firstSkipped.empty()) return share;
    std::string fragments;
    for (const std::string& fragment : coverage.firstSkipped) {
        if (!fragments.empty()) fragments += ", ";
        fragments += "«" + fragment + "»";
    }
    if (coverage.skippedFragments > coverage.firstSkipped.size()) fragments += " …";
    return share + ". " + formatted(texts::SKIPPED, fragments.c_str());
}
