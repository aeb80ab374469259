#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Dialogue lines of a dataset text: "[USER]" + message + "[AI]" + answer + "[EOS]".

// Where the text holds the message's dialogue: the offset of its "[USER]", or npos.
size_t findDialogue(std::string_view text, const std::string& message);

struct PlacedAnswer {
    bool placed = false;  // false: it did not fit, the editor is as it was
    size_t cursor = 0;    // the offset just past the answer's "[EOS]"
};

// Puts the answer into the zero-terminated editor text of `capacity` bytes: in
// place of the answer of the message's first dialogue when there is one (an
// empty one left by "В датасет" included), else as a new dialogue line at the end.
PlacedAnswer placeAnswer(char* editor, size_t capacity, const std::string& message, const std::string& answer);
