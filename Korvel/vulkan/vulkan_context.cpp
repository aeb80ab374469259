// A Vulkan compute context: instance, the chosen physical device, a logical
// device with one compute queue, and a command pool.
#include "Korvel/vulkan/vulkan_backend.hpp"
#include "Korvel/vulkan/device_choice.hpp"

#include <stdexcept>
#include <string>
#include <vector>

VulkanContext::VulkanContext(int deviceIndex) : deviceIndex(deviceIndex) {
    try {
        bringUp();
    } catch (...) {
        release();
        throw;
    }
}

VulkanContext::~VulkanContext() { release(); }

// Every handle is stored as soon as it exists, so that release() after a
// failure destroys exactly what was created.
void VulkanContext::bringUp() {
    const vk::ApplicationInfo app("Korvel", 1, nullptr, 0, VK_API_VERSION_1_1);
    instance = vk::createInstance(vk::InstanceCreateInfo({}, &app));

    const std::vector<vk::PhysicalDevice> devices = instance.enumeratePhysicalDevices();
    const std::string deviceLabel = "Vulkan device " + std::to_string(deviceIndex);
    if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= devices.size())
        throw std::runtime_error(deviceLabel + " does not exist (" + std::to_string(devices.size()) +
                                 " enumerated)");
    physDev = devices[static_cast<size_t>(deviceIndex)];
    const std::string named = deviceLabel + " (" + physDev.getProperties().deviceName.data() + ")";

    computeQueueFamilyIndex = firstComputeFamily(physDev.getQueueFamilyProperties());
    if (computeQueueFamilyIndex == NO_QUEUE_FAMILY) throw std::runtime_error(named + " has no compute queue family");
    if (!hasHostCoherentMemory(physDev.getMemoryProperties()))
        throw std::runtime_error(named + " has no host-visible, host-coherent memory");

    const float priority = 1.0f;
    const vk::DeviceQueueCreateInfo queueInfo({}, computeQueueFamilyIndex, 1, &priority);
    device = physDev.createDevice(vk::DeviceCreateInfo({}, queueInfo));
    queue = device.getQueue(computeQueueFamilyIndex, 0);
    cmdPool = device.createCommandPool(vk::CommandPoolCreateInfo({}, computeQueueFamilyIndex));
}

// Reverse order of creation. The backends on this context are gone by now
// and each waited for its work, so the wait only covers a lost device.
void VulkanContext::release() {
    if (device) {
        try {
            device.waitIdle();
        } catch (const vk::SystemError&) {
            // A lost device has no work left to wait for, and the objects are
            // still destroyed; a destructor cannot report the failure.
        }
        if (cmdPool) device.destroyCommandPool(cmdPool);
        device.destroy();
    }
    cmdPool = nullptr;
    queue = nullptr;
    device = nullptr;
    physDev = nullptr;
    if (instance) instance.destroy();
    instance = nullptr;
}
