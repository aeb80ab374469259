// A table whose weights do not fit one storage buffer of the device falls back
// to the host path with one line naming the limit, before any buffer exists:
// past the limit lavapipe creates the buffer and fails only in the descriptor
// write, which the validation runs of this test would report. A table just
// under the limit stays on Vulkan.
#include "support/network_fixtures.hpp"

#include <gtest/gtest.h>

#include <vulkan/vulkan.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The tables are two square layers; beyond this the host arrays alone would
// crowd a test machine.
constexpr uint64_t MAX_TEST_BYTES = 1ull << 30;

uint64_t firstDeviceStorageRange() {
    const vk::ApplicationInfo app("korvel-test", 1, nullptr, 0, VK_API_VERSION_1_1);
    const vk::UniqueInstance instance = vk::createInstanceUnique(vk::InstanceCreateInfo({}, &app));
    return instance->enumeratePhysicalDevices().front().getProperties().limits.maxStorageBufferRange;
}

// The widest square layer whose weights fit in `bytes`.
uint64_t widestSquareWithin(uint64_t bytes) {
    const uint64_t floats = bytes / sizeof(float);
    auto width = static_cast<uint64_t>(std::sqrt(static_cast<double>(floats)));
    while (width * width > floats) --width;
    while ((width + 1) * (width + 1) <= floats) ++width;
    return width;
}

struct LimitCase {
    const char* name;
    int64_t widthPastTheLimit;  // added to the widest width that fits
    bool staysOnVulkan;
};

const LimitCase CASES[] = {
    {"just_under_the_storage_range", 0, true},
    {"just_over_the_storage_range", 1, false},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class BufferLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(BufferLimits, WeightsPastTheStorageRangeFallBackWithOneLine) {
    const uint64_t range = firstDeviceStorageRange();
    const auto width = static_cast<int32_t>(widestSquareWithin(range) + GetParam().widthPastTheLimit);
    const uint64_t weightBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(width) * sizeof(float);
    if (weightBytes > MAX_TEST_BYTES) GTEST_SKIP() << "the device's storage range needs " << weightBytes << " bytes";
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<NeuralNetwork> net = freshNetwork({width, width}, true);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net->usesVulkan(), GetParam().staysOnVulkan) << message;
    if (GetParam().staysOnVulkan) {
        EXPECT_EQ(message, "");
        return;
    }
    const std::string start = "Korvel: the weights buffer needs " + std::to_string(weightBytes) +
                              " bytes, more than the maxStorageBufferRange of " + std::to_string(range) + " bytes of ";
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_TRUE(message.ends_with("; the network runs on the CPU\n")) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

INSTANTIATE_TEST_SUITE_P(Tables, BufferLimits, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
