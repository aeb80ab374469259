#pragma once

#include "Korvel/token/token.hpp"
#include "Korvel/typedef.hpp"

#include <cstdint>
#include <vector>

// First id the tokenizer gives for a marker word, -1 when it gives none.
inline int32_t markerId(const Tokenizer& tok, const char* marker) {
    const std::vector<int32_t> found = tok.textToTokens(marker);
    return found.empty() ? -1 : found.front();
}

// The ids the network sees before a position of a token sequence, oldest
// first, at most MAX_CONTEXT of them. "[CLR]" empties it and is itself
// skipped; "[USER]" empties it and then starts the new context, because the
// chat shows the network only "[USER]" + message + "[AI]" + the reply so far.
class SlidingContext {
public:
    explicit SlidingContext(const Tokenizer& tok) : clrId(markerId(tok, "[CLR]")), userId(markerId(tok, "[USER]")) {}

    // Applies the resets of the token at the current position; false when the
    // token is skipped altogether (neither predicted nor appended).
    bool enter(int32_t id) {
        if (id == clrId || id == userId) ids.clear();
        return id != clrId;
    }
    void append(int32_t id) {
        ids.push_back(id);
        if (ids.size() > static_cast<size_t>(MAX_CONTEXT)) ids.erase(ids.begin());
    }
    bool empty() const { return ids.empty(); }
    const std::vector<int32_t>& tokens() const { return ids; }

private:
    int32_t clrId;
    int32_t userId;
    std::vector<int32_t> ids;
};

// The steps one epoch over the tokens makes: one per position whose context is
// not empty.
inline int64_t stepsPerEpoch(const std::vector<int32_t>& tokens, const Tokenizer& tok) {
    SlidingContext context(tok);
    int64_t steps = 0;
    for (const int32_t id : tokens) {
        if (!context.enter(id)) continue;
        if (!context.empty()) ++steps;
        context.append(id);
    }
    return steps;
}
