#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike.
namespace texts {

// Model files and "new model", in the training tab.
inline constexpr const char* MODEL_FILE = "Модель";
inline constexpr const char* SAVE_MODEL = "Сохранить модель";
inline constexpr const char* LOAD_MODEL = "Загрузить модель";
inline constexpr const char* NEW_MODEL = "Новая модель";
// Status lines: the outcome, then the file (or the reason) after ": ".
inline constexpr const char* MODEL_SAVED = "Модель сохранена";
inline constexpr const char* MODEL_LOADED = "Модель загружена";
inline constexpr const char* MODEL_RESET = "Новая модель: начальные веса";
inline constexpr const char* MODEL_NOT_SAVED = "Модель не сохранена";
inline constexpr const char* MODEL_NOT_LOADED = "Модель не загружена";
inline constexpr const char* MODEL_NOT_RESET = "Новая модель не создана";
inline constexpr const char* STOP_THE_RUN_FIRST = "идёт обучение, сначала остановите его";
// Why a model file was refused.
inline constexpr const char* FILE_NOT_FOUND = "файл не найден";
inline constexpr const char* FILE_NOT_OPENED = "файл не открывается";
inline constexpr const char* NOT_A_REGULAR_FILE = "это не обычный файл";
inline constexpr const char* FILE_EMPTY = "файл пуст";
inline constexpr const char* NOT_A_MODEL_FILE = "это не файл модели";
inline constexpr const char* OTHER_FORMAT_VERSION = "другая версия формата";
inline constexpr const char* OTHER_NETWORK = "модель другой сети";
inline constexpr const char* WRONG_PARAMETER_COUNT = "число параметров не сходится";
inline constexpr const char* WRONG_FILE_SIZE = "неверный размер файла";
inline constexpr const char* FILE_DAMAGED = "файл повреждён (CRC-32)";
inline constexpr const char* READ_FAILED = "ошибка чтения";
inline constexpr const char* WRITE_FAILED = "ошибка записи";

}  // namespace texts
