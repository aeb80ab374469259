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
// and tanh(1000 z) multiplies that by up to 1000 in every hidden layer where it
// is not saturated. Shallow or narrow networks stay within a few float ulps:
// at most 7.2e-7 with these inputs and 1.3e-6 over 12 input seeds, so 1e-5.
// In the studio's five layers a difference passes through three steep layers:
// 6.7e-5 with these inputs, but up to 5.8e-3 on the outputs (7.1e-4 on the
// weights) over ten other inputs; a kernel adding the rows one by one also
// differs by 1.2e-4, so this is the float math, not the kernel's layout. The
// host splits its sums by the machine's thread count, which reshuffles them
// like another input, so the tolerance covers the spread.
constexpr double SHALLOW_TOLERANCE = 1e-5;
constexpr double STUDIO_TOLERANCE = 1e-2;

constexpr double LEARNING_RATE = 0.01;
constexpr unsigned TRAINING_STEPS = 3;

struct ShapeCase {
    const char* name;
    std::vector<int32_t> widths;
    double inputAmplitude;  // small inputs keep the steep layers out of saturation
    double tolerance;
};

// Widths around the work-group size (255, 257), a single neuron, a last layer
// that is not a multiple of four (270 and 257: narrower loads) and one that is
// (the four-wide loads); two layers record no backward dispatch.
const ShapeCase SHAPES[] = {
    {"two_layers_of_one_neuron", {1, 1}, 1.0, SHALLOW_TOLERANCE},
    {"two_layers_257_outputs", {5, 257}, 1.0, SHALLOW_TOLERANCE},
    {"three_layers_odd_widths", {257, 255, 5}, 1e-4, SHALLOW_TOLERANCE},
    {"four_layers_across_group_edges", {255, 257, 1, 270}, 1e-4, SHALLOW_TOLERANCE},
    {"three_layers_four_wide_rows", {256, 512, 8}, 1.0, SHALLOW_TOLERANCE},
    {"studio_five_layers", {2048, 2048, 2048, 1024, 270}, 1.0, STUDIO_TOLERANCE},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// A leading quarter of zeros, as in the input of a short context: the kernel
// skips zero activations.
std::vector<double> partlyZeroInput(size_t count, double amplitude, unsigned seed) {
    std::vector<double> input = randomVector(count, amplitude, seed);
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
    const std::vector<double> input = partlyZeroInput(c.widths.front(), c.inputAmplitude, 7);
    EXPECT_EQ(firstMismatch(gpu->feedForward(input), host->feedForward(input), c.tolerance), "");
}

TEST_P(GpuAgainstHost, TrainingStepsAgree) {
    const ShapeCase& c = GetParam();
    const std::vector<float> initialWeights = gpu->hostWeights();
    for (unsigned step = 0; step < TRAINING_STEPS; ++step) {
        const std::vector<double> input = partlyZeroInput(c.widths.front(), c.inputAmplitude, step);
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
    const std::vector<double> input = partlyZeroInput(c.widths.front(), c.inputAmplitude, 7);
    EXPECT_EQ(firstMismatch(gpu->feedForward(input), host->feedForward(input), c.tolerance), "")
        << "outputs of the trained networks";
}

INSTANTIATE_TEST_SUITE_P(Shapes, GpuAgainstHost, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
