#pragma once

#include <string>

// One exchange of the chat: the message, the reply as it was generated, and
// how sure the network was of it.
struct ChatEntry {
    std::string message;
    std::string reply;
    double confidence = 0.0;
    bool unsure = false;  // shown with a note, the reply dimmed under it
    // Not empty: no exchange but the line that names the network answering
    // from here on (a model loaded, or a new one).
    std::string separator;
};
