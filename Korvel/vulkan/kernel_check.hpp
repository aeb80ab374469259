#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The kernel, relative to the working directory; locateInstalledFile finds it
// beside the executable too.
inline constexpr char KERNEL_FILE[] = "Korvel/shader.comp.spv";

// Throws std::runtime_error naming `file` and the problem unless `words` is a
// valid Vulkan 1.1 SPIR-V module with a GLCompute entry point "main". Drivers
// may crash inside pipeline creation on a damaged module, so this runs first.
void checkKernelModule(const std::string& file, const std::vector<uint32_t>& words);

struct VulkanDevice;

// Runs a small probe network, shaped after a network of `sizes`, on `device`
// and on the host path, and throws std::runtime_error naming the kernel file
// when they disagree: a valid but wrong module is refused before any pass
// relies on it.
void checkKernelKnownAnswer(const std::shared_ptr<const VulkanDevice>& device, const std::vector<int32_t>& sizes);
