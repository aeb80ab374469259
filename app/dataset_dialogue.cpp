/*
 * Finds a message's dialogue in a dataset text and puts an answer into it. The new text is built
 * in a string and copied over the editor only once its size is known to fit.
 */
#include "app/dataset_dialogue.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* END_MARKER = "[EOS]";

// The closing "[AI]" makes the match exact: "hi" does not find "[USER]hi there[AI]".
std::string dialogueStart(const std::string& message) { return "[USER]" + message + "[AI]"; }

}  // namespace

size_t findDialogue(std::string_view text, const std::string& message) { return text.find(dialogueStart(message)); }

PlacedAnswer placeAnswer(char* editor, size_t capacity, const std::string& message, const std::string& answer) {
    std::string text(editor);
    const size_t start = findDialogue(text, message);
    std::string replaced;
    size_t cursor = 0;
    if (start != std::string::npos) {
        const size_t answerStart = start + dialogueStart(message).size();
        // The old answer ends at its "[EOS]"; one cut short before it ends at
        // the line break before the next dialogue (a reply may span lines).
        const size_t nextDialogue = std::min(text.find("[USER]", answerStart), text.size());
        const size_t end = text.find(END_MARKER, answerStart);
        // Without a marker end is npos and this sum wraps, but npos >= nextDialogue holds, so the
        // branch below replaces it.
        size_t answerEnd = end + std::strlen(END_MARKER);
        if (end >= nextDialogue) {
            const size_t lineBreak = text.rfind('\n', nextDialogue);
            // The break itself is kept, so the next dialogue stays on its own line; one before
            // answerStart is not part of the answer.
            answerEnd = lineBreak != std::string::npos && lineBreak >= answerStart ? lineBreak : nextDialogue;
        }
        replaced = text.substr(0, answerStart) + answer + END_MARKER;
        cursor = replaced.size();
        replaced += text.substr(answerEnd);
    } else {
        const bool needsBreak = !text.empty() && text.back() != '\n';
        replaced = text + (needsBreak ? "\n" : "") + dialogueStart(message) + answer + END_MARKER;
        cursor = replaced.size();
    }
    // The extra byte is the terminating zero: capacity 100 takes 99 characters.
    if (replaced.size() + 1 > capacity) return {};
    std::memcpy(editor, replaced.c_str(), replaced.size() + 1);
    return {true, cursor};
}
