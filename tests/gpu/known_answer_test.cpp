// The known-answer check at start-up passes with the shipped kernel, says
// nothing, and leaves the network's parameters exactly as initialised, on the
// device and in the host arrays (its probe runs in buffers of its own).
#include "support/network_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ShapeCase {
    const char* name;
    std::vector<int32_t> widths;
};

// The small table also runs under the validation layer, which the studio's is left out of.
const ShapeCase SHAPES[] = {
    {"three_layers", {16, 9, 270}},
    {"studio_five_layers", {2048, 2048, 2048, 1024, 270}},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class KnownAnswerCheck : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(KnownAnswerCheck, ShippedKernelPassesAndLeavesTheParametersAsInitialised) {
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<NeuralNetwork> gpu = freshNetwork(GetParam().widths, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(gpu->usesVulkan());
    const std::unique_ptr<NeuralNetwork> host = freshNetwork(GetParam().widths, false);
    EXPECT_TRUE(sameBits(gpu->hostWeights(), host->hostWeights())) << "host arrays";
    EXPECT_TRUE(sameBits(gpu->hostBiases(), host->hostBiases())) << "host arrays";
    gpu->syncToCPU();
    EXPECT_TRUE(sameBits(gpu->hostWeights(), host->hostWeights())) << "device buffers";
    EXPECT_TRUE(sameBits(gpu->hostBiases(), host->hostBiases())) << "device buffers";
}

INSTANTIATE_TEST_SUITE_P(Shapes, KnownAnswerCheck, ::testing::ValuesIn(SHAPES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
