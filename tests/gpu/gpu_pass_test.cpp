// What the GPU passes promise beyond the math: the loss they return, where the
// parameters live, the host/GPU copies and repeatability.
#include "support/network_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const std::vector<int32_t> WIDTHS = {64, 33, 270};

class GpuPasses : public ::testing::Test {
protected:
    void SetUp() override {
        if (firstListedDevice() == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
        net = freshNetwork(WIDTHS, true);
        ASSERT_TRUE(net->usesVulkan()) << "no usable Vulkan device or kernel file";
    }

    std::unique_ptr<NeuralNetwork> net;
    // The hidden layer is the smooth tanh, whose slope is near 1 for the sums
    // of small inputs, so that every weight block has error terms to learn from.
    const std::vector<double> input = randomVector(WIDTHS.front(), 1e-4, 3);
    const std::vector<double> target = oneHot(WIDTHS.back(), 17);
};

TEST_F(GpuPasses, TrainReturnsTheErrorOfThePredictionBeforeTheUpdate) {
    const std::vector<double> before = net->feedForward(input);
    EXPECT_DOUBLE_EQ(net->train(input, target, 0.01), meanSquaredError(before, target));
    EXPECT_NE(net->feedForward(input), before) << "the step changed nothing the forward pass reads";
}

TEST_F(GpuPasses, HostCopiesKeepTheirValuesUntilSyncToCPU) {
    const std::vector<float> weights = net->hostWeights();
    const std::vector<float> biases = net->hostBiases();
    for (int step = 0; step < 2; ++step) net->train(input, target, 0.01);
    EXPECT_EQ(net->hostWeights(), weights);
    EXPECT_EQ(net->hostBiases(), biases);
    net->syncToCPU();
    EXPECT_NE(net->hostWeights(), weights);
    EXPECT_NE(net->hostBiases(), biases);
}

TEST_F(GpuPasses, SyncToGPUThenSyncToCPUIsBitExact) {
    net->train(input, target, 0.01);
    net->syncToCPU();
    const std::vector<float> weights = net->hostWeights();
    const std::vector<float> biases = net->hostBiases();
    net->syncToGPU();
    net->syncToCPU();
    ASSERT_EQ(net->hostWeights().size(), weights.size());
    EXPECT_EQ(std::memcmp(net->hostWeights().data(), weights.data(), weights.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(net->hostBiases().data(), biases.data(), biases.size() * sizeof(float)), 0);
}

TEST_F(GpuPasses, RepeatedForwardPassesAgreeBitForBit) {
    const std::vector<double> first = net->feedForward(input);
    EXPECT_EQ(net->feedForward(input), first);
}

// A zero input leaves every hidden neuron at 0 (the wave and tanh of 0), so every output is
// sigmoid(0) = 0.5 and a one-hot target gives (0.25 * 269 + 0.25) / 270.
TEST_F(GpuPasses, OneHotTargetOverOutputsOfOneHalfGivesAQuarter) {
    const std::vector<double> zeros(WIDTHS.front(), 0.0);
    EXPECT_EQ(net->feedForward(zeros), std::vector<double>(WIDTHS.back(), 0.5));
    EXPECT_DOUBLE_EQ(net->train(zeros, target, 0.01), 0.25);
}

}  // namespace
