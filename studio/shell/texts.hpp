#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike. Those with a % are printf
// formats; their arguments are named beside them.
namespace texts {

// Where the network computes: the combo and its entries, the outcome of a switch.
inline constexpr const char* PATH_COMBO = "Вычисления";
inline constexpr const char* PATH_COMBO_HINT =
    "Где сеть считает. Скорость каждого пути измерена при запуске студии: шагов обучения в секунду. "
    "По умолчанию — самый быстрый.";
inline constexpr const char* PATH_SPEED = " · %.1f шаг/с";  // training steps per second, as measured
inline constexpr const char* PATH_MEASURING = " · замер…";
inline constexpr const char* PATH_DID_NOT_COME_UP = " · не запускается";
inline constexpr const char* MEASURED_PATH_TAKEN = "Вычисления перенесены на самый быстрый путь по замеру: %s";  // path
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
inline constexpr const char* DEVICE_DID_NOT_COME_UP = "устройство не запускается (подробности в stderr)";
// The chat tab.
inline constexpr const char* CHAT_SPEED = "Скорость генерации: %.1f симв/сек";  // characters per second
inline constexpr const char* CHAT_SEND = "Отправить";
inline constexpr const char* CHAT_TO_DATASET = "В датасет";
inline constexpr const char* CHAT_TO_DATASET_HINT = "Добавить последнее сообщение в датасет, чтобы дописать ответ";
inline constexpr const char* CHAT_ALREADY_IN_DATASET = "Сообщение уже в датасете";
inline constexpr const char* CHAT_COPY = "В буфер";
inline constexpr const char* CHAT_CLEAR = "Очистить";
inline constexpr const char* CHAT_CONFIDENCE = "· %d%%";
inline constexpr const char* CHAT_ENTRY_CONFIDENCE = "уверенность %d%%";  // percent, under each reply
// The confidence's tooltip says where "sure" begins for the network in use.
inline constexpr const char* CHAT_CONFIDENCE_HINT = "Уверенность в ответе: уверена от %d%%";
inline constexpr const char* CHAT_CONFIDENCE_HINT_NEVER = "Уверенность в ответе: эта модель пока ни в чём не уверена";
inline constexpr const char* CHAT_UNSURE_NOTE = "(Не уверена в ответе: добавьте диалог в датасет)";
// The line between the replies of two networks: the file loaded, or a new network.
inline constexpr const char* CHAT_NETWORK_FROM_FILE = "——— модель: %s ———";  // file name
inline constexpr const char* CHAT_NEW_NETWORK = "——— новая модель ———";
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
inline constexpr const char* OTHER_LEARNING_RULE =
    "модель обучена прежней версией сети и в этой версии не годится: её нужно обучить заново";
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
inline constexpr const char* READ_ERROR = "Не прочитано: %s: %s";                      // file, reason
inline constexpr const char* SAVED = "Сохранено %zu байт в %s";                         // bytes, file
inline constexpr const char* SAVE_FAILED = "Не сохранено: %s: %s";                      // file, reason
// bytes, file, reason: the file was replaced, but the folder's sync failed
inline constexpr const char* SAVED_UNSYNCED = "Сохранено %zu байт в %s, но запись на диск не подтверждена: %s";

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
inline constexpr const char* TARGET_HARD_LINKED = "у файла есть другие имена (жёсткие ссылки), замена отделила бы его от них";
// file: a binary file the editor does not take
inline constexpr const char* MODEL_FILE_AS_TEXT = "Не загружено: %s — это файл модели, не текст (его загружает «Загрузить модель»)";
inline constexpr const char* EXECUTABLE_FILE = "Не загружено: %s — исполняемый файл, не текст";
inline constexpr const char* UTF16_WITHOUT_MARK =
    "Не загружено: %s — похоже на UTF-16 без метки порядка байт; сохраните его в UTF-8";
inline constexpr const char* BYTES_REPLACED = ", байт не в UTF-8: %zu, заменены на «�»";  // count

// The status line around a run.
inline constexpr const char* RUN_STARTED = "Обучение запущено: эпох %d, LR %.4f";  // epochs, learning rate
inline constexpr const char* RUN_FINISHED = "Обучение завершено за %s";            // m:ss
// m:ss, epoch, epochs, then the token position and the tokens as on the "Токенов" line
inline constexpr const char* RUN_STOPPED = "Обучение остановлено через %s: эпоха %d / %d, токен %d / %d";
inline constexpr const char* RUN_DIVERGED = "Обучение сорвалось: Loss не число, сеть возвращена к началу запуска";
inline constexpr const char* RUN_FAILED = "Обучение прервано ошибкой: %s";  // the reason
// "Учить дальше" at its end: learned, dialogues, epochs and their word, m:ss, learned at its start.
inline constexpr const char* UNTIL_LEARNED_FINISHED =
    "Учить дальше: выучено %d из %d диалогов после %d %s за %s (в начале было %d)";
inline constexpr const char* UNTIL_LEARNED_STOPPED =
    "Учить дальше остановлено после %d %s за %s: выучено %d из %d диалогов (в начале было %d)";
// Epochs taken back and the step after them; the epoch whose parameters stay, when a later one was taken back.
inline constexpr const char* UNTIL_LEARNED_UNDONE =
    "; эпох, после которых выученных становилось меньше, отменено: %d, шаг снижен до %.4f";
inline constexpr const char* UNTIL_LEARNED_KEPT_EPOCH = "; оставлены параметры эпохи %d";
inline constexpr const char* UNTIL_LEARNED_NOTHING_LEFT = "Все %d диалогов уже выучены: учить нечему";
// The most that can be learned and the dialogues, when a message of the text has several replies.
inline constexpr const char* UNTIL_LEARNED_AT_MOST =
    "; больше выучить нельзя: у сообщения с разными ответами выучивается один (предел %d из %d)";
inline constexpr const char* EPOCHS_AFTER_ONE = "эпохи";  // "после 1 эпохи", "после 21 эпохи"
inline constexpr const char* EPOCHS_AFTER_MANY = "эпох";  // "после 2 эпох", "после 11 эпох"
inline constexpr const char* NO_VOCABULARY_WORDS = "В тексте нет слов словаря: учить нечему";
inline constexpr const char* ONE_VOCABULARY_WORD = "В тексте одно слово словаря: учить нечему";
inline constexpr const char* ONLY_MARKERS =
    "Между маркерами [USER], [AI], [EOS] нет ни одного слова словаря: учить нечему";

// Vocabulary coverage of the editor's text, when it is loaded and when a run starts.
inline constexpr const char* COVERAGE = "Словарь покрывает %.1f%% байт текста";  // percent
inline constexpr const char* SKIPPED = "Пропущено: %s";  // the first skipped fragments, quoted

// Failures of the system, in the studio's words; the call and its English text go to stderr.
inline constexpr const char* SYS_NOT_FOUND = "нет такого файла или папки";
inline constexpr const char* SYS_NO_PERMISSION = "нет прав доступа";
inline constexpr const char* SYS_NO_SPACE = "на диске нет места";
inline constexpr const char* SYS_QUOTA = "исчерпана квота на диске";
inline constexpr const char* SYS_READ_ONLY = "диск только для чтения";
inline constexpr const char* SYS_NAME_TOO_LONG = "слишком длинное имя";
inline constexpr const char* SYS_NOT_A_FOLDER = "часть пути — не папка";
inline constexpr const char* SYS_IS_A_FOLDER = "это папка";
inline constexpr const char* SYS_EXISTS = "файл уже существует";
inline constexpr const char* SYS_LINK_LOOP = "слишком много символических ссылок";
inline constexpr const char* SYS_TOO_MANY_FILES = "открыто слишком много файлов";
inline constexpr const char* SYS_IO_ERROR = "ошибка ввода-вывода";
inline constexpr const char* SYS_NO_MEMORY = "не хватает памяти";
inline constexpr const char* SYS_BUSY = "файл занят";
inline constexpr const char* SYS_OTHER_DISK = "файл на другом диске";
inline constexpr const char* SYS_INVALID = "недопустимая операция";
inline constexpr const char* SYS_DEVICE = "ошибка устройства Vulkan";
inline constexpr const char* SYS_OTHER = "непредвиденная ошибка (подробности в stderr)";

// What the run's controls and figures mean, as tooltips.
inline constexpr const char* EPOCHS_HINT = "Сколько раз пройти весь текст датасета";
inline constexpr const char* LR_HINT =
    "Скорость обучения (learning rate): насколько сильно каждый шаг меняет веса. "
    "Больше — быстрее, но может сорваться; Ctrl+щелчок — ввести число";
inline constexpr const char* START_HINT =
    "Начать обучение на тексте редактора с этими эпохами и LR. Сеть продолжает учиться с того, что уже знает";
inline constexpr const char* EPOCH_COUNTER_HINT = "Эпоха: текущая / всего";
inline constexpr const char* ETA_HINT = "Сколько ещё осталось при нынешней скорости; после запуска — 00:00:00";
inline constexpr const char* TOKENS_HINT = "Позиция предсказываемого токена в тексте / токенов в тексте";
inline constexpr const char* CURRENT_LOSS_HINT =
    "Ошибка последнего шага: среднеквадратичная по всем выходам сети, поэтому мала даже в начале";
inline constexpr const char* EPOCH_LOSS_HINT =
    "Сумма ошибок всех шагов прошлой эпохи (не среднее); 0 в первую эпоху";
inline constexpr const char* SPEED_HINT = "t/s: шагов обучения (токенов) в секунду с начала запуска";

// The loss curves under the figures.
inline constexpr const char* STEP_LOSS_CURVE = "Loss по шагам";
inline constexpr const char* EPOCH_LOSS_CURVE = "Loss по эпохам";
inline constexpr const char* LOSS_LAST = "последний: %s";          // the last point's loss
inline constexpr const char* LOSS_HOVERED = "%s %lld: Loss %s";    // "шаг" or "эпоха", its number, the loss
inline constexpr const char* LOSS_AT_STEP = "шаг";
inline constexpr const char* LOSS_AT_EPOCH = "эпоха";
inline constexpr const char* LOSS_SCALE_HINT =
    "Средний Loss шагов: логарифмическая шкала, линии сетки — степени десяти. Слева — наибольшее и наименьшее "
    "значение на графике, справа — последнее. Наведите на график, чтобы увидеть точку.";

// The question before unsaved work is thrown away: the title, what is unsaved
// (the file's name), the question of each action and the three answers.
inline constexpr const char* UNSAVED_TITLE = "Несохранённые изменения";
inline constexpr const char* DATASET_UNSAVED = "Текст датасета изменён и не сохранён в «%s».";  // file
inline constexpr const char* MODEL_UNSAVED = "Модель обучена и не сохранена в «%s».";          // file
inline constexpr const char* MODEL_TRAINING_UNSAVED = "Идёт обучение; модель не сохранена в «%s».";  // file
inline constexpr const char* SAVE_BEFORE_CLOSE = "Сохранить перед выходом?";
inline constexpr const char* SAVE_BEFORE_LOAD = "Сохранить перед загрузкой файла?";
inline constexpr const char* SAVE_BEFORE_LOAD_MODEL = "Сохранить модель перед загрузкой другой?";
inline constexpr const char* SAVE_BEFORE_NEW_MODEL = "Сохранить модель перед созданием новой?";
inline constexpr const char* SAVE_WHEN_RUN_STOPS = "Обучение останавливается; модель будет сохранена, когда оно закончится.";
inline constexpr const char* ANSWER_SAVE = "Сохранить";
inline constexpr const char* ANSWER_DISCARD = "Не сохранять";
inline constexpr const char* ANSWER_CANCEL = "Отмена";

// The files the editor and the network hold, and the questions before a file
// the user did not name for it is written over or a model of another rule loaded.
inline constexpr const char* NO_DATASET_FILE = "новый датасет";  // the title's name for an editor of no file
inline constexpr const char* NO_MODEL_FILE = "новая модель";     // and for a network of no file
inline constexpr const char* REPLACE_TITLE = "Заменить файл?";
inline constexpr const char* OTHER_RULE_TITLE = "Модель прежней версии сети";
inline constexpr const char* ANSWER_REPLACE = "Заменить";
inline constexpr const char* ANSWER_LOAD = "Загрузить";
// file, what the editor lacks of it
inline constexpr const char* REPLACE_PARTLY_LOADED =
    "«%s» загружен в редактор не целиком: %s. Сохранение заменит весь файл текстом редактора, остальное пропадёт.";
inline constexpr const char* REPLACE_MODEL_WITH_TEXT = "«%s» — файл модели. Сохранение заменит его текстом датасета.";
inline constexpr const char* REPLACE_OTHER_DATASET =
    "Файл «%s» уже есть, и в редакторе не он. Сохранение заменит его текстом редактора.";  // file
inline constexpr const char* REPLACE_NOT_A_MODEL = "«%s» — не файл модели. Сохранение модели заменит его.";  // file
inline constexpr const char* REPLACE_OTHER_MODEL =
    "Файл модели «%s» уже есть, и сеть загружена не из него. Сохранение заменит его.";  // file
inline constexpr const char* OTHER_RULE_QUESTION =
    "Модель «%s» обучена прежней версией сети: в этой версии её параметры значат другое, и её нужно обучить "
    "заново. Загрузить всё равно?";  // file
inline constexpr const char* MODEL_OF_OTHER_RULE = "обучена прежней версией сети, обучите её заново";
inline constexpr const char* CALIBRATION_DROPPED =
    "запись уверенности в файле негодна и не загружена: до следующего обучения сеть не уверена ни в одном ответе";
// What the editor lacks of its file, joined by ", ".
inline constexpr const char* SHORTFALL_CUT = "в редакторе %zu из %llu байт";  // bytes in the editor, the file's
inline constexpr const char* SHORTFALL_ZERO_BYTE = "текст обрезан на нулевом байте (смещение %zu)";
inline constexpr const char* SHORTFALL_CONVERTED = "текст перекодирован в UTF-8 из %s";  // encoding
inline constexpr const char* SHORTFALL_REPLACED = "байт не в UTF-8: %zu, заменены на «�»";  // count
// The unsaved-work question when its "Сохранить" has nowhere to write.
inline constexpr const char* DATASET_UNSAVED_NO_FILE = "Текст датасета изменён и не сохранён ни в один файл.";
inline constexpr const char* MODEL_UNSAVED_NO_FILE = "Модель обучена и не сохранена ни в один файл.";
inline constexpr const char* IS_THE_FILE_LOADED = "«%s» — тот самый файл, что загружается.";  // file
inline constexpr const char* SAVE_ELSEWHERE = "«Сохранить» сюда не пишет; нажмите «Отмена», впишите другое имя и сохраните.";

// The last session, brought back at start: what came back, after the colon.
inline constexpr const char* SESSION_RESTORED = "Прошлый сеанс: ";
inline constexpr const char* SESSION_DATASET = "датасет «%s»";  // file
inline constexpr const char* SESSION_MODEL = "модель «%s»";     // file
inline constexpr const char* SESSION_NOTHING_FOUND = "Прошлый сеанс: файлов «%s» и «%s» нет";  // dataset, model

// Teaching the answer to an unsure reply, under the chat's message line.
inline constexpr const char* TEACH_ANSWER = "Ответ";
inline constexpr const char* TEACH = "Научить";
inline constexpr const char* TEACH_HINT = "Дописать диалог с этим ответом в датасет, обучить сеть и спросить снова";
inline constexpr const char* TEACH_WHILE_TRAINING = "Идёт обучение: дождитесь его конца";
inline constexpr const char* TEACHING = "Учу: «%s»; по окончании обучения спрошу снова";  // message
inline constexpr const char* TEACH_NO_ROOM = "Не научено: в датасете нет места";
// The chat before the network has learned or loaded anything.
inline constexpr const char* UNTRAINED_NETWORK = "Сеть ещё не обучена: начните с вкладки «Обучение»";

// The file choosers beside "Файл" and "Модель".
inline constexpr const char* CHOOSE_FILE = "Выбрать…";
inline constexpr const char* CHOOSER_TITLE = "Выбор файла";
inline constexpr const char* CHOOSER_UP = "Вверх";
inline constexpr const char* CHOOSER_OPEN = "Открыть";
inline constexpr const char* CHOOSER_FOLDER_UNREADABLE = "Папка не читается: %s";  // folder
inline constexpr const char* FIELD_POINTS_TO = "Путь: %s";  // the absolute path
// What a run learned of the editor's dialogues, and the offer to train on.
inline constexpr const char* LEARNED_DIALOGUES = "Выучено диалогов: %d из %d";   // learned, dialogues
inline constexpr const char* CHECKING_DIALOGUES = "Проверка диалогов: %d из %d";  // checked, dialogues
inline constexpr const char* DIALOGUES_NOT_CHECKED = "Диалоги не проверены: проверка остановлена";
inline constexpr const char* NOT_LEARNED_LINKS = "Не выучены (щелчок — к строке в редакторе):";
inline constexpr const char* NOT_LEARNED_LINE_PREFIX = "строка ";
inline constexpr const char* TRAIN_UNTIL_LEARNED = "Учить дальше, пока не выучит все (до %d эпох)";  // epochs
// The report describes a text the editor no longer holds: learned, dialogues.
inline constexpr const char* LEARNED_OF_EARLIER_TEXT = "Выучено диалогов: %d из %d (в прежнем тексте)";
inline constexpr const char* EARLIER_TEXT_HINT =
    "Текст в редакторе изменился или загрузка не удалась после проверки; ПУСК проверит новый текст";
// The learned count of "Учить дальше" after each of its epochs.
inline constexpr const char* LEARNED_COURSE = "Выучено по эпохам";
inline constexpr const char* LEARNED_COURSE_NOW = "эпоха %d: %d из %d";  // epoch, learned, dialogues

}  // namespace texts
