// The host path against the scalar reference, and the training step's loss.
#include "scalar_reference.hpp"
#include "support/first_cpus.hpp"
#include "support/network_fixtures.hpp"

#include "Korvel/core.hpp"
#include "Korvel/vulkan/kernel_math.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A network small enough for one slice sums in the reference's order and
// matches it to the last bit or two. A wide one adds its sums in row slices,
// which rounds differently, and the wave of 16 z multiplies a difference in a
// pre-activation by up to 128, so the tolerance leaves room for that
// (measured over 12 seeds: 2.4e-7 at worst with these inputs, 5.9e-6 with
// full-size inputs on the widest shape); a missing or misplaced term is far larger.
constexpr double TOLERANCE = 1e-5;

struct ShapeCase {
    const char* name;
    std::vector<int32_t> widths;
    double inputAmplitude;  // small inputs keep the wave near its zero, large ones run it over many periods
};

const ShapeCase SHAPES[] = {
    {"two layers, widths 1", {1, 1}, 1.0},
    {"two layers, output 257", {5, 257}, 1.0},
    {"three layers, 257 inputs", {257, 5, 7}, 1e-4},
    {"four layers of width 1, the wave near zero", {1, 1, 1, 2}, 1e-6},
    {"four layers, a wide wave under one neuron", {3, 257, 1, 5}, 1.0},
    {"five layers, odd widths", {33, 17, 257, 9, 270}, 1.0},
    {"wide enough to use every thread", {300, 513, 257, 270}, 1e-2},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class HostPathShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(HostPathShapes, ForwardMatchesScalarReference) {
    const ShapeCase& c = GetParam();
    NeuralNetwork net = hostNetwork(c.widths);
    ScalarReference ref(net);
    const std::vector<double> input = randomVector(c.widths.front(), c.inputAmplitude, 7);
    EXPECT_EQ(firstMismatch(net.feedForward(input), ref.forward(input), TOLERANCE), "");
}

TEST_P(HostPathShapes, TrainingStepsMatchScalarReference) {
    const ShapeCase& c = GetParam();
    NeuralNetwork net = hostNetwork(c.widths);
    ScalarReference ref(net);
    const std::vector<float> initialWeights = net.hostWeights();
    for (unsigned step = 0; step < 3; ++step) {
        const std::vector<double> input = randomVector(c.widths.front(), c.inputAmplitude, step);
        const std::vector<double> target = oneHot(c.widths.back(), step % c.widths.back());
        const double loss = net.train(input, target, 0.01);
        EXPECT_NEAR(loss, ref.train(input, target, 0.01), TOLERANCE) << "step " << step;
    }
    std::vector<float> refWeights, refBiases;
    for (size_t t = 0; t < ref.w.size(); ++t) {
        refWeights.insert(refWeights.end(), ref.w[t].begin(), ref.w[t].end());
        refBiases.insert(refBiases.end(), ref.b[t].begin(), ref.b[t].end());
    }
    ASSERT_NE(net.hostWeights(), initialWeights) << "the steps changed no weight";
    EXPECT_EQ(firstMismatch(net.hostWeights(), refWeights, TOLERANCE), "");
    EXPECT_EQ(firstMismatch(net.hostBiases(), refBiases, TOLERANCE), "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostPathShapes, ::testing::ValuesIn(SHAPES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(HostPath, TrainReturnsTheErrorOfThePredictionBeforeTheUpdate) {
    NeuralNetwork net = hostNetwork({64, 32, 270});
    const std::vector<double> input = randomVector(64, 1e-3, 3);
    const std::vector<double> target = oneHot(270, 17);
    const std::vector<double> before = net.feedForward(input);
    EXPECT_DOUBLE_EQ(net.train(input, target, 0.01), meanSquaredError(before, target));
    EXPECT_NE(net.feedForward(input), before);
}

// No row of the input contributes, so the first transition is its biases alone,
// whatever an earlier pass left in the partial sums.
TEST(HostPath, AllZeroInputAfterOtherPassesGivesTheBiasesThroughTheLayers) {
    NeuralNetwork net = hostNetwork({64, 300, 270});
    const std::vector<double> input = randomVector(64, 1.0, 11);
    net.train(input, oneHot(270, 3), 0.1);  // biases are no longer zero
    net.feedForward(input);
    ScalarReference ref(net);
    const std::vector<double> zeros(64, 0.0);
    EXPECT_EQ(firstMismatch(net.feedForward(zeros), ref.forward(zeros), TOLERANCE), "");
}

TEST(HostPath, RepeatedStepsOnOnePairLowerTheLoss) {
    NeuralNetwork net = hostNetwork({64, 48, 32, 270});
    const std::vector<double> input = randomVector(64, 1.0, 5);
    const std::vector<double> target = oneHot(270, 200);
    double previous = net.train(input, target, 0.01);
    const double first = previous;
    for (int step = 1; step < 60; ++step) {
        const double loss = net.train(input, target, 0.01);
        EXPECT_LT(loss, previous) << "step " << step;
        previous = loss;
    }
    EXPECT_LT(previous, 0.5 * first);
}

// A saturated neuron of the top hidden layer (1 - a^2 is 0 in float) has a
// zero error term, so its column of the transition below changes nothing. A
// row with few zero columns is updated whole and one with few non-zero
// columns column by column; either must leave the zero columns as they were.
struct SaturationCase {
    const char* name;
    int32_t unsaturated;  // of the top hidden layer's 257 neurons, the first ones
};

void PrintTo(const SaturationCase& c, std::ostream* os) { *os << c.name; }

class HostPathSaturatedTop : public ::testing::TestWithParam<SaturationCase> {};

TEST_P(HostPathSaturatedTop, TrainingStepsMatchScalarReference) {
    constexpr int32_t TOP = 257;
    NeuralNetwork net = hostNetwork({64, 96, TOP, 270});
    std::vector<float> biases = net.hostBiases();
    for (int32_t j = GetParam().unsaturated; j < TOP; ++j) biases[net.biasOffsets()[1] + j] = j % 2 ? 50.0f : -50.0f;
    net.setParameters(net.hostWeights(), biases);
    ScalarReference ref(net);
    for (unsigned step = 0; step < 3; ++step) {
        const std::vector<double> input = randomVector(64, 1.0, 40 + step);
        const std::vector<double> target = oneHot(270, 30 * step);
        EXPECT_NEAR(net.train(input, target, 0.05), ref.train(input, target, 0.05), TOLERANCE) << "step " << step;
    }
    std::vector<float> refWeights;
    for (const std::vector<float>& w : ref.w) refWeights.insert(refWeights.end(), w.begin(), w.end());
    EXPECT_EQ(firstMismatch(net.hostWeights(), refWeights, TOLERANCE), "");
}

const SaturationCase SATURATIONS[] = {
    {"a few saturated", 250},
    {"most saturated", 3},
    {"all saturated", 0},
};

INSTANTIATE_TEST_SUITE_P(Saturations, HostPathSaturatedTop, ::testing::ValuesIn(SATURATIONS), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A multiply fused into the subtraction rounds once instead of twice, so a CPU
// with FMA would train other parameters than one without; the row loops run in
// the widest vectors of this CPU, so this checks them here.
TEST(HostPath, AnUpdateRoundsTheProductBeforeSubtractingIt) {
    constexpr size_t IN = 16, OUT = 270;
    NeuralNetwork net = hostNetwork({IN, OUT});
    const std::vector<double> input = randomVector(IN, 1.0, 21);
    const std::vector<double> target = oneHot(OUT, 5);
    const std::vector<float> before = net.hostWeights();
    const std::vector<double> out = net.feedForward(input);
    constexpr double LEARNING_RATE = 0.01;
    net.train(input, target, LEARNING_RATE);
    const float rate = kernel::OUTPUT_STEP_GAIN * static_cast<float>(LEARNING_RATE);
    size_t mismatches = 0;
    for (size_t i = 0; i < IN; ++i) {
        const float step = rate * static_cast<float>(input[i]);
        for (size_t j = 0; j < OUT; ++j) {
            const float e = static_cast<float>(out[j]) - static_cast<float>(target[j]);
            const volatile float product = step * e;  // rounded on its own
            mismatches += net.hostWeights()[i * OUT + j] != before[i * OUT + j] - product;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << IN * OUT << " weights";
}

// Built while this thread may run on its first CPU only, so its pool has one thread.
std::unique_ptr<NeuralNetwork> freshNetworkOnOneCpu(const std::vector<int32_t>& widths) {
    cpu_set_t original;
    if (sched_getaffinity(0, sizeof original, &original) != 0) return nullptr;
    const cpu_set_t one = firstCpusOf(original, 1);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return nullptr;
    std::unique_ptr<NeuralNetwork> net = freshNetwork(widths, false);
    sched_setaffinity(0, sizeof original, &original);
    return net;
}

// The wave turns any change of summation order into other parameters after
// training, so the thread count must not change a single bit.
TEST(HostPath, TrainsToTheSameBitsWithOneThreadAsWithAll) {
    const std::vector<int32_t> widths = {2048, 512, 270};
    const std::unique_ptr<NeuralNetwork> one = freshNetworkOnOneCpu(widths);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->hostThreadCount(), 1u);
    const std::unique_ptr<NeuralNetwork> all = freshNetwork(widths, false);
    if (all->hostThreadCount() < 2) GTEST_SKIP() << "one usable CPU: nothing to compare";
    for (unsigned k = 0; k < 20; ++k) {
        const std::vector<double> input = randomVector(2048, 0.05, 100 + k);
        const std::vector<double> target = oneHot(270, k * 13 % 270);
        EXPECT_EQ(one->train(input, target, 0.01), all->train(input, target, 0.01)) << "step " << k;
    }
    EXPECT_EQ(one->hostWeights(), all->hostWeights());
    EXPECT_EQ(one->hostBiases(), all->hostBiases());
    const std::vector<double> input = randomVector(2048, 0.05, 7);
    EXPECT_EQ(one->feedForward(input), all->feedForward(input));
}

TEST(HostPath, WrongInputOrTargetLengthIsRejected) {
    NeuralNetwork net = hostNetwork({4, 3, 2});
    EXPECT_THROW(net.feedForward(std::vector<double>(5, 0.0)), std::invalid_argument);
    EXPECT_THROW(net.train(std::vector<double>(3, 0.0), std::vector<double>(2, 0.0), 0.01), std::invalid_argument);
    EXPECT_THROW(net.train(std::vector<double>(4, 0.0), std::vector<double>(3, 0.0), 0.01), std::invalid_argument);
}

}  // namespace
