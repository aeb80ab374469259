// Placeholder text pipeline.
#include "Korvel/token/token.hpp"

Tokenizer::Tokenizer() {}
void Tokenizer::add(std::string) {}
std::string Tokenizer::getWord(int32_t) const { return {}; }
std::vector<int32_t> Tokenizer::textToTokens(const std::string&) const { return {}; }
Embedder::Embedder(int, int) {}
std::vector<double> Embedder::get(int32_t) const { return {}; }
