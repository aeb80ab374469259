// The kernel against the host path: the same math from the same initial
// weights must give the same outputs, losses and trained parameters.
#include "support/network_fixtures.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Tolerances. The kernel adds each neuron's inputs in another order than the
// host (16 row slices, then the slices), which changes the last bits of a sum,
// and the wave of 16 z multiplies that by up to 128 in every layer it makes.
// Without a wave layer the networks stay within a few float ulps (at most
// 1.8e-7 over 12 input seeds), so 1e-5. One wave layer of 257 under a smooth
// one: up to 1.5e-5 on the trained outputs over 12 seeds, so 1e-4. In the
// studio's five layers a difference passes through two wave layers: 1.8e-4
// with these inputs and up to 2.4e-4 on the outputs (1.9e-5 on the trained
// parameters) over 12 seeds, the same with the host on one thread or four,
// since the host cuts its sums by the work alone.
constexpr double SHALLOW_TOLERANCE = 1e-5;
constexpr double ONE_WAVE_TOLERANCE = 1e-4;
constexpr double STUDIO_TOLERANCE = 2e-3;

constexpr double LEARNING_RATE = 0.01;
constexpr unsigned TRAINING_STEPS = 3;

struct ShapeCase {
    const char* name;
    std::vector<int32_t> widths;
    double tolerance;
};

// Widths around the work-group size (255, 257), a single neuron, a last layer
// that is not a multiple of four (270 and 257: narrower loads) and one that is
// (the four-wide loads); two layers record no backward dispatch. The inputs
// are full-size, so that the wave layers' sums run over many of its periods.
const ShapeCase SHAPES[] = {
    {"two_layers_of_one_neuron", {1, 1}, SHALLOW_TOLERANCE},
    {"two_layers_257_outputs", {5, 257}, SHALLOW_TOLERANCE},
    {"three_layers_odd_widths", {257, 255, 5}, SHALLOW_TOLERANCE},
    {"four_layers_across_group_edges", {255, 257, 1, 270}, ONE_WAVE_TOLERANCE},
    {"three_layers_four_wide_rows", {256, 512, 8}, SHALLOW_TOLERANCE},
    {"studio_five_layers", {2048, 2048, 2048, 1024, 270}, STUDIO_TOLERANCE},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// A leading quarter of zeros, as in the input of a short context: the kernel
// skips zero activations.
std::vector<double> partlyZeroInput(size_t count, unsigned seed) {
    std::vector<double> input = randomVector(count, 1.0, seed);
    for (size_t i = 0; i < count / 4; ++i) input[i] = 0.0;
    return input;
}

class GpuAgainstHost : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        if (firstListedDevice() == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
        gpu = freshNetwork(GetParam().widths, true);
        host = freshNetwork(GetParam().widths, false);
        ASSERT_TRUE(gpu->usesVulkan()) << "no usable Vulkan device or kernel file";
        ASSERT_EQ(gpu->hostWeights(), host->hostWeights());
    }

    std::unique_ptr<NeuralNetwork> gpu, host;
};

TEST_P(GpuAgainstHost, ForwardOutputsAgree) {
    const ShapeCase& c = GetParam();
    const std::vector<double> input = partlyZeroInput(c.widths.front(), 7);
    EXPECT_EQ(firstMismatch(gpu->feedForward(input), host->feedForward(input), c.tolerance), "");
}

TEST_P(GpuAgainstHost, TrainingStepsAgree) {
    const ShapeCase& c = GetParam();
    const std::vector<float> initialWeights = gpu->hostWeights();
    for (unsigned step = 0; step < TRAINING_STEPS; ++step) {
        const std::vector<double> input = partlyZeroInput(c.widths.front(), step);
        const std::vector<double> target = oneHot(c.widths.back(), (7 * step) % c.widths.back());
        const double gpuLoss = gpu->train(input, target, LEARNING_RATE);
        const double hostLoss = host->train(input, target, LEARNING_RATE);
        ASSERT_TRUE(std::isfinite(gpuLoss)) << "step " << step;
        EXPECT_NEAR(gpuLoss, hostLoss, c.tolerance) << "step " << step;
    }
    gpu->syncToCPU();
    ASSERT_NE(gpu->hostWeights(), initialWeights) << "the steps changed no weight";
    EXPECT_EQ(firstMismatch(gpu->hostWeights(), host->hostWeights(), c.tolerance), "");
    EXPECT_EQ(firstMismatch(gpu->hostBiases(), host->hostBiases(), c.tolerance), "");
    const std::vector<double> input = partlyZeroInput(c.widths.front(), 7);
    EXPECT_EQ(firstMismatch(gpu->feedForward(input), host->feedForward(input), c.tolerance), "")
        << "outputs of the trained networks";
}

INSTANTIATE_TEST_SUITE_P(Shapes, GpuAgainstHost, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
