// Which path a network comes up on, and moving it between the host path and a
// Vulkan device: the parameters travel exactly, and a device that cannot come
// up leaves the network where it was.
#include "support/network_fixtures.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<int32_t> WIDTHS = {64, 33, 270};
// Shallow networks stay within a few float ulps of the host path.
constexpr double GPU_TOLERANCE = 1e-5;
// Far past any enumeration.
constexpr int ABSENT_DEVICE = 1000;

class PathSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        device = firstListedDevice();
        if (device == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
    }

    // A network on `path` whose parameters have moved away from the initial
    // ones, so that a switch that uploaded stale host arrays would show.
    std::unique_ptr<NeuralNetwork> trainedNetwork(int path) {
        std::unique_ptr<NeuralNetwork> net = freshNetwork(WIDTHS, path != HOST_PATH);
        for (unsigned seed = 0; seed < 3; ++seed) net->train(randomVector(WIDTHS.front(), 1e-4, seed), target, 0.01);
        return net;
    }

    // Reading the parameters of a network on a device brings its host arrays up
    // to date, which would hide a switch that forgot to, so the tests read a
    // twin's instead: the same steps from the same initial weights give the
    // same parameters on one device.
    ParameterCopy twinParameters(int path) { return parametersOf(*trainedNetwork(path)); }

    int device = HOST_PATH;
    const std::vector<double> input = randomVector(WIDTHS.front(), 1e-4, 3);
    const std::vector<double> target = oneHot(WIDTHS.back(), 17);
};

TEST_F(PathSwitch, TheDefaultPathIsTheBestGpuOrTheHostPath) {
    const std::vector<LayerStructure_t> layers = layersOf(WIDTHS);
    std::srand(1);
    NeuralNetwork byDefault(layers.data(), static_cast<int>(layers.size()), true);
    EXPECT_EQ(byDefault.currentPath(), defaultComputePath(listComputeDevices()));
    EXPECT_EQ(byDefault.usesVulkan(), byDefault.currentPath() != HOST_PATH);
    // Listing the devices draws nothing from rand(): the initial weights stay the default seed's.
    EXPECT_EQ(byDefault.hostWeights(), freshNetwork(WIDTHS, false)->hostWeights());
}

TEST_F(PathSwitch, AnExplicitDeviceOrTheHostPathIsTaken) {
    const std::vector<LayerStructure_t> layers = layersOf(WIDTHS);
    const NeuralNetwork onDevice(layers.data(), static_cast<int>(layers.size()), NeuralNetwork::PathRequest{device});
    EXPECT_TRUE(onDevice.usesVulkan());
    EXPECT_EQ(onDevice.currentPath(), device);
    const NeuralNetwork onHost(layers.data(), static_cast<int>(layers.size()), false);
    EXPECT_FALSE(onHost.usesVulkan());
    EXPECT_EQ(onHost.currentPath(), HOST_PATH);
    EXPECT_GE(onHost.hostThreadCount(), 1u);
    EXPECT_EQ(onDevice.hostThreadCount(), onHost.hostThreadCount());
}

TEST_F(PathSwitch, ARequestForAnAbsentDeviceComesUpOnTheHostPathWithOneLine) {
    const std::vector<LayerStructure_t> layers = layersOf(WIDTHS);
    for (const int path : {ABSENT_DEVICE, -2}) {
        ::testing::internal::CaptureStderr();
        NeuralNetwork net(layers.data(), static_cast<int>(layers.size()), NeuralNetwork::PathRequest{path});
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(net.currentPath(), HOST_PATH) << path;
        const std::string expected = "Korvel: Vulkan device " + std::to_string(path) + " does not exist (";
        EXPECT_TRUE(message.starts_with(expected)) << message;
        EXPECT_TRUE(message.ends_with("; the network runs on the CPU\n")) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

TEST_F(PathSwitch, HostToDeviceAndBackKeepsTheParametersAndOutputs) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(HOST_PATH);
    const ParameterCopy before = twinParameters(HOST_PATH);
    const std::vector<double> hostOutput = net->feedForward(input);

    ASSERT_EQ(failureText(net->switchPath(device)), "");
    EXPECT_EQ(net->currentPath(), device);
    EXPECT_TRUE(net->usesVulkan());
    EXPECT_EQ(firstMismatch(net->feedForward(input), hostOutput, GPU_TOLERANCE), "");
    EXPECT_TRUE(parametersOf(*net) == before) << "the upload changed the parameters";

    ASSERT_EQ(failureText(net->switchPath(HOST_PATH)), "");
    EXPECT_EQ(net->currentPath(), HOST_PATH);
    EXPECT_TRUE(parametersOf(*net) == before);
    EXPECT_EQ(net->feedForward(input), hostOutput);
}

TEST_F(PathSwitch, WhatWasLearnedOnTheDeviceMovesToTheHostPathAndBack) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(device);
    const std::vector<double> deviceOutput = net->feedForward(input);
    const ParameterCopy learned = twinParameters(device);
    EXPECT_NE(learned.weights, freshNetwork(WIDTHS, false)->hostWeights()) << "the training changed nothing";

    ASSERT_EQ(failureText(net->switchPath(HOST_PATH)), "");
    EXPECT_TRUE(parametersOf(*net) == learned);
    EXPECT_EQ(firstMismatch(net->feedForward(input), deviceOutput, GPU_TOLERANCE), "");
    // The host path goes on learning from there, and the device takes that over.
    net->train(input, target, 0.01);
    const ParameterCopy further = parametersOf(*net);

    ASSERT_EQ(failureText(net->switchPath(device)), "");
    EXPECT_TRUE(parametersOf(*net) == further);
}

