/*
 * Writes chat entries out as plain text, and keeps running sums of entry heights that let a frame
 * find the entries in view and shift the later ones when a drawn height differs.
 */
#include "studio/chat/chat_transcript.hpp"

#include "studio/shell/texts.hpp"

#include <algorithm>
#include <cmath>

std::string transcriptText(const std::vector<ChatEntry>& entries) {
    std::string text;
    for (const ChatEntry& entry : entries) {
        if (!entry.separator.empty()) {
            text += "\n" + entry.separator + "\n";
            continue;
        }
        text += "\n[USER]: " + entry.message + "\n[AI]: " + entry.reply;
        if (entry.unsure) text += std::string("\n") + texts::CHAT_UNSURE_NOTE;
        text += "\n";
    }
    return text;
}

void TranscriptLayout::update(const std::vector<ChatEntry>& entries, float newWidth, float newFontSize,
                              const Measure& measure) {
    // Heights hold for one width and font, and a shorter list means measured entries are gone; a
    // replacement that keeps the count is not noticed here.
    if (newWidth != width || newFontSize != fontSize || entries.size() < size()) {
        width = newWidth;
        fontSize = newFontSize;
        tops.clear();
    }
    if (tops.empty()) tops.push_back(0.0f);
    // Heights 20 and 30 give tops 0, 20, 50.
    for (size_t k = size(); k < entries.size(); ++k) tops.push_back(tops.back() + measure(entries[k]));
}

size_t TranscriptLayout::firstReachingBelow(float y) const {
    if (tops.size() < 2) return 0;
    // The first entry whose bottom, the next one's top, is below y.
    const auto bottom = std::upper_bound(tops.begin() + 1, tops.end(), y);
    // With those tops, y = 20 gives entry 1, as a bottom equal to y does not count, and y = 50
    // gives 2, the count.
    return static_cast<size_t>(bottom - (tops.begin() + 1));
}

bool TranscriptLayout::correct(size_t entry, float drawnHeight) {
    const float change = drawnHeight - (tops[entry + 1] - tops[entry]);
    if (std::fabs(change) < 0.5f) return false;
    for (size_t k = entry + 1; k < tops.size(); ++k) tops[k] += change;
    return true;
}
