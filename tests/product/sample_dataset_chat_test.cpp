#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "studio/net_input.hpp"
#include "studio/reply_generation.hpp"
#include "studio/ui_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string readSampleDataset() {
    std::ifstream in(SAMPLE_DATASET, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + SAMPLE_DATASET);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Dialogue {
    std::string message;
    std::string reply;
};

// Each line is "[USER]message[AI]reply[EOS]".
std::vector<Dialogue> dialoguesOf(const std::string& text) {
    const std::string user = "[USER]", ai = "[AI]", eos = "[EOS]";
    std::vector<Dialogue> dialogues;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t aiAt = line.find(ai);
        dialogues.push_back({line.substr(user.size(), aiAt - user.size()),
                             line.substr(aiAt + ai.size(), line.size() - eos.size() - aiAt - ai.size())});
    }
    return dialogues;
}

}  // namespace

// What a new user does: "Загрузить", "ПУСК" with the default epochs and
// learning rate, then the dataset's own messages in the chat.
TEST(SampleDatasetChat, ADefaultRunTeachesTheChatEveryReplyOfTheDataset) {
    const LayerStructure_t layers[5] = {
        {2048, SIGMOID}, {2048, SIGMOID}, {2048, SIGMOID}, {1024, SIGMOID}, {MAX_VOCAB, SIGMOID},
    };
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    NeuralNetwork nn(layers, 5, true);
    ASSERT_TRUE(nn.usesVulkan()) << "no usable Vulkan device: this test checks the kernel";

    const std::string dataset = readSampleDataset();
    // ui still holds its initial values: the sliders' defaults.
    nn.trainOnSequence(tok, emb, dataset, ui.epochs, static_cast<double>(ui.lr), buildNetInput, {});

    int reproduced = 0;
    const std::vector<Dialogue> dialogues = dialoguesOf(dataset);
    for (const Dialogue& d : dialogues) {
        const std::string reply = generateReply(d.message, tok, emb, nn).text;
        EXPECT_EQ(reply, d.reply) << "message: " << d.message;
        reproduced += reply == d.reply;
    }
    std::printf("replies reproduced: %d of %zu\n", reproduced, dialogues.size());
}
