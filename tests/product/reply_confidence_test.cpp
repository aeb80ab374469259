// The chat's confidence on the studio's own network after what a user does
// first, a default run, and what the end of that run checks: every learned
// dialogue's message is confident, unseen and misspelt messages are unsure,
// on the host path and on a Vulkan device, and again after a model file
// round trip. The lavapipe case takes the smallest dataset: there a default
// run of the full network takes minutes.
#include "Korvel/core.hpp"
#include "Korvel/files/model_file.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"
#include "support/network_fixtures.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Taken from this source's own path as the compiler was given it, so the data is found from
// whatever working directory when that path is absolute.
const std::filesystem::path HERE = std::filesystem::path(__FILE__).parent_path();

// Read as binary so the tokenizer gets the file's bytes with no line-end conversion. A file that
// cannot be opened throws, which GoogleTest reports as a failure of the test.
std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that cannot be opened gives an empty list here, not an error; the test's demand for at
// least 20 unknown messages catches that.
std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

struct ConfidenceCase {
    const char* name;
    const char* dataset;  // from the top of the source tree
    const char* unknown;  // unseen and misspelt messages, one a line
    bool vulkan;
};

// Some of the sample's unknown messages get a bare "[EOS]" chosen above 0.99,
// with a runner-up close behind: what the confidence must not take for sure.
const ConfidenceCase CASES[] = {
    {"Short20OnTheHostPath", "tests/data/confidence/short20.txt", "tests/data/confidence/short20.unknown.txt", false},
    {"Prefixes50OnTheHostPath", "tests/data/confidence/prefixes50.txt", "tests/data/confidence/prefixes50.unknown.txt",
     false},
    {"SampleDatasetOnTheHostPath", "data/dataset.txt", "tests/product/unknown_messages.txt", false},
    {"Short20OnAVulkanDevice", "tests/data/confidence/short20.txt", "tests/data/confidence/short20.unknown.txt", true},
};

// GoogleTest finds this overload through the type's namespace, so it must stay beside
// ConfidenceCase; without it a failure would show the parameter's raw bytes.
void PrintTo(const ConfidenceCase& c, std::ostream* out) { *out << c.name; }

class ReplyConfidence : public testing::TestWithParam<ConfidenceCase> {
protected:
    const Tokenizer tok;
    const Embedder emb{MAX_VOCAB, EMBED_DIM};
};

// The learned messages confident and every unknown one unsure, by the model's calibration.
void expectTheCalibrationHolds(const char* when, const std::vector<std::string>& learned,
                               const std::vector<std::string>& unknown, const Tokenizer& tok, const Embedder& emb,
                               const ModelRecord& model) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(model.calibration().has_value());
    const double threshold = model.calibration()->threshold;
    double learnedLowest = 1.0, unknownHighest = 0.0;
    for (const std::string& message : learned) {
        const GeneratedReply reply = generateReply(message, tok, emb, model);
        EXPECT_TRUE(reply.confident) << message << " -> " << reply.text << ": " << reply.confidence;
        learnedLowest = std::min(learnedLowest, reply.confidence);
    }
    for (const std::string& message : unknown) {
        const GeneratedReply reply = generateReply(message, tok, emb, model);
        EXPECT_FALSE(reply.confident) << message << " -> " << reply.text << ": " << reply.confidence;
        unknownHighest = std::max(unknownHighest, reply.confidence);
    }
    std::printf("%s: learned lowest %.3f, threshold %.3f, unknown highest %.3f\n", when, learnedLowest, threshold,
                unknownHighest);
}

}  // namespace

TEST_P(ReplyConfidence, ADefaultRunIsSureOfEveryLearnedMessageAndOfNoUnknownOne) {
    const int device = GetParam().vulkan ? firstListedDevice() : HOST_PATH;
    if (GetParam().vulkan && device == HOST_PATH) GTEST_SKIP() << "no Vulkan device listed";
    const std::filesystem::path top = HERE / "../..";
    const std::string text = textOf(top / GetParam().dataset);
    const std::vector<std::string> unknown = linesOf(top / GetParam().unknown);
    ASSERT_GE(unknown.size(), 20u);

    std::srand(1);
    auto nn = std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{device});
    ASSERT_EQ(nn->usesVulkan(), GetParam().vulkan);
    auto model = std::make_unique<ModelRecord>(*nn);
    // The studio's network at start-up; each of its replies runs to the 128-token limit.
    for (const std::string& message : {unknown.front(), unknown.back()})
        EXPECT_FALSE(generateReply(message, tok, emb, *model).confident) << "an untrained network: " << message;

    nn->trainOnSequence(tok, emb, text, DEFAULT_EPOCHS, static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput, {});
    const LearnedCheck check = checkAndCalibrate(text, tok, emb, *model);
    std::printf("learned %d of %d dialogues\n", check.learned, check.dialogues);
    ASSERT_GT(check.learned, 0);
    std::set<size_t> missed;
    for (const NotLearned& n : check.notLearned) missed.insert(n.line);
    std::vector<std::string> learned;
    for (const TextDialogue& d : dialoguesOf(text, tok))
        if (!missed.contains(d.line)) learned.push_back(d.message);
    expectTheCalibrationHolds("after the run", learned, unknown, tok, emb, *model);

    const TestFolder folder{"reply_confidence"};
    const std::string file = (folder.path() / "model.bin").string();
    ASSERT_TRUE(saveModelFile(*model, file).ok());
    const std::optional<ReplyCalibration> calibration = model->calibration();
    model.reset();
    nn.reset();
    auto loaded = std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{device});
    ModelRecord loadedModel(*loaded);
    ASSERT_TRUE(loadModelFile(loadedModel, file).ok());
    EXPECT_EQ(loadedModel.calibration(), calibration);
    expectTheCalibrationHolds("after a model file round trip", learned, unknown, tok, emb, loadedModel);

    loaded->resetParameters();
    EXPECT_FALSE(generateReply(learned.front(), tok, emb, loadedModel).confident) << "after a reset";
}

// The case's name becomes part of the test's name, so it has to be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Datasets, ReplyConfidence, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ConfidenceCase>& info) { return std::string(info.param.name); });
