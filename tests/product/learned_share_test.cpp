// What a default run gives back of a few hundred long dialogues: the learning
// rule's point. The host path trains the same bits on any machine and thread
// count, so the counts are fixed; the bounds leave a little room under them.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

const std::filesystem::path CONFIDENCE_SETS = std::filesystem::path(__FILE__).parent_path() / "../data/confidence";

std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Measured: 194 of 200 (under the earlier rule 6).
TEST(LearnedShare, ADefaultRunOnTheHostPathGivesBackNearlyEveryLongDialogue) {
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::string text = textOf(CONFIDENCE_SETS / "long200.txt");
    std::srand(1);
    NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{HOST_PATH});
    nn.trainOnSequence(tok, emb, text, DEFAULT_EPOCHS, DEFAULT_LEARNING_RATE, buildNetInput, {});
    const LearnedCheck check = checkLearnedDialogues(text, tok, emb, nn);
    EXPECT_EQ(check.dialogues, 200);
    EXPECT_GE(check.learned, 190);
}
