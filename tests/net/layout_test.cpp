// The flat parameter layout and the deterministic initialisation.
#include "Korvel/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The largest size an initial weight may have, sqrt(2 / fanIn), where fanIn is the width of the
// layer the weights come from. The tests use it both as a bound and as an exact factor, so the
// float arithmetic here has to agree with the constructor's to the last bit.
float initScale(int32_t fanIn) { return static_cast<float>(std::sqrt(2.0f / static_cast<float>(fanIn))); }

TEST(Layout, StudioTableGivesItsOffsetsAndParameterCount) {
    NeuralNetwork net(STUDIO_LAYERS, STUDIO_LAYER_COUNT, false);
    EXPECT_EQ(net.layerSizes(), (std::vector<int32_t>{2048, 2048, 2048, 1024, 270}));
    // Running sums of the widths before each layer: 6144 + 1024 = 7168 for the last.
    EXPECT_EQ(net.outputOffsets(), (std::vector<uint32_t>{0, 2048, 4096, 6144, 7168}));
    // One entry per transition, so four for five layers. Each advances by the product of two
    // neighbouring widths: 8388608 + 2048 * 1024 = 10485760.
    EXPECT_EQ(net.weightOffsets(), (std::vector<uint32_t>{0, 4194304, 8388608, 10485760}));
    // The input layer has no biases, so offset 0 belongs to the second layer.
    EXPECT_EQ(net.biasOffsets(), (std::vector<uint32_t>{0, 2048, 4096, 5120}));
    // 10762240 weights plus 5390 biases.
    EXPECT_EQ(net.getTotalParameters(), 10767630);
    EXPECT_EQ(net.hostWeights().size(), 10485760u + 1024u * 270u);
    EXPECT_EQ(net.hostBiases().size(), 5120u + 270u);
    EXPECT_FALSE(net.usesVulkan());
}

TEST(Layout, BiasesStartAtZeroAndWeightsWithinTheirTransitionsScale) {
    // The widths differ sharply so that a wrong offset shows: the first transition's scale is
    // about 0.63, the second's about 0.044.
    const LayerStructure_t layers[] = {{5, SIGMOID}, {1024, SIGMOID}, {3, SIGMOID}, {17, SIGMOID}};
    NeuralNetwork net(layers, 4, false);
    for (const float b : net.hostBiases()) ASSERT_EQ(b, 0.0f);
    const auto& sizes = net.layerSizes();
    for (size_t t = 0; t + 1 < sizes.size(); ++t) {
        const float scale = initScale(sizes[t]);
        const size_t begin = net.weightOffsets()[t];
        const size_t end = begin + static_cast<size_t>(sizes[t]) * sizes[t + 1];
        float largest = 0.0f;
        for (size_t k = begin; k < end; ++k) largest = std::max(largest, std::abs(net.hostWeights()[k]));
        EXPECT_LE(largest, scale) << "transition " << t;
        // Catches weights scaled too small, which the upper bound would let through. Even the
        // smallest transition has 3 * 17 = 51 draws, so all of them landing in the lower half of
        // the range is practically impossible.
        EXPECT_GT(largest, 0.5f * scale) << "transition " << t << " barely uses its range";
    }
    EXPECT_FLOAT_EQ(initScale(2048), 0.03125f);
    EXPECT_FLOAT_EQ(initScale(1024), 0.0441941731f);
}

TEST(Layout, WeightsAreTheFormulaOverConsecutiveRandDraws) {
    const LayerStructure_t layers[] = {{7, SIGMOID}, {3, SIGMOID}, {2, SIGMOID}};
    std::srand(1);
    NeuralNetwork net(layers, 3, false);
    // Seeding again replays the draws the constructor consumed, so it must take one per weight, in
    // storage order.
    std::srand(1);
    const std::vector<float>& w = net.hostWeights();
    ASSERT_EQ(w.size(), 7u * 3 + 3 * 2);
    for (size_t k = 0; k < w.size(); ++k) {
        // The first 7 * 3 = 21 weights leave the layer of 7, the other six the layer of 3.
        const float scale = initScale(k < 21 ? 7 : 3);
        // The draw is rounded to float first: 2147483647 becomes 2147483648 and yields exactly
        // +scale, while 0 yields -scale.
        const float r = static_cast<float>(std::rand());
        ASSERT_EQ(w[k], (r / 2147483648.0f * 2.0f - 1.0f) * scale) << "weight " << k;
    }
}

TEST(Layout, SameTableGivesBitIdenticalWeightsWhateverTheActivationField) {
    const LayerStructure_t first[] = {{9, SIGMOID}, {4, SIGMOID}, {6, SIGMOID}};
    const LayerStructure_t other[] = {{9, static_cast<FunctionActivate_t>(7)}, {4, SIGMOID},
                                      {6, static_cast<FunctionActivate_t>(-1)}};
    std::srand(1);
    NeuralNetwork a(first, 3, false);
    std::srand(1);
    NeuralNetwork b(other, 3, false);
    EXPECT_EQ(a.hostWeights(), b.hostWeights());
    EXPECT_EQ(a.weightOffsets(), b.weightOffsets());
}

TEST(Layout, TablesWithoutATransitionWithAnEmptyLayerOrBeyond32BitOffsetsAreRejected) {
    const LayerStructure_t one[] = {{4, SIGMOID}};
    const LayerStructure_t zeroWidth[] = {{4, SIGMOID}, {0, SIGMOID}, {2, SIGMOID}};
    const LayerStructure_t negative[] = {{4, SIGMOID}, {-3, SIGMOID}};
    // 65536 * 65536 weights are 2^32, one more than a uint32_t can hold, though each width alone
    // is fine.
    const LayerStructure_t beyondOffsets[] = {{65536, SIGMOID}, {65536, SIGMOID}};
    EXPECT_THROW(NeuralNetwork(one, 0, false), std::invalid_argument);
    EXPECT_THROW(NeuralNetwork(one, 1, false), std::invalid_argument);
    EXPECT_THROW(NeuralNetwork(zeroWidth, 3, false), std::invalid_argument);
    EXPECT_THROW(NeuralNetwork(negative, 2, false), std::invalid_argument);
    EXPECT_THROW(NeuralNetwork(beyondOffsets, 2, false), std::invalid_argument);
}

}  // namespace
