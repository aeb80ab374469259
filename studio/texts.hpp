#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike. Those with a % are printf
// formats; their arguments are named beside them.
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
inline constexpr const char* CHAT_ENTRY_CONFIDENCE = "уверенность %d%%";  // percent, under each reply
inline constexpr const char* CHAT_CONFIDENCE_HINT = "Уверенность в ответе";
inline constexpr const char* CHAT_UNSURE_NOTE = "(Не уверена в ответе: добавьте диалог в датасет)";
// Status line outcomes of "В датасет".
inline constexpr const char* DIALOGUE_ADDED = "Диалог добавлен в датасет";
inline constexpr const char* DIALOGUE_ADDED_WRITE_REPLY = "Диалог добавлен в датасет: допишите ответ после [AI]";
inline constexpr const char* DIALOGUE_NO_ROOM = "Диалог не добавлен: в датасете нет места";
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
inline constexpr const char* MODEL_FILE_MISSING = "файл не найден";
inline constexpr const char* FILE_NOT_OPENED = "файл не открывается";
inline constexpr const char* NOT_A_REGULAR_FILE = "это не обычный файл";
inline constexpr const char* FILE_EMPTY = "файл пуст";
inline constexpr const char* NOT_A_MODEL_FILE = "это не файл модели";
inline constexpr const char* OTHER_FORMAT_VERSION = "другая версия формата";
inline constexpr const char* OTHER_NETWORK = "модель другой сети";
inline constexpr const char* WRONG_PARAMETER_COUNT = "число параметров не сходится";
inline constexpr const char* WRONG_FILE_SIZE = "неверный размер файла";
inline constexpr const char* FILE_DAMAGED = "файл повреждён (CRC-32)";
inline constexpr const char* NON_FINITE_PARAMETERS = "в параметрах не число или бесконечность";
inline constexpr const char* READ_FAILED = "ошибка чтения";
inline constexpr const char* WRITE_FAILED = "ошибка записи";
// The training tab's buttons beside "Загрузить" and under "ПУСК".
inline constexpr const char* SAVE_DATASET = "Сохранить";
inline constexpr const char* STOP_RUN = "СТОП";

// The status line after "Загрузить" and "Сохранить".
inline constexpr const char* LOADED = "Загружено %zu байт из %s";                       // bytes, file
// bytes, file
inline constexpr const char* LOADED_CUT = "Загружено %zu байт из %s: файл длиннее, обрезан после последней целой строки";
inline constexpr const char* FILE_NOT_FOUND = "Файл не найден: %s";                     // file
inline constexpr const char* NOT_REGULAR_FILE = "Не обычный файл: %s";                  // file
inline constexpr const char* READ_ERROR = "Ошибка чтения: %s";                          // the failed call
inline constexpr const char* SAVED = "Сохранено %zu байт в %s";                         // bytes, file
inline constexpr const char* SAVE_FAILED = "Не сохранено: %s";                          // the failed call

// Loading a text that is not plain UTF-8, and saving to where a file cannot simply be replaced.
// bytes, file, the zero byte's offset
inline constexpr const char* LOADED_CUT_AT_ZERO = "Загружено %zu байт из %s: текст обрезан на нулевом байте (смещение %zu)";
// file, the zero byte's offset
inline constexpr const char* BINARY_FILE = "Не загружено: %s — двоичный файл, не текст (нулевой байт, смещение %zu)";
inline constexpr const char* UNKNOWN_ENCODING = "Не загружено: %s — неизвестная кодировка (не UTF-8, UTF-16 или Windows-1251)";  // file
inline constexpr const char* CONVERTED_FROM = ", перекодировано в UTF-8 из %s";  // encoding
inline constexpr const char* SAVED_NOT_DURABLE = "может не сохраниться при отключении питания";
inline constexpr const char* BAD_FILE_NAME = "нет имени файла";
inline constexpr const char* TARGET_NOT_A_FILE = "это папка или не обычный файл";
inline constexpr const char* TARGET_READ_ONLY = "файл только для чтения";
inline constexpr const char* DANGLING_LINK = "ссылка ведёт в несуществующую папку";

// The status line around a run.
inline constexpr const char* RUN_STARTED = "Обучение запущено: эпох %d, LR %.4f";  // epochs, learning rate
inline constexpr const char* RUN_FINISHED = "Обучение завершено за %s";            // m:ss
// m:ss, epoch, epochs, steps done, steps planned
inline constexpr const char* RUN_STOPPED = "Обучение остановлено через %s: эпоха %d / %d, шаг %lld из %lld";
inline constexpr const char* RUN_DIVERGED = "Обучение сорвалось: Loss не число, сеть возвращена к началу запуска";
inline constexpr const char* RUN_FAILED = "Обучение прервано ошибкой: %s";  // the error
inline constexpr const char* NO_VOCABULARY_WORDS = "В тексте нет слов словаря: учить нечему";
inline constexpr const char* ONE_VOCABULARY_WORD = "В тексте одно слово словаря: учить нечему";

// Vocabulary coverage of the editor's text, when it is loaded and when a run starts.
inline constexpr const char* COVERAGE = "Словарь покрывает %.1f%% байт текста";  // percent
inline constexpr const char* SKIPPED = "Пропущено: %s";  // the first skipped fragments, quoted

// The loss curves under the figures.
inline constexpr const char* STEP_LOSS_CURVE = "Loss по шагам";
inline constexpr const char* EPOCH_LOSS_CURVE = "Loss по эпохам";

}  // namespace texts
