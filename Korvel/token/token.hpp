#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A run of bytes of a text, [begin, end).
struct ByteRange {
    size_t begin;
    size_t end;
    bool operator==(const ByteRange&) const = default;
};

// The built-in 263-word vocabulary and the greedy longest-match tokenizer.
// Read-only after construction, so two threads may share one instance.
class Tokenizer {
public:
    std::map<std::string, int32_t> wordToId;
    std::map<int32_t, std::string> idToWord;

    Tokenizer();
    void add(std::string word);
    std::string getWord(int32_t id) const;
    std::vector<int32_t> textToTokens(const std::string& text) const;
    // The bytes textToTokens drops because no word begins there, as maximal
    // ranges in text order; every other byte belongs to one of its tokens.
    std::vector<ByteRange> skippedRanges(const std::string& text) const;

private:
    struct Candidate {
        std::string word;
        int32_t id;
    };
    // The words of wordToId grouped by their first byte, longest first, so the
    // first candidate that matches at a position is the longest match there.
    // add() keeps it in step with wordToId.
    std::array<std::vector<Candidate>, 256> candidatesByFirstByte;

    void indexWord(const std::string& word, int32_t id);
    // rest is the text from the current position on; it is never empty.
    const Candidate* longestMatchAt(std::string_view rest) const;
    // The greedy walk both of the above make: onWord(candidate) for each match,
    // onSkip(position) for each byte that begins no word.
    template <class OnWord, class OnSkip>
    void walk(std::string_view text, OnWord onWord, OnSkip onSkip) const;
};

// Fixed random embeddings: row id holds the vector of token id.
class Embedder {
public:
    std::vector<std::vector<double>> matrix;

    Embedder(int vSize, int dim);
    std::vector<double> get(int32_t id) const;
};
