#pragma once

#include "Korvel/core.hpp"

#include <vulkan/vulkan.hpp>

#include <cstdint>
#include <vector>

// What makes a Vulkan device usable and how the usable ones are ranked, apart
// from any real device so that the rules can be checked on made-up lists.

constexpr uint32_t NO_QUEUE_FAMILY = 0xFFFFFFFF;

// The first family that can run compute work, graphics or not; NO_QUEUE_FAMILY without one.
uint32_t firstComputeFamily(const std::vector<vk::QueueFamilyProperties>& families);
// Whether some memory type is both host-visible and host-coherent: every buffer
// of the network is mapped for life and never flushed.
bool hasHostCoherentMemory(const vk::PhysicalDeviceMemoryProperties& memory);
DeviceKind deviceKindOf(vk::PhysicalDeviceType type);
// Why a device did not come up: a Vulkan call's failure with its VkResult, a
// system call's with its errno, or a refusing check with its text as the detail.
Failure bringUpFailure(const std::exception& e);
// Lower ranks first: discrete, integrated, virtual GPUs, other kinds, CPU-type devices.
int deviceTypeRank(DeviceKind type);
// `usable` in enumeration order, best first; equals keep their order.
std::vector<ComputeDevice> rankComputeDevices(std::vector<ComputeDevice> usable);
