// Replacing the parameters on both paths: a model file loaded after more
// training, a reset to the start-up weights, and a diverged run's way back.
// On the GPU path the device copy is what the passes use, so every check goes
// through it.
#include "support/network_fixtures.hpp"
#include "support/test_folder.hpp"

#include "Korvel/files/model_file.hpp"
#include "Korvel/token/token.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const CHAT = "[USER]Привет![AI]Приветик! Как дела?[EOS]\n[USER]Как дела?[AI]Все хорошо![EOS]\n";
const char* const OTHER_CHAT = "[USER]Пока![AI]До встречи![EOS]\n";

struct PathCase {
    const char* name;
    int path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase PATHS[] = {{"host", HOST_PATH}, {"device0", 0}};

std::vector<LayerStructure_t> table(const std::vector<int32_t>& widths) {
    std::vector<LayerStructure_t> layers;
    for (const int32_t width : widths) layers.push_back({width, SIGMOID});
    return layers;
}

// Bytes, not values: a NaN parameter must come back as the same NaN.
bool bitEqual(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class ModelPaths : public ::testing::TestWithParam<PathCase> {
protected:
    Tokenizer tok;
    Embedder emb{MAX_VOCAB, EMBED_DIM};
    const TestFolder folder{"model_paths"};
    const fs::path& dir = folder.path();

    // The first user of rand() in its test, as the studio's network is.
    std::unique_ptr<NeuralNetwork> network(const std::vector<int32_t>& widths) {
        const std::vector<LayerStructure_t> layers = table(widths);
        std::srand(1);
        auto net = std::make_unique<NeuralNetwork>(layers.data(), static_cast<int>(layers.size()),
                                                   NeuralNetwork::PathRequest{GetParam().path});
        EXPECT_EQ(net->usesVulkan(), GetParam().path != HOST_PATH) << "no usable Vulkan device or kernel file";
        return net;
    }
    void train(NeuralNetwork& net, const std::string& text, int32_t epochs) {
        ASSERT_EQ(net.trainOnSequence(tok, emb, text, epochs, 0.05, buildNetInput, {}).end, RunEnd::Finished);
    }
    // What the passes use: on the GPU path, the device copy.
    static std::pair<std::vector<float>, std::vector<float>> parametersInUse(NeuralNetwork& net) {
        net.syncToCPU();
        return {net.hostWeights(), net.hostBiases()};
    }
};

TEST_P(ModelPaths, ALoadedFileAnswersAsTheNetworkDidWhenItWasSaved) {
    auto net = network({2048, 16, MAX_VOCAB});
    if (HasFailure()) return;
    ModelRecord model(*net);
    train(*net, CHAT, 3);
    const std::vector<double> probe = randomVector(2048, 0.5, 9);
    const std::vector<double> savedOutputs = net->feedForward(probe);
    const std::string savedReply = generateReply("Привет!", tok, emb, model).text;
    const auto saved = parametersInUse(*net);
    const std::string file = (dir / "model.bin").string();
    ASSERT_TRUE(saveModelFile(model, file).ok());

    train(*net, OTHER_CHAT, 3);
    ASSERT_NE(net->feedForward(probe), savedOutputs) << "training on changed nothing: the load would show nothing";
    const ModelFileResult loaded = loadModelFile(model, file);
    ASSERT_TRUE(loaded.ok()) << loaded.failure.describe();

    EXPECT_EQ(net->feedForward(probe), savedOutputs);
    EXPECT_EQ(generateReply("Привет!", tok, emb, model).text, savedReply);
    const auto inUse = parametersInUse(*net);
    EXPECT_TRUE(bitEqual(inUse.first, saved.first));
    EXPECT_TRUE(bitEqual(inUse.second, saved.second));
}

TEST_P(ModelPaths, ResetGivesTheWeightsOfANetworkJustBuilt) {
    auto net = network({64, 33, MAX_VOCAB});
    if (HasFailure()) return;
    const std::vector<double> probe = randomVector(64, 0.5, 4);
    const std::vector<double> fresh = net->feedForward(probe);
    const std::vector<float> freshWeights = net->hostWeights();
    net->train(probe, oneHot(MAX_VOCAB, 5), 0.05);
    std::rand();  // whatever drew from rand() since start-up
    net->resetParameters();

    EXPECT_EQ(net->feedForward(probe), fresh);
    const auto inUse = parametersInUse(*net);
    EXPECT_TRUE(bitEqual(inUse.first, freshWeights));
    EXPECT_EQ(inUse.second, std::vector<float>(inUse.second.size(), 0.0f));
}

// Both paths skip an input whose activation is 0, so a NaN weight in that
// input's row lies dormant until the step whose input sets it: the run makes
// 14 good steps on the device, then meets a NaN loss and must go back.
TEST_P(ModelPaths, ADivergedRunPutsBackItsStartingParametersWhereThePassesReadThem) {
    constexpr int32_t INPUTS = 4;
    auto net = network({INPUTS, MAX_VOCAB});
    if (HasFailure()) return;
    std::vector<float> weights = net->hostWeights();
    weights[3 * MAX_VOCAB] = std::nanf("");  // input 3 -> output 0; w is (prev, next) row-major
    net->setParameters(weights, net->hostBiases());
    const auto start = parametersInUse(*net);
    ModelRecord model(*net);
    const ReplyCalibration measured{0.5f, 0.6f, 0.1f, 3, 2};
    model.setCalibration(measured, net->parameterVersion());

    int steps = 0;
    const InputBuilder input3AtStep15 = [&](const std::vector<int32_t>&, const Embedder&) {
        ++steps;
        return std::vector<double>{0.5, -0.5, 0.25, steps == 15 ? 1.0 : 0.0};
    };
    std::string text;
    for (int k = 0; k < 30; ++k) text += "[AI]";
    testing::internal::CaptureStderr();
    const RunOutcome outcome = net->trainOnSequence(tok, emb, text, 2, 0.05, input3AtStep15, {});
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome.end, RunEnd::Diverged);
    EXPECT_EQ(outcome.steps, 15);
    const auto inUse = parametersInUse(*net);
    EXPECT_TRUE(bitEqual(inUse.first, start.first));
    EXPECT_TRUE(bitEqual(inUse.second, start.second));
    EXPECT_EQ(model.calibration(), measured) << "what was measured of the starting parameters counts again";
}

INSTANTIATE_TEST_SUITE_P(Paths, ModelPaths, ::testing::ValuesIn(PATHS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
