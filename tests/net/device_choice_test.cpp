// Which devices a network can use and which path it takes by default, on
// made-up device lists and without any driver.
#include "Korvel/vulkan/device_choice.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <vulkan/vulkan.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Type = DeviceKind;

// The position in `enumerated` becomes the device's index. `rankedIndices` and `defaultPath` are
// both given in those indices, so `defaultPath` is the index of the chosen device and not its
// place in the ranking.
struct RankingCase {
    const char* name;
    std::vector<Type> enumerated;       // device i has type enumerated[i]
    std::vector<uint32_t> rankedIndices;
    int defaultPath;
};

// In "equals_keep_their_order" the discrete GPUs 1 and 3 come first, then the integrated ones 0
// and 4, then the CPU device 2; within a kind the lower index stays ahead, and the default is 1. A
// list of CPU devices alone is still ranked in full, yet its default is HOST_PATH.
const RankingCase RANKINGS[] = {
    {"no_device", {}, {}, HOST_PATH},
    {"only_a_cpu_device", {Type::Cpu}, {0}, HOST_PATH},
    {"two_cpu_devices", {Type::Cpu, Type::Cpu}, {0, 1}, HOST_PATH},
    {"gpu_listed_after_a_cpu_device", {Type::Cpu, Type::DiscreteGpu}, {1, 0}, 1},
    {"every_kind",
     {Type::Cpu, Type::Other, Type::VirtualGpu, Type::IntegratedGpu, Type::DiscreteGpu},
     {4, 3, 2, 1, 0},
     4},
    {"equals_keep_their_order",
     {Type::IntegratedGpu, Type::DiscreteGpu, Type::Cpu, Type::DiscreteGpu, Type::IntegratedGpu},
     {1, 3, 0, 4, 2},
     1},
    {"an_unknown_kind_beats_a_cpu_device", {Type::Cpu, Type::Other}, {1, 0}, 1},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const RankingCase& c, std::ostream* os) { *os << c.name; }

class DeviceRanking : public ::testing::TestWithParam<RankingCase> {};

TEST_P(DeviceRanking, PrefersRealGpusAndLeavesCpuTypeDevicesToTheHostPath) {
    const RankingCase& c = GetParam();
    std::vector<ComputeDevice> devices;
    // The name repeats the index, so a ranking that moved one without the other shows up in the
    // loop below.
    for (uint32_t i = 0; i < c.enumerated.size(); ++i) devices.push_back({i, "device " + std::to_string(i), c.enumerated[i]});

    const std::vector<ComputeDevice> ranked = rankComputeDevices(devices);
    std::vector<uint32_t> indices;
    for (const ComputeDevice& d : ranked) {
        indices.push_back(d.index);
        EXPECT_EQ(d.name, "device " + std::to_string(d.index)) << "an entry lost its name";
    }
    // Comparing whole vectors checks the length too: a dropped or doubled device fails as a wrong
    // order does.
    EXPECT_EQ(indices, c.rankedIndices);
    EXPECT_EQ(defaultComputePath(ranked), c.defaultPath);
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, DeviceRanking, ::testing::ValuesIn(RANKINGS),
                         [](const auto& info) { return std::string(info.param.name); });

using Queue = vk::QueueFlagBits;

TEST(DeviceUsability, TheFirstFamilyWithComputeIsTaken) {
    const auto families = [](std::vector<vk::QueueFlags> flags) {
        std::vector<vk::QueueFamilyProperties> result;
        for (const vk::QueueFlags f : flags) result.push_back(vk::QueueFamilyProperties(f, 1));
        return result;
    };
    // A later family with compute alone does not win over an earlier one that has graphics as
    // well.
    EXPECT_EQ(firstComputeFamily(families({Queue::eGraphics | Queue::eCompute, Queue::eCompute})), 0u);
    EXPECT_EQ(firstComputeFamily(families({Queue::eGraphics, Queue::eCompute})), 1u);
    EXPECT_EQ(firstComputeFamily(families({Queue::eGraphics, Queue::eTransfer})), NO_QUEUE_FAMILY);
    EXPECT_EQ(firstComputeFamily({}), NO_QUEUE_FAMILY);
}

using Memory = vk::MemoryPropertyFlagBits;

struct MemoryCase {
    const char* name;
    std::vector<vk::MemoryPropertyFlags> types;
    uint32_t typeCount;  // types past it are left over from a previous query and do not count
    bool usable;
};

// One type must have both flags. In the last case the type at index 1 has them, but with a count
// of 1 only index 0 may be looked at, so the answer is false.
const MemoryCase MEMORIES[] = {
    {"none", {}, 0, false},
    {"visible_but_not_coherent", {Memory::eHostVisible}, 1, false},
    {"coherent_after_a_visible_one", {Memory::eHostVisible, Memory::eHostVisible | Memory::eHostCoherent}, 2, true},
    {"device_local_too", {Memory::eDeviceLocal | Memory::eHostVisible | Memory::eHostCoherent}, 1, true},
    {"device_local_only", {Memory::eDeviceLocal}, 1, false},
    {"coherent_type_past_the_count", {Memory::eDeviceLocal, Memory::eHostVisible | Memory::eHostCoherent}, 1, false},
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class DeviceMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(DeviceMemory, NeedsAHostVisibleCoherentType) {
    vk::PhysicalDeviceMemoryProperties memory;
    for (size_t i = 0; i < GetParam().types.size(); ++i) memory.memoryTypes[i].propertyFlags = GetParam().types[i];
    // Set from the case and not from the number of types filled in, which lets a case leave a type
    // beyond the count.
    memory.memoryTypeCount = GetParam().typeCount;
    EXPECT_EQ(hasHostCoherentMemory(memory), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(Types, DeviceMemory, ::testing::ValuesIn(MEMORIES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoVulkanDriver, NoDeviceIsListedAndTheDefaultIsTheHostPath) {
    const ScopedNoVulkanDriver noDriver;
    const std::vector<ComputeDevice> devices = listComputeDevices();
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(defaultComputePath(devices), HOST_PATH);
}

TEST(NoVulkanDriver, AnExplicitDeviceFallsBackToTheHostPathWithOneLine) {
    const ScopedNoVulkanDriver noDriver;
    const LayerStructure_t layers[] = {{16, SIGMOID}, {9, SIGMOID}, {270, SIGMOID}};
    ::testing::internal::CaptureStderr();
    // Device 0 is asked for explicitly. The constructor must not throw when that fails, and the
    // capture spans it alone, so the line count below covers no other output.
    NeuralNetwork net(layers, 3, NeuralNetwork::PathRequest{0});
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.currentPath(), HOST_PATH);
    EXPECT_TRUE(message.starts_with("Korvel: vk::createInstance: VkResult -9 (ErrorIncompatibleDriver)")) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // A later switch reports the same failure as a value, and the path stays as it was.
    const std::optional<Failure> failure = net.switchPath(0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->call, "vk::createInstance");
    EXPECT_EQ(failure->vkResult, VK_ERROR_INCOMPATIBLE_DRIVER);
    EXPECT_EQ(net.currentPath(), HOST_PATH);
    // After both failures the network must still compute: 16 inputs fit the first layer, and the
    // 270 outputs are the width of the last.
    EXPECT_EQ(net.feedForward(std::vector<double>(16, 0.5)).size(), 270u);
}

}  // namespace
