#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
};

// Fixed random embeddings: row id holds the vector of token id.
class Embedder {
public:
    std::vector<std::vector<double>> matrix;

    Embedder(int vSize, int dim);
    std::vector<double> get(int32_t id) const;
};
