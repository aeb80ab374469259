#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kernel, relative to the working directory; locateInstalledFile finds it
// beside the executable too.
inline constexpr char KERNEL_FILE[] = "Korvel/shader.comp.spv";

// Throws std::runtime_error naming `file` and the problem unless `words` is a
// valid Vulkan 1.1 SPIR-V module with a GLCompute entry point "main". Drivers
// may crash inside pipeline creation on a damaged module, so this runs first.
void checkKernelModule(const std::string& file, const std::vector<uint32_t>& words);
