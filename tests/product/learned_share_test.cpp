// What a default run gives back of a few hundred long dialogues and of a
// thousand mixed ones: the learning rule's point. The host path trains the
// same bits on any machine and thread count, so the counts are fixed; the
// bounds leave a little room under them.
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
#include <ostream>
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

struct ShareCase {
    const char* name;
    const char* dataset;  // under tests/data/confidence
    int dialogues;
    int learnedAtLeast;
};

// Measured: 200 of 200 and 1,000 of 1,000 (under the steep tanh rule 194 and
// 946, under the first rule 6 and 2).
const ShareCase SHARES[] = {
    {"Long200", "long200.txt", 200, 198},
    {"Mixed1000", "mixed1000.txt", 1000, 950},
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class LearnedShare : public testing::TestWithParam<ShareCase> {};

TEST_P(LearnedShare, ADefaultRunOnTheHostPathGivesBackNearlyEveryDialogue) {
    const ShareCase& c = GetParam();
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::string text = textOf(CONFIDENCE_SETS / c.dataset);
    std::srand(1);
    NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{HOST_PATH});
    nn.trainOnSequence(tok, emb, text, DEFAULT_EPOCHS, DEFAULT_LEARNING_RATE, buildNetInput, {});
    const LearnedCheck check = checkLearnedDialogues(text, tok, emb, nn);
    EXPECT_EQ(check.dialogues, c.dialogues);
    EXPECT_GE(check.learned, c.learnedAtLeast);
}

INSTANTIATE_TEST_SUITE_P(Datasets, LearnedShare, testing::ValuesIn(SHARES),
                         [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });
