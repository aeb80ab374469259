#pragma once

#include "app/chat_entry.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The transcript as text, as "В буфер" copies it: for each entry "\n[USER]: ",
// the message, "\n[AI]: ", the reply, the note on its own line when the reply
// is unsure, and "\n"; a separator as "\n", its line and "\n".
std::string transcriptText(const std::vector<ChatEntry>& entries);

// Where each entry of the transcript begins at one wrap width, so that a frame
// draws only the entries in view and the cost of a frame does not grow with
// the transcript. An entry is measured once, when it is new or the width or
// font changed; an entry whose drawn height differs from its measure (it was
// changed in place) is corrected when it is drawn.
class TranscriptLayout {
public:
    using Measure = std::function<float(const ChatEntry& entry)>;

    void update(const std::vector<ChatEntry>& entries, float width, float fontSize, const Measure& measure);
    // The first entry that reaches below y, or the entry count.
    size_t firstReachingBelow(float y) const;
    float top(size_t entry) const { return tops.empty() ? 0.0f : tops[entry]; }
    float height() const { return tops.empty() ? 0.0f : tops.back(); }
    size_t size() const { return tops.empty() ? 0 : tops.size() - 1; }
    // The entry's real height, as drawn; true when it was not the measured one.
    bool correct(size_t entry, float drawnHeight);

private:
    float width = -1.0f;
    float fontSize = -1.0f;
    std::vector<float> tops;  // entry count + 1 values: each entry's top, then the total height
};
