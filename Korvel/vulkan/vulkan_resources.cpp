// The GPU side of the network's parameters: five mapped storage buffers, the
// descriptor set that binds them to the kernel, the compute pipeline, the
// host/GPU parameter copies and the teardown of every Vulkan object.
#include "Korvel/core.hpp"
#include "Korvel/files/installed_file.hpp"
#include "Korvel/vulkan/kernel_check.hpp"

#include <array>
#include <cstring>
#include <fstream>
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

// ptr covers exactly sz floats from the start of the allocation, for life.
void NeuralNetwork::createBuf(uint64_t sz, vk::Buffer& b, vk::DeviceMemory& m, void*& ptr) {
    const vk::DeviceSize bytes = sz * sizeof(float);
    b = device.createBuffer(vk::BufferCreateInfo({}, bytes, vk::BufferUsageFlagBits::eStorageBuffer,
                                                 vk::SharingMode::eExclusive));
    const vk::MemoryRequirements req = device.getBufferMemoryRequirements(b);
    const uint32_t type = findMemoryType(
        req.memoryTypeBits, vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent);
    m = device.allocateMemory(vk::MemoryAllocateInfo(req.size, type));
    device.bindBufferMemory(b, m, 0);
    ptr = device.mapMemory(m, 0, bytes);
}

// The lowest allowed type with every flag of p; 0 when none has them, which a
// conforming driver never leaves for host-visible, host-coherent storage buffers.
uint32_t NeuralNetwork::findMemoryType(uint32_t f, vk::MemoryPropertyFlags p) {
    const vk::PhysicalDeviceMemoryProperties props = physDev.getMemoryProperties();
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((f & (1u << i)) && (props.memoryTypes[i].propertyFlags & p) == p) return i;
    return 0;
}

// The whole file as 32-bit words, the unit a shader module is made of.
std::vector<uint32_t> NeuralNetwork::readFile(const std::string& n) {
    std::ifstream file(n, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error(n + ": cannot open the file");
    const std::streamoff size = file.tellg();
    if (size < 0) throw std::runtime_error(n + ": cannot read the file size");
    if (size % sizeof(uint32_t) != 0)
        throw std::runtime_error(n + ": " + std::to_string(size) + " bytes is not a whole number of 32-bit words");
    std::vector<uint32_t> words(static_cast<size_t>(size) / sizeof(uint32_t));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(words.data()), size);
    if (!file) throw std::runtime_error(n + ": cannot read the file");
    return words;
}

void NeuralNetwork::initVulkanResources() {
    const std::array<BufferSlot, BINDING_COUNT> slots{{
        {"weights", h_weights.size(), gpuW, memW, pW},
        {"biases", h_biases.size(), gpuB, memB, pB},
        {"activations", h_outputs.size(), gpuO, memO, pO},
        {"error terms", h_errors.size(), gpuE, memE, pE},
        {"target", static_cast<uint64_t>(sizes.back()), gpuT, memT, pT},
    }};
    requireWithinDeviceLimits(physDev, slots);
    for (const BufferSlot& slot : slots) createBuf(slot.floats, slot.buffer, slot.memory, slot.mapped);

    std::array<vk::DescriptorSetLayoutBinding, BINDING_COUNT> bindings;
    for (uint32_t k = 0; k < BINDING_COUNT; ++k)
        bindings[k] = vk::DescriptorSetLayoutBinding(k, vk::DescriptorType::eStorageBuffer, 1,
                                                     vk::ShaderStageFlagBits::eCompute);
    dsLayout = device.createDescriptorSetLayout(vk::DescriptorSetLayoutCreateInfo({}, bindings));

    const vk::DescriptorPoolSize poolSize(vk::DescriptorType::eStorageBuffer, BINDING_COUNT);
    descriptorPool = device.createDescriptorPool(vk::DescriptorPoolCreateInfo({}, 1, poolSize));
    descriptorSet = device.allocateDescriptorSets(vk::DescriptorSetAllocateInfo(descriptorPool, dsLayout)).front();

    std::array<vk::DescriptorBufferInfo, BINDING_COUNT> infos;
    std::array<vk::WriteDescriptorSet, BINDING_COUNT> writes;
    for (uint32_t k = 0; k < BINDING_COUNT; ++k) {
        infos[k] = vk::DescriptorBufferInfo(slots[k].buffer, 0, VK_WHOLE_SIZE);
        writes[k] = vk::WriteDescriptorSet(descriptorSet, k, 0, vk::DescriptorType::eStorageBuffer, {}, infos[k]);
    }
    device.updateDescriptorSets(writes, {});

    // A damaged module crashes some drivers inside pipeline creation, so it is
    // checked before the driver sees it.
    const std::string kernelFile = locateInstalledFile(KERNEL_FILE);
    const std::vector<uint32_t> code = readFile(kernelFile);
    checkKernelModule(kernelFile, code);
    shaderModule = device.createShaderModule(vk::ShaderModuleCreateInfo({}, code));

    const vk::PushConstantRange pushRange(vk::ShaderStageFlagBits::eCompute, 0, sizeof(TrainParams));
    pipeLayout = device.createPipelineLayout(vk::PipelineLayoutCreateInfo({}, dsLayout, pushRange));
    const vk::PipelineShaderStageCreateInfo stage({}, vk::ShaderStageFlagBits::eCompute, shaderModule, "main");
    pipeline = device.createComputePipeline(nullptr, vk::ComputePipelineCreateInfo({}, stage, pipeLayout)).value;
}

