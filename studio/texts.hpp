#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike.
namespace texts {

// Where the network computes: the line, the combo and its entries, the outcome of a switch.
inline constexpr const char* PATH_IN_USE = "Вычисления: ";
inline constexpr const char* PATH_COMBO = "Устройство";
inline constexpr const char* HOST_PATH_THREADS = "процессор, потоков: ";
inline constexpr const char* DISCRETE_GPU = "дискретный GPU";
inline constexpr const char* INTEGRATED_GPU = "встроенный GPU";
inline constexpr const char* VIRTUAL_GPU = "виртуальный GPU";
inline constexpr const char* CPU_DEVICE = "Vulkan на процессоре";
inline constexpr const char* OTHER_DEVICE = "другое устройство";
inline constexpr const char* DEFAULT_PATH = " (по умолчанию)";
inline constexpr const char* PATH_SWITCHED = "Вычисления перенесены: ";
// Around the path's label, then what failed.
inline constexpr const char* PATH_SWITCH_FAILED = "Не удалось перейти на «";
inline constexpr const char* PATH_SWITCH_FAILED_BECAUSE = "»: ";

}  // namespace texts
