/*
 * Trains the studio's network on the sample dataset with the default epochs and learning rate,
 * then sends it each message of that dataset and expects the stored reply exactly. The same text
 * serves twice: whole for the training run, and split into dialogues for the questions and
 * expected answers. The test runs once for each entry of a table of compute paths, and the path is
 * settled before the network is built.
 */
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"
#include "support/network_fixtures.hpp"
#include "support/sample_dataset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One dialogue per line, in file order. A line the parser reports an error for throws with its
// text, so a broken dataset stops the test instead of shrinking the set of replies checked.
std::vector<Dialogue> dialoguesOf(const std::string& text) {
    std::vector<Dialogue> dialogues;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        dialogues.push_back(parseDialogue(line, error));
        if (!error.empty()) throw std::runtime_error("sample dataset line \"" + line + "\": " + error);
    }
    return dialogues;
}

struct ProductPath {
    const char* name;
    // A function rather than a number, so devices are listed when the test runs and not while the
    // static table is built.
    int (*device)();
    bool vulkan;  // the run must be on a Vulkan device, so the shipped kernel is proven end to end
};

// The first entry accepts whatever path the default choice gives, host or device; the second
// insists on a device.
const ProductPath PRODUCT_PATHS[] = {
    {"DefaultPath", [] { return defaultComputePath(listComputeDevices()); }, false},
    {"VulkanPath", firstListedDevice, true},
};

// Found by googletest through the parameter's type, so failures print the name.
void PrintTo(const ProductPath& path, std::ostream* out) { *out << path.name; }

class SampleDatasetChat : public testing::TestWithParam<ProductPath> {};

}  // namespace

// What a new user does: "Загрузить", "ПУСК" with the default epochs and
// learning rate, then the dataset's own messages in the chat.
TEST_P(SampleDatasetChat, ADefaultRunTeachesTheChatEveryReplyOfTheDataset) {
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const int device = GetParam().device();
    if (GetParam().vulkan && device == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device: this test checks the kernel";
    NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{device});
    // Without this check, a run that ended up on the host path could pass without touching the
    // kernel.
    if (GetParam().vulkan) ASSERT_TRUE(nn.usesVulkan()) << "the Vulkan device did not come up: this test checks the kernel";
    else ASSERT_EQ(nn.currentPath(), device);

    const std::string dataset = readSampleDataset();
    // On lavapipe the run takes minutes: each epoch says how far it got.
    int32_t epochReported = 0;
    // Prints only when the epoch number changes, however often it is called. The flush makes each
    // line appear at once even when stdout is buffered.
    const ProgressCallback sayEachEpoch = [&epochReported](const TrainStatus& status) {
        if (status.currentEpoch == epochReported) return;
        epochReported = status.currentEpoch;
        std::printf("%s: epoch %d of %d\n", GetParam().name, status.currentEpoch, status.totalEpochs);
        std::fflush(stdout);
    };
    nn.trainOnSequence(tok, emb, dataset, DEFAULT_EPOCHS, static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput,
                       sayEachEpoch);

    int reproduced = 0;
    const std::vector<Dialogue> dialogues = dialoguesOf(dataset);
    for (const Dialogue& d : dialogues) {
        // The check below does not stop at a mismatch, so one run lists every wrong reply and the
        // count covers the whole dataset.
        const std::string reply = generateReply(d.message, tok, emb, ModelRecord(nn)).text;
        EXPECT_EQ(reply, d.reply) << "message: " << d.message;
        reproduced += reply == d.reply;
    }
    std::printf("replies reproduced: %d of %zu\n", reproduced, dialogues.size());
}

INSTANTIATE_TEST_SUITE_P(Paths, SampleDatasetChat, testing::ValuesIn(PRODUCT_PATHS),
                         [](const testing::TestParamInfo<ProductPath>& info) { return std::string(info.param.name); });
