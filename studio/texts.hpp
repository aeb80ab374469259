#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike. Those with a % are printf
// formats; their arguments are named beside them.
namespace texts {

// The training tab's buttons beside "Загрузить" and under "ПУСК".
inline constexpr const char* SAVE_DATASET = "Сохранить";
inline constexpr const char* STOP_RUN = "СТОП";

// The status line after "Загрузить" and "Сохранить".
inline constexpr const char* LOADED = "Загружено %zu байт из %s";                       // bytes, file
inline constexpr const char* LOADED_CUT = "Загружено %zu байт из %s: файл длиннее, обрезан";  // bytes, file
inline constexpr const char* FILE_NOT_FOUND = "Файл не найден: %s";                     // file
inline constexpr const char* NOT_REGULAR_FILE = "Не обычный файл: %s";                  // file
inline constexpr const char* READ_ERROR = "Ошибка чтения: %s";                          // the failed call
inline constexpr const char* SAVED = "Сохранено %zu байт в %s";                         // bytes, file
inline constexpr const char* SAVE_FAILED = "Не сохранено: %s";                          // the failed call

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
