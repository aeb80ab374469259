// The kernel's compute pipeline: the kernel file checked and loaded, the
// layout of its bindings and push constants.
#include "Korvel/files/installed_file.hpp"
#include "Korvel/vulkan/kernel_check.hpp"
#include "Korvel/vulkan/vulkan_backend.hpp"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t BINDING_COUNT = 5;

// The whole file as 32-bit words, the unit a shader module is made of.
std::vector<uint32_t> readFile(const std::string& n) {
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

}  // namespace

KernelPipeline::KernelPipeline(const VulkanContext& context) : device(context.device) {
    try {
        create(context);
    } catch (...) {
        release();
        throw;
    }
}

KernelPipeline::~KernelPipeline() { release(); }

void KernelPipeline::create(const VulkanContext& context) {
    std::array<vk::DescriptorSetLayoutBinding, BINDING_COUNT> bindings;
    for (uint32_t k = 0; k < BINDING_COUNT; ++k)
        bindings[k] = vk::DescriptorSetLayoutBinding(k, vk::DescriptorType::eStorageBuffer, 1,
                                                     vk::ShaderStageFlagBits::eCompute);
    dsLayout = context.device.createDescriptorSetLayout(vk::DescriptorSetLayoutCreateInfo({}, bindings));

    // A damaged module crashes some drivers inside pipeline creation, so it is
    // checked before the driver sees it.
    const std::string kernelFile = locateInstalledFile(KERNEL_FILE);
    const std::vector<uint32_t> code = readFile(kernelFile);
    checkKernelModule(kernelFile, code);
    shaderModule = context.device.createShaderModule(vk::ShaderModuleCreateInfo({}, code));

    const vk::PushConstantRange pushRange(vk::ShaderStageFlagBits::eCompute, 0, sizeof(TrainParams));
    pipeLayout = context.device.createPipelineLayout(vk::PipelineLayoutCreateInfo({}, dsLayout, pushRange));
    const vk::PipelineShaderStageCreateInfo stage({}, vk::ShaderStageFlagBits::eCompute, shaderModule, "main");
    pipeline = context.device.createComputePipeline(nullptr, vk::ComputePipelineCreateInfo({}, stage, pipeLayout)).value;
}

// Reverse order of creation; what a failed create() left out is null.
void KernelPipeline::release() {
    if (pipeline) device.destroyPipeline(pipeline);
    if (pipeLayout) device.destroyPipelineLayout(pipeLayout);
    if (shaderModule) device.destroyShaderModule(shaderModule);
    if (dsLayout) device.destroyDescriptorSetLayout(dsLayout);
    pipeline = nullptr;
    pipeLayout = nullptr;
    shaderModule = nullptr;
    dsLayout = nullptr;
}
