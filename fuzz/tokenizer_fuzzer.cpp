// Any bytes as typed text: the tokenizer yields only ids of the vocabulary, and
// the network input built from them, or from any ids at all, is always the
// network's full width with each slot the id's embedding row or zeros.
#include "Korvel/token/token.hpp"
#include "Korvel/typedef.hpp"
#include "app/net_input.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void failCheck(const char* what, size_t index) {
    std::fprintf(stderr, "fuzz check failed: %s (at %zu)\n", what, index);
    std::abort();
}

void checkTokens(const Tokenizer& tok, const std::vector<int32_t>& tokens, size_t textSize) {
    if (tokens.size() > textSize) failCheck("more tokens than bytes", tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tok.getWord(tokens[i]).empty()) failCheck("a token id with no word", i);
    }
}

// Slot k holds the embedding of token start + k; the slots after the newest are zeros.
void checkNetInput(const std::vector<int32_t>& tokens, const Embedder& emb) {
    const std::vector<double> input = buildNetInput(tokens, emb);
    const auto context = static_cast<size_t>(MAX_CONTEXT);
    const auto width = static_cast<size_t>(EMBED_DIM);
    if (input.size() != context * width) failCheck("network input of the wrong size", input.size());
    const size_t start = tokens.size() > context ? tokens.size() - context : 0;
    for (size_t slot = 0; slot < context; ++slot) {
        const size_t at = start + slot;
        const std::vector<double> row = at < tokens.size() ? emb.get(tokens[at]) : std::vector<double>(width, 0.0);
        if (!std::equal(row.begin(), row.end(), input.begin() + static_cast<std::ptrdiff_t>(slot * width)))
            failCheck("a slot that is not its token's embedding row", slot);
    }
}

// The same bytes read as raw ids: negative and out-of-table ids included.
std::vector<int32_t> bytesAsIds(const uint8_t* data, size_t size) {
    std::vector<int32_t> ids(size / sizeof(int32_t));
    if (!ids.empty()) std::memcpy(ids.data(), data, ids.size() * sizeof(int32_t));
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tokenizer tok;
    static const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<int32_t> tokens = tok.textToTokens(text);
    checkTokens(tok, tokens, size);
    checkNetInput(tokens, emb);
    checkNetInput(bytesAsIds(data, size), emb);
    return 0;
}
