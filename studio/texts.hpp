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
// The chat tab.
inline constexpr const char* CHAT_TO_DATASET = "В датасет";
inline constexpr const char* CHAT_TO_DATASET_HINT = "Добавить последнее сообщение в датасет, чтобы дописать ответ";
inline constexpr const char* CHAT_ALREADY_IN_DATASET = "Сообщение уже в датасете";
inline constexpr const char* CHAT_COPY = "В буфер";
inline constexpr const char* CHAT_CLEAR = "Очистить";
inline constexpr const char* CHAT_CONFIDENCE = "· %d%%";
inline constexpr const char* CHAT_CONFIDENCE_HINT = "Уверенность в ответе";
inline constexpr const char* CHAT_UNSURE_NOTE = "(Не уверена в ответе: добавьте диалог в датасет)";
// Status line outcomes of "В датасет".
inline constexpr const char* DIALOGUE_ADDED = "Диалог добавлен в датасет";
inline constexpr const char* DIALOGUE_ADDED_WRITE_REPLY = "Диалог добавлен в датасет: допишите ответ после [AI]";
inline constexpr const char* DIALOGUE_NO_ROOM = "Диалог не добавлен: в датасете нет места";

}  // namespace texts
