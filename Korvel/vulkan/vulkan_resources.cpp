// The GPU side of a network's parameters: five mapped storage buffers, the
// descriptor set that binds them to the kernel, the host/GPU parameter copies
// and their teardown.
#include "Korvel/vulkan/vulkan_backend.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t BINDING_COUNT = 5;

// One storage buffer with its memory and mapping, in binding order.
struct BufferSlot {
    const char* name;
    uint64_t floats;
    vk::Buffer& buffer;
    vk::DeviceMemory& memory;
    void*& mapped;
};

// Past maxStorageBufferRange a driver may still create, allocate and bind the
// buffer and fail only when the descriptor is written (lavapipe does, for the
// weights of an 8192-8192 layer), so the sizes are checked before anything is
// created. A device below Vulkan 1.1 reports no allocation limit (0).
void requireWithinDeviceLimits(vk::PhysicalDevice physDev, const std::array<BufferSlot, BINDING_COUNT>& slots) {
    const auto chain = physDev.getProperties2<vk::PhysicalDeviceProperties2, vk::PhysicalDeviceMaintenance3Properties>();
    const vk::PhysicalDeviceProperties& props = chain.get<vk::PhysicalDeviceProperties2>().properties;
    const vk::DeviceSize maxRange = props.limits.maxStorageBufferRange;
    const vk::DeviceSize maxAllocation = chain.get<vk::PhysicalDeviceMaintenance3Properties>().maxMemoryAllocationSize;
    const std::string device(props.deviceName.data());
    for (const BufferSlot& slot : slots) {
        const vk::DeviceSize bytes = slot.floats * sizeof(float);
        const std::string need = std::string("the ") + slot.name + " buffer needs " + std::to_string(bytes) + " bytes, ";
        if (bytes > maxRange)
            throw std::runtime_error(need + "more than the maxStorageBufferRange of " + std::to_string(maxRange) +
                                     " bytes of " + device);
        if (maxAllocation != 0 && bytes > maxAllocation)
            throw std::runtime_error(need + "more than the maxMemoryAllocationSize of " +
                                     std::to_string(maxAllocation) + " bytes of " + device);
    }
}

// Destroys a handle that exists and nulls it, so that a teardown after a
// partial set-up, or a second one, skips what is not there.
template <typename Handle, typename Destroy>
void release(Handle& handle, Destroy destroy) {
    if (!handle) return;
    destroy(handle);
    handle = nullptr;
}

}  // namespace

VulkanBackend::VulkanBackend(std::shared_ptr<const VulkanDevice> device, NetworkParameters& params)
    : shared(std::move(device)), ctx(shared->context), params(params) {
    try {
        initVulkanResources();
    } catch (...) {
        destroyVulkan();
        throw;
    }
    upload();
}

VulkanBackend::~VulkanBackend() { destroyVulkan(); }

// ptr covers exactly sz floats from the start of the allocation, for life.
void VulkanBackend::createBuf(uint64_t sz, vk::Buffer& b, vk::DeviceMemory& m, void*& ptr) {
    const vk::DeviceSize bytes = sz * sizeof(float);
    b = ctx.device.createBuffer(vk::BufferCreateInfo({}, bytes, vk::BufferUsageFlagBits::eStorageBuffer,
                                                 vk::SharingMode::eExclusive));
    const vk::MemoryRequirements req = ctx.device.getBufferMemoryRequirements(b);
    const uint32_t type = findMemoryType(
        req.memoryTypeBits, vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent);
    m = ctx.device.allocateMemory(vk::MemoryAllocateInfo(req.size, type));
    ctx.device.bindBufferMemory(b, m, 0);
    ptr = ctx.device.mapMemory(m, 0, bytes);
}

// The lowest allowed type with every flag of p; 0 when none has them, which a
// conforming driver never leaves for host-visible, host-coherent storage buffers.
uint32_t VulkanBackend::findMemoryType(uint32_t f, vk::MemoryPropertyFlags p) const {
    const vk::PhysicalDeviceMemoryProperties props = ctx.physDev.getMemoryProperties();
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((f & (1u << i)) && (props.memoryTypes[i].propertyFlags & p) == p) return i;
    return 0;
}

void VulkanBackend::initVulkanResources() {
    const uint64_t activations = params.activationCount();
    const std::array<BufferSlot, BINDING_COUNT> slots{{
        {"weights", params.h_weights.size(), gpuW, memW, pW},
        {"biases", params.h_biases.size(), gpuB, memB, pB},
        {"activations", activations, gpuO, memO, pO},
        {"error terms", activations, gpuE, memE, pE},
        {"target", static_cast<uint64_t>(params.sizes.back()), gpuT, memT, pT},
    }};
    requireWithinDeviceLimits(ctx.physDev, slots);
    for (const BufferSlot& slot : slots) createBuf(slot.floats, slot.buffer, slot.memory, slot.mapped);

    const vk::DescriptorPoolSize poolSize(vk::DescriptorType::eStorageBuffer, BINDING_COUNT);
    descriptorPool = ctx.device.createDescriptorPool(vk::DescriptorPoolCreateInfo({}, 1, poolSize));
    const vk::DescriptorSetLayout layout = shared->kernel.dsLayout;
    descriptorSet = ctx.device.allocateDescriptorSets(vk::DescriptorSetAllocateInfo(descriptorPool, layout)).front();

    std::array<vk::DescriptorBufferInfo, BINDING_COUNT> infos;
    std::array<vk::WriteDescriptorSet, BINDING_COUNT> writes;
    for (uint32_t k = 0; k < BINDING_COUNT; ++k) {
        infos[k] = vk::DescriptorBufferInfo(slots[k].buffer, 0, VK_WHOLE_SIZE);
        writes[k] = vk::WriteDescriptorSet(descriptorSet, k, 0, vk::DescriptorType::eStorageBuffer, {}, infos[k]);
    }
    ctx.device.updateDescriptorSets(writes, {});
}

void VulkanBackend::upload() {
    std::memcpy(pW, params.h_weights.data(), params.h_weights.size() * sizeof(float));
    std::memcpy(pB, params.h_biases.data(), params.h_biases.size() * sizeof(float));
}

void VulkanBackend::download() {
    std::memcpy(params.h_weights.data(), pW, params.h_weights.size() * sizeof(float));
    std::memcpy(params.h_biases.data(), pB, params.h_biases.size() * sizeof(float));
}

// Reverse order of creation. Memory is freed while still mapped: freeing
// unmaps it. The context and the kernel's pipeline stay for any other backend.
void VulkanBackend::destroyVulkan() {
    const vk::Device device = ctx.device;
    try {
        device.waitIdle();
    } catch (const vk::SystemError&) {
        // A lost device has no work left to wait for, and the objects are
        // still destroyed; a destructor cannot report the failure.
    }
    const std::array<std::pair<vk::Buffer*, vk::DeviceMemory*>, BINDING_COUNT> buffers{
        {{&gpuW, &memW}, {&gpuB, &memB}, {&gpuO, &memO}, {&gpuE, &memE}, {&gpuT, &memT}}};
    for (auto [buffer, memory] : buffers) {
        release(*buffer, [&](vk::Buffer h) { device.destroyBuffer(h); });
        release(*memory, [&](vk::DeviceMemory h) { device.freeMemory(h); });
    }
    pW = pB = pO = pE = pT = nullptr;
    descriptorSet = nullptr;  // freed with its pool
    release(descriptorPool, [&](vk::DescriptorPool h) { device.destroyDescriptorPool(h); });
}