// Callers make sure no pass is in flight: the lock keeps a chat pass and the
// training thread's final copy apart.
void NeuralNetwork::syncToGPU() {
    std::lock_guard lock(passLock);
    uploadParameters();
}

void NeuralNetwork::syncToCPU() {
    std::lock_guard lock(passLock);
    downloadParameters();
}

void NeuralNetwork::uploadParameters() {
    if (!useVulkan) return;
    std::memcpy(pW, h_weights.data(), h_weights.size() * sizeof(float));
    std::memcpy(pB, h_biases.data(), h_biases.size() * sizeof(float));
}

void NeuralNetwork::downloadParameters() {
    if (!useVulkan) return;
    std::memcpy(h_weights.data(), pW, h_weights.size() * sizeof(float));
    std::memcpy(h_biases.data(), pB, h_biases.size() * sizeof(float));
}

// Reverse order of creation. Memory is freed while still mapped: freeing unmaps it.
void NeuralNetwork::destroyVulkan() {
    if (device) {
        try {
            device.waitIdle();
        } catch (const vk::SystemError&) {
            // A lost device has no work left to wait for, and the objects are
            // still destroyed; a destructor cannot report the failure.
        }
    }
    release(pipeline, [&](vk::Pipeline h) { device.destroyPipeline(h); });
    release(pipeLayout, [&](vk::PipelineLayout h) { device.destroyPipelineLayout(h); });
    release(shaderModule, [&](vk::ShaderModule h) { device.destroyShaderModule(h); });
    const std::array<std::pair<vk::Buffer*, vk::DeviceMemory*>, BINDING_COUNT> buffers{
        {{&gpuW, &memW}, {&gpuB, &memB}, {&gpuO, &memO}, {&gpuE, &memE}, {&gpuT, &memT}}};
    for (auto [buffer, memory] : buffers) {
        release(*buffer, [&](vk::Buffer h) { device.destroyBuffer(h); });
        release(*memory, [&](vk::DeviceMemory h) { device.freeMemory(h); });
    }
    pW = pB = pO = pE = pT = nullptr;
    descriptorSet = nullptr;  // freed with its pool
    release(descriptorPool, [&](vk::DescriptorPool h) { device.destroyDescriptorPool(h); });
    release(dsLayout, [&](vk::DescriptorSetLayout h) { device.destroyDescriptorSetLayout(h); });
    release(cmdPool, [&](vk::CommandPool h) { device.destroyCommandPool(h); });
    queue = nullptr;
    release(device, [](vk::Device h) { h.destroy(); });
    physDev = nullptr;
    release(instance, [](vk::Instance h) { h.destroy(); });
}
