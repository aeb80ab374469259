// Which device a network runs on: the usable Vulkan devices ranked, the path
// taken by default, and moving a network between paths with its parameters.
#include "Korvel/vulkan/device_choice.hpp"

#include "Korvel/host/host_pool.hpp"
#include "Korvel/host/usable_cpus.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>

uint32_t firstComputeFamily(const std::vector<vk::QueueFamilyProperties>& families) {
    for (uint32_t i = 0; i < families.size(); ++i)
        if (families[i].queueFlags & vk::QueueFlagBits::eCompute) return i;
    return NO_QUEUE_FAMILY;
}

bool hasHostCoherentMemory(const vk::PhysicalDeviceMemoryProperties& memory) {
    const vk::MemoryPropertyFlags wanted =
        vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((memory.memoryTypes[i].propertyFlags & wanted) == wanted) return true;
    return false;
}

int deviceTypeRank(vk::PhysicalDeviceType type) {
    switch (type) {
        case vk::PhysicalDeviceType::eDiscreteGpu: return 0;
        case vk::PhysicalDeviceType::eIntegratedGpu: return 1;
        case vk::PhysicalDeviceType::eVirtualGpu: return 2;
        case vk::PhysicalDeviceType::eCpu: return 4;
        default: return 3;
    }
}

std::vector<ComputeDevice> rankComputeDevices(std::vector<ComputeDevice> usable) {
    std::stable_sort(usable.begin(), usable.end(), [](const ComputeDevice& a, const ComputeDevice& b) {
        return deviceTypeRank(a.type) < deviceTypeRank(b.type);
    });
    return usable;
}

std::vector<ComputeDevice> listComputeDevices() {
    try {
        const vk::ApplicationInfo app("Korvel", 1, nullptr, 0, VK_API_VERSION_1_1);
        const vk::UniqueInstance instance = vk::createInstanceUnique(vk::InstanceCreateInfo({}, &app));
        const std::vector<vk::PhysicalDevice> devices = instance->enumeratePhysicalDevices();
        std::vector<ComputeDevice> usable;
        for (uint32_t i = 0; i < devices.size(); ++i) {
            if (firstComputeFamily(devices[i].getQueueFamilyProperties()) == NO_QUEUE_FAMILY) continue;
            if (!hasHostCoherentMemory(devices[i].getMemoryProperties())) continue;
            const vk::PhysicalDeviceProperties props = devices[i].getProperties();
            usable.push_back({i, std::string(props.deviceName.data()), props.deviceType});
        }
        return rankComputeDevices(std::move(usable));
    } catch (const std::exception&) {
        // No driver, or one that refuses an instance: there is no device to
        // offer, and the host path needs none.
        return {};
    }
}

// A CPU-type device runs the kernel in emulation, many times slower than the
// host path on the same cores, so only a real GPU is worth taking.
int defaultComputePath(const std::vector<ComputeDevice>& ranked) {
    const auto gpu = std::find_if(ranked.begin(), ranked.end(),
                                  [](const ComputeDevice& d) { return d.type != vk::PhysicalDeviceType::eCpu; });
    return gpu == ranked.end() ? HOST_PATH : static_cast<int>(gpu->index);
}

// The pool stays while a device comes up, so that the known-answer check can
// run the host path, and so that a failure still leaves a path to run on.
void NeuralNetwork::startHostPool() {
    if (hostPool) return;
    hostPool = std::make_unique<HostPool>();
    // Rounded up to whole cache lines so that no two slices write one line.
    const auto widest = static_cast<size_t>(*std::max_element(sizes.begin() + 1, sizes.end()));
    partialStride = (widest + 15) / 16 * 16;
    forwardPartials.assign(FORWARD_PARTIAL_BLOCKS * partialStride, 0.0f);
}

void NeuralNetwork::stopHostPool() {
    hostPool.reset();
    forwardPartials = {};
    partialStride = 0;
}

void NeuralNetwork::bringUpDevice(int index) {
    useVulkan = true;
    deviceInUse = index;
    try {
        initVulkan(index);
        initVulkanResources();
        uploadParameters();
        checkKernelKnownAnswer();
    } catch (...) {
        leaveDevice();
        throw;
    }
}

void NeuralNetwork::leaveDevice() {
    destroyVulkan();
    useVulkan = false;
    deviceInUse = HOST_PATH;
}

std::string NeuralNetwork::tryBringUp(int index) {
    try {
        bringUpDevice(index);
    } catch (const std::exception& e) {
        return e.what();
    }
    stopHostPool();
    return "";
}

// The host arrays carry the parameters across: they are exact copies of the
// device's buffers once downloaded, so a device that fails to come up can be
// replaced by the one that was in use without a loss.
std::string NeuralNetwork::switchPath(int path) {
    std::lock_guard lock(passLock);
    const int from = currentPath();
    if (path == from) return "";
    if (useVulkan) downloadParameters();
    try {
        startHostPool();
    } catch (const std::exception& e) {
        return std::string("the host path cannot start its threads: ") + e.what();
    }
    if (useVulkan) leaveDevice();
    if (path == HOST_PATH) return "";
    const std::string failure = tryBringUp(path);
    if (failure.empty() || from == HOST_PATH) return failure;
    const std::string back = tryBringUp(from);
    return back.empty() ? failure : failure + "; " + back + "; the network runs on the CPU";
}

int NeuralNetwork::currentPath() const { return useVulkan ? deviceInUse : HOST_PATH; }

// Off the host path there is no pool to ask; a new one would take every usable CPU.
unsigned NeuralNetwork::hostThreadCount() const { return hostPool ? hostPool->threadCount() : usableCpuCount(); }
