// The network's private Vulkan compute context: instance, the first physical
// device, a logical device with one compute queue, and a command pool.
#include "Korvel/core.hpp"

#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t NO_FAMILY = 0xFFFFFFFF;

// The first family that can run compute work, graphics or not.
uint32_t firstComputeFamily(const std::vector<vk::QueueFamilyProperties>& families) {
    for (uint32_t i = 0; i < families.size(); ++i)
        if (families[i].queueFlags & vk::QueueFlagBits::eCompute) return i;
    return NO_FAMILY;
}

}  // namespace

void NeuralNetwork::initVulkan() {
    try {
        const vk::ApplicationInfo app("Korvel", 1, nullptr, 0, VK_API_VERSION_1_1);
        instance = vk::createInstance(vk::InstanceCreateInfo({}, &app));

        const std::vector<vk::PhysicalDevice> devices = instance.enumeratePhysicalDevices();
        if (devices.empty()) throw std::runtime_error("GPU not found");
        physDev = devices.front();

        computeQueueFamilyIndex = NO_FAMILY;
        computeQueueFamilyIndex = firstComputeFamily(physDev.getQueueFamilyProperties());
        if (computeQueueFamilyIndex == NO_FAMILY)
            throw std::runtime_error("the first Vulkan device has no compute queue family");

        const float priority = 1.0f;
        const vk::DeviceQueueCreateInfo queueInfo({}, computeQueueFamilyIndex, 1, &priority);
        device = physDev.createDevice(vk::DeviceCreateInfo({}, queueInfo));
        queue = device.getQueue(computeQueueFamilyIndex, 0);
        cmdPool = device.createCommandPool(vk::CommandPoolCreateInfo({}, computeQueueFamilyIndex));
    } catch (...) {
        // Without a usable device the network runs on the host path; release
        // whatever was created before the failing step.
        destroyVulkan();
        useVulkan = false;
    }
}