TEST_F(PathSwitch, ASwitchToTheSamePathChangesNothing) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(device);
    const ParameterCopy before = twinParameters(device);
    EXPECT_EQ(failureText(net->switchPath(device)), "");
    EXPECT_EQ(net->currentPath(), device);
    EXPECT_TRUE(parametersOf(*net) == before);
}

// From either path, an absent device or a path that is neither: the text names
// the device, and the network goes on where it was with what it had learned.
TEST_F(PathSwitch, AnAbsentDeviceLeavesTheNetworkWhereItWas) {
    for (const int start : {HOST_PATH, device}) {
        for (const int path : {ABSENT_DEVICE, -2}) {
            SCOPED_TRACE("from path " + std::to_string(start) + " to " + std::to_string(path));
            const std::unique_ptr<NeuralNetwork> net = trainedNetwork(start);
            const ParameterCopy before = twinParameters(start);
            const std::vector<double> output = net->feedForward(input);

            const std::string failure = failureText(net->switchPath(path));
            EXPECT_TRUE(failure.starts_with("Vulkan device " + std::to_string(path) + " does not exist")) << failure;
            EXPECT_EQ(net->currentPath(), start);
            EXPECT_TRUE(parametersOf(*net) == before);
            EXPECT_EQ(net->feedForward(input), output);
        }
    }
}

const char* const MISSING_KERNEL = "Korvel/shader.comp.spv: cannot open the file";

TEST_F(PathSwitch, ADeviceThatCannotComeUpLeavesTheHostPathInUse) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(HOST_PATH);
    const ParameterCopy before = twinParameters(HOST_PATH);
    const std::vector<double> output = net->feedForward(input);
    const WithoutKernelFile noKernel;
    EXPECT_EQ(failureText(net->switchPath(device)), MISSING_KERNEL);
    EXPECT_EQ(net->currentPath(), HOST_PATH);
    EXPECT_TRUE(parametersOf(*net) == before);
    EXPECT_EQ(net->feedForward(input), output);
}

// The device in use stays up until the new path runs, so a failed switch
// needs nothing of it again, not even the kernel file.
TEST_F(PathSwitch, AFailedSwitchFromADeviceKeepsItWithoutTheKernelFile) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(device);
    const ParameterCopy learned = twinParameters(device);
    const std::vector<double> output = net->feedForward(input);
    const WithoutKernelFile noKernel;
    const std::string failure = failureText(net->switchPath(ABSENT_DEVICE));
    EXPECT_TRUE(failure.starts_with("Vulkan device " + std::to_string(ABSENT_DEVICE) + " does not exist")) << failure;
    EXPECT_EQ(net->currentPath(), device);
    EXPECT_TRUE(parametersOf(*net) == learned);
    EXPECT_EQ(net->feedForward(input), output);
}

// A chat on another thread keeps calling in while the path changes under it:
// every pass runs whole on one path or the other.
TEST_F(PathSwitch, PassesOnAnotherThreadSeeOnePathOrTheOther) {
    const std::unique_ptr<NeuralNetwork> net = trainedNetwork(HOST_PATH);
    const std::vector<double> output = net->feedForward(input);
    std::atomic<bool> done{false};
    std::string mismatch;
    std::thread chat([&] {
        while (!done && mismatch.empty()) mismatch = firstMismatch(net->feedForward(input), output, GPU_TOLERANCE);
    });
    for (int round = 0; round < 6; ++round)
        EXPECT_EQ(failureText(net->switchPath(round % 2 == 0 ? device : HOST_PATH)), "");
    done = true;
    chat.join();
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(net->currentPath(), HOST_PATH);
}

}  // namespace
