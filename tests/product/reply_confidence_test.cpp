// The threshold of an unsure reply, on the studio's own network after what a
// new user does first: a default run on the sample dataset. It trains on the
// host path, which gives the same replies as the kernel in under two minutes.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The data lies beside this file and in the repository's data folder.
const std::filesystem::path HERE = std::filesystem::path(__FILE__).parent_path();

std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The message of "[USER]message[AI]reply[EOS]".
std::string messageOf(const std::string& dialogue) {
    const size_t user = std::string("[USER]").size();
    const size_t ai = dialogue.find("[AI]");
    if (!dialogue.starts_with("[USER]") || ai == std::string::npos)
        throw std::runtime_error("not a dialogue line: " + dialogue);
    return dialogue.substr(user, ai - user);
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST(ReplyConfidence, ADefaultRunIsSureOfEveryDatasetMessageAndOfNoUnknownOne) {
    const std::vector<std::string> dialogues = linesOf(HERE / "../../data/dataset.txt");
    // Unseen messages of vocabulary words, and the dataset's messages misspelt.
    const std::vector<std::string> unknown = linesOf(HERE / "unknown_messages.txt");
    ASSERT_GE(unknown.size(), 20u);

    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{HOST_PATH});
    // ui still holds its initial values: the sliders' defaults.
    nn.trainOnSequence(tok, emb, joinedLines(dialogues), DEFAULT_EPOCHS, static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput, {});

    double knownLowest = 1.0;
    for (const std::string& dialogue : dialogues) {
        const std::string message = messageOf(dialogue);
        const GeneratedReply reply = generateReply(message, tok, emb, nn);
        EXPECT_GE(reply.confidence, CONFIDENT_REPLY) << message << " -> " << reply.text;
        knownLowest = std::min(knownLowest, reply.confidence);
    }
    double unknownHighest = 0.0;
    for (const std::string& message : unknown) {
        const GeneratedReply reply = generateReply(message, tok, emb, nn);
        EXPECT_LT(reply.confidence, CONFIDENT_REPLY) << message << " -> " << reply.text;
        unknownHighest = std::max(unknownHighest, reply.confidence);
    }
    std::printf("dataset messages: lowest %.3f; unknown messages: highest %.3f; CONFIDENT_REPLY %.3f\n", knownLowest,
                unknownHighest, CONFIDENT_REPLY);
}
