#pragma once

#include "Korvel/token/token.hpp"
#include "Korvel/typedef.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// First id the tokenizer gives for a marker word, -1 when it gives none.
inline int32_t markerId(const Tokenizer& tok, const char* marker) {
    const std::vector<int32_t> found = tok.textToTokens(marker);
    return found.empty() ? -1 : found.front();
}

// The ids the network sees before a position of a token sequence, oldest
// first: the last MAX_CONTEXT of those appended. Built with a tokenizer it
// also applies the resets of training: "[CLR]" empties it and is itself
// skipped; "[USER]" empties it and then starts the new context, because the
// chat shows the network only "[USER]" + message + "[AI]" + the reply so far.
// Built without one (the chat and the learned check, which start from such a
// prompt) every id is kept as it comes.
class SlidingContext {
public:
    SlidingContext() = default;
    explicit SlidingContext(const Tokenizer& tok) : clrId(markerId(tok, "[CLR]")), userId(markerId(tok, "[USER]")) {}
    // A context without resets that has taken the ids of `prompt` in order.
    static SlidingContext startingWith(const std::vector<int32_t>& prompt) {
        SlidingContext context;
        for (const int32_t id : window(prompt)) context.ids.push_back(id);
        return context;
    }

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

    // The last MAX_CONTEXT ids of any sequence: what a context of it keeps.
    static std::span<const int32_t> window(const std::vector<int32_t>& sequence) {
        const size_t kept = std::min(sequence.size(), static_cast<size_t>(MAX_CONTEXT));
        return std::span<const int32_t>(sequence).last(kept);
    }

private:
    int32_t clrId = -1;
    int32_t userId = -1;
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
