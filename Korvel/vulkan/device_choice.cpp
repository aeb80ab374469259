// Which device a network runs on: the usable Vulkan devices ranked, the path
// taken by default, and moving a network between paths with its parameters.
#include "Korvel/vulkan/device_choice.hpp"

#include "Korvel/host/host_backend.hpp"
#include "Korvel/vulkan/kernel_check.hpp"
#include "Korvel/vulkan/vulkan_backend.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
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

DeviceKind deviceKindOf(vk::PhysicalDeviceType type) {
    switch (type) {
        case vk::PhysicalDeviceType::eDiscreteGpu: return DeviceKind::DiscreteGpu;
        case vk::PhysicalDeviceType::eIntegratedGpu: return DeviceKind::IntegratedGpu;
        case vk::PhysicalDeviceType::eVirtualGpu: return DeviceKind::VirtualGpu;
        case vk::PhysicalDeviceType::eCpu: return DeviceKind::Cpu;
        default: return DeviceKind::Other;
    }
}

const char* deviceKindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::DiscreteGpu: return "discrete GPU";
        case DeviceKind::IntegratedGpu: return "integrated GPU";
        case DeviceKind::VirtualGpu: return "virtual GPU";
        case DeviceKind::Cpu: return "CPU";
        default: return "other";
    }
}

int deviceTypeRank(DeviceKind type) {
    switch (type) {
        case DeviceKind::DiscreteGpu: return 0;
        case DeviceKind::IntegratedGpu: return 1;
        case DeviceKind::VirtualGpu: return 2;
        case DeviceKind::Cpu: return 4;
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
            usable.push_back({i, std::string(props.deviceName.data()), deviceKindOf(props.deviceType)});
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
                                  [](const ComputeDevice& d) { return d.type != DeviceKind::Cpu; });
    return gpu == ranked.end() ? HOST_PATH : static_cast<int>(gpu->index);
}

std::unique_ptr<VulkanBackend> bringUpVulkanBackend(int deviceIndex, NetworkParameters& params) {
    const auto device = std::make_shared<const VulkanDevice>(deviceIndex);
    auto backend = std::make_unique<VulkanBackend>(device, params);
    checkKernelKnownAnswer(device, params.sizes);
    return backend;
}

Failure bringUpFailure(const std::exception& e) {
    const auto* vulkan = dynamic_cast<const vk::SystemError*>(&e);
    if (vulkan && vulkan->code().category() == vk::errorCategory()) {
        // vulkan.hpp's text is the call, ": ", then the result's name.
        const std::string result = vulkan->code().message();
        std::string call = vulkan->what();
        if (call.ends_with(": " + result)) call.resize(call.size() - result.size() - 2);
        return Failure{.call = call, .error = 0, .vkResult = vulkan->code().value(), .path = {}, .detail = result};
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) return exceptionFailure("std::bad_alloc", e);
    // The only system call of a bring-up outside Vulkan: the host path's threads.
    if (dynamic_cast<const std::system_error*>(&e)) return exceptionFailure("std::thread", e);
    return checkFailure({}, e.what());
}

// The new path comes up beside the one in use, which goes only once the new
// one runs: a device that fails to come up leaves the network where it was,
// with nothing lost. The host arrays carry the parameters across: they are
// exact copies of the device's buffers once downloaded.
std::optional<Failure> NeuralNetwork::switchPath(int path) {
    std::lock_guard lock(passLock);
    if (path == currentPath()) return std::nullopt;
    downloadParameters();
    try {
        if (path == HOST_PATH)
            useBackend(std::make_unique<HostBackend>(params));
        else
            useBackend(bringUpVulkanBackend(path, params));
    } catch (const std::exception& e) {
        return bringUpFailure(e);
    }
    return std::nullopt;
}
