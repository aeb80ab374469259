#include "studio/shell/status_line.hpp"
#include "studio/shell/status_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

// 3725.9 is one hour, two minutes and 5.9 seconds, and the fraction is cut, not rounded. Hours do
// not turn into days: 360000 / 3600 gives 100. NaN has to be caught before it becomes an integer,
// since that conversion is undefined.
TEST(FormatTime, ShowsHoursMinutesSecondsTruncatedAndClampedAtZero) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-5.0, "00:00:00"},   {0.0, "00:00:00"},      {59.99, "00:00:59"},
        {3725.9, "01:02:05"}, {86400.0, "24:00:00"},  {360000.0, "100:00:00"},
        {NAN, "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTime(c.seconds), c.text) << "seconds " << c.seconds;
}

// 999950 is below a million, so it stays in thousands, and 999.95 then rounds to "1000.0k" instead
// of becoming "1.0m". Counts below 1000 have no decimal. The larger rows need 64 bits.
TEST(FormatParamCount, PicksTheUnitBeforeRoundingToOneDecimal) {
    const struct {
        int64_t params;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.0k"},
        {999950, "1000.0k"},
        {1000000, "1.0m"},
        {10767630, "10.8m"},
        {2500000000, "2.5b"},
        {1500000000000, "1.5t"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatParamCount(c.params), c.text) << "params " << c.params;
}

// 262143 parameters take 1048572 bytes, just under a megabyte, so the unit remains KB although two
// decimals round it to 1024.00. One parameter more makes exactly 1.00 MB.
TEST(FormatMemorySize, CountsFourBytesPerParameterInBinaryUnits) {
    const struct {
        int64_t params;
        const char* text;
    } cases[] = {
        {0, "0.00 KB"},
        {262143, "1024.00 KB"},
        {262144, "1.00 MB"},
        {10767630, "41.08 MB"},
        {268435455, "1024.00 MB"},
        {268435456, "1.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMemorySize(c.params), c.text) << "params " << c.params;
}

// Minutes keep counting past 59: 4505 seconds are 75 * 60 + 5, shown as "75:05".
TEST(FormatDuration, ShowsMinutesAndSecondsWithoutReducingToHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{-5.0, "0:00"}, {0.0, "0:00"}, {59.99, "0:59"}, {61.0, "1:01"}, {4505.0, "75:05"}, {NAN, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << "seconds " << c.seconds;
}

// Diverged cannot be provoked through the clamped settings, so the run
// outcomes meet the status line here.
// A stopped run names its place in the units of the "Токенов" line above it.
TEST(RunEndStatus, SaysHowTheRunEndedAndWhereAStoppedOneWas) {
    TrainStatus last{};
    last.currentEpoch = 2;
    last.totalEpochs = 10;
    last.currentToken = 887;
    last.totalTokens = 1270;
    // The status of a run that has not finished a step: already in epoch 1, but at token 0 of
    // 1270.
    const TrainStatus none{1, 10, 0, 1270, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0f, 0};
    // Only the rows for a stopped run show epoch and token; the others get a status too, but their
    // text does not depend on its figures. The duration is cut to whole seconds, so 75.5 gives
    // 1:15 and 0.1 gives 0:00.
    const struct {
        RunOutcome outcome;
        TrainStatus last;
        const char* text;
    } cases[] = {
        {{RunEnd::Finished, 350, 75.5}, last, "Обучение завершено за 1:15"},
        {{RunEnd::Stopped, 2156, 3.0}, last, "Обучение остановлено через 0:03: эпоха 2 / 10, токен 887 / 1270"},
        {{RunEnd::Stopped, 0, 0.1}, none, "Обучение остановлено через 0:00: эпоха 1 / 10, токен 0 / 1270"},
        {{RunEnd::Diverged, 12, 1.0}, last, "Обучение сорвалось: Loss не число, сеть возвращена к началу запуска"},
        {{RunEnd::NothingToLearn, 0, 0.0}, none, "В тексте нет слов словаря: учить нечему"},
    };
    for (const auto& c : cases) EXPECT_EQ(runEndStatus(c.outcome, c.last), c.text);
}

// "Учить дальше": what it learned after how many epochs, and what it took back.
TEST(UntilLearnedStatus, SaysWhatWasLearnedAfterHowManyEpochsAndWhatWasUndone) {
    const auto result = [](RunEnd end, int32_t epochs, KeptBest kept) {
        RunResult r;
        r.kind = RunKind::UntilLearned;
        r.outcome = {end, 100, 75.0};
        r.epochsDone = epochs;
        r.kept = kept;
        return r;
    };
    const struct {
        const char* name;
        RunResult result;
        const char* status;
    } cases[] = {
        {"every epoch better", result(RunEnd::Finished, 21, {197, 21, 63, 21, 0, 0.01, 197}),
         "Учить дальше: выучено 63 из 197 диалогов после 21 эпохи за 1:15 (в начале было 21)"},
        {"two epochs undone, the last kept", result(RunEnd::Finished, 12, {200, 6, 64, 12, 2, 0.0025, 200}),
         "Учить дальше: выучено 64 из 200 диалогов после 12 эпох за 1:15 (в начале было 6); эпох, после которых "
         "выученных становилось меньше, отменено: 2, шаг снижен до 0.0025"},
        {"the last epochs undone", result(RunEnd::Finished, 11, {200, 6, 40, 9, 2, 0.0025, 200}),
         "Учить дальше: выучено 40 из 200 диалогов после 11 эпох за 1:15 (в начале было 6); эпох, после которых "
         "выученных становилось меньше, отменено: 2, шаг снижен до 0.0025; оставлены параметры эпохи 9"},
        {"stopped within an epoch", result(RunEnd::Stopped, 1, {60, 52, 55, 1, 0, 0.01, 60}),
         "Учить дальше остановлено после 1 эпохи за 1:15: выучено 55 из 60 диалогов (в начале было 52)"},
        {"nothing left to learn", result(RunEnd::Finished, 0, {60, 60, 60, 0, 0, 0.01, 60}),
         "Все 60 диалогов уже выучены: учить нечему"},
        {"all it can, one message with two replies", result(RunEnd::Finished, 5, {51, 1, 50, 5, 0, 0.01, 50}),
         "Учить дальше: выучено 50 из 51 диалогов после 5 эпох за 1:15 (в начале было 1); больше выучить нельзя: у "
         "сообщения с разными ответами выучивается один (предел 50 из 51)"},
    };
    for (const auto& c : cases) EXPECT_EQ(untilLearnedStatus(c.result), c.status) << c.name;
}


// A failed call is worded from its errno, VkResult or call alone: the English
// detail may say anything.
TEST(FailureReason, WordsAFailedCallFromItsFields) {
    const struct {
        Failure failure;
        const char* reason;
    } cases[] = {
        {{"open", ENOENT, 0, "nope/d.txt", "Permission denied"}, "нет такого файла или папки"},
        {{"open", EACCES, 0, "/home/x", ""}, "нет прав доступа"},
        {{"rename", EPERM, 0, "a", ""}, "нет прав доступа"},
        {{"write", ENOSPC, 0, "a", ""}, "на диске нет места"},
        {{"write", EDQUOT, 0, "a", ""}, "исчерпана квота на диске"},
        {{"open", EROFS, 0, "/ro/a", ""}, "диск только для чтения"},
        {{"fsync", EIO, 0, ".", "after the rename"}, "ошибка ввода-вывода"},
        {{"read", EXDEV, 0, "a", ""}, "файл на другом диске"},
        {{"read", ENOTSUP, 0, "a", ""}, "непредвиденная ошибка (подробности в stderr)"},
        {{"std::bad_alloc", 0, 0, "", ""}, "не хватает памяти"},
        {{"vkAllocateMemory", 0, -2, "", ""}, "не хватает памяти"},
        {{"vkQueueSubmit", 0, -4, "", "ErrorDeviceLost"}, "ошибка устройства Vulkan"},
        {{"", 0, 0, "model.bin", "No space left on device"}, "непредвиденная ошибка (подробности в stderr)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureReason(c.failure), c.reason) << c.failure.describe();
}

// A caught exception keeps what it knows as fields.
TEST(ExceptionFailure, KeepsTheErrnoOfASystemErrorAndTheMemoryOfABadAlloc) {
    EXPECT_EQ(exceptionFailure("load", std::bad_alloc()).error, ENOMEM);
    EXPECT_EQ(exceptionFailure("write", std::system_error(ENOSPC, std::generic_category())).error, ENOSPC);
    EXPECT_EQ(exceptionFailure("write", std::system_error(EIO, std::system_category())).error, EIO);
    const Failure other = exceptionFailure("train", std::runtime_error("No space left on device"), "x");
    EXPECT_EQ(other.error, 0) << "an exception's text is not read for an errno";
    EXPECT_EQ(other.describe(), "train x: No space left on device");
}

// A save says whether the file was written, durably or not, or why it was not.
TEST(SaveStatus, SaysWhatBecameOfTheFile) {
    const struct {
        AtomicWriteResult written;
        const char* status;
    } cases[] = {
        {{AtomicWriteStatus::Written, {}, "d.txt"}, "Сохранено 3 байт в d.txt"},
        {{AtomicWriteStatus::NotDurable, systemFailure("fsync", EIO, "."), "d.txt"},
         "Сохранено 3 байт в d.txt, но запись на диск не подтверждена: ошибка ввода-вывода"},
        {{AtomicWriteStatus::BadName, checkFailure("", "not a file name"), ""}, "Не сохранено: d.txt: нет имени файла"},
        {{AtomicWriteStatus::NotAFile, checkFailure("d.txt", "a folder"), ""},
         "Не сохранено: d.txt: это папка или не обычный файл"},
        {{AtomicWriteStatus::ReadOnly, systemFailure("access", EACCES, "d.txt"), ""},
         "Не сохранено: d.txt: файл только для чтения"},
        {{AtomicWriteStatus::HardLinked, checkFailure("d.txt", "2 hard links"), ""},
         "Не сохранено: d.txt: у файла есть другие имена (жёсткие ссылки), замена отделила бы его от них"},
        {{AtomicWriteStatus::DanglingLink, checkFailure("d.txt", "the link points to x/y"), ""},
         "Не сохранено: d.txt: ссылка ведёт в несуществующую папку"},
        {{AtomicWriteStatus::Failed, systemFailure("write", ENOSPC, "d.txt"), "d.txt"},
         "Не сохранено: d.txt: на диске нет места"},
        {{AtomicWriteStatus::Failed, systemFailure("open", ENOENT, "nope/.d.txt.tavi-1"), "nope/d.txt"},
         "Не сохранено: d.txt: нет такого файла или папки"},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases)
        EXPECT_EQ(saveStatus(c.written, 3, "d.txt"), c.status) << c.written.failure.describe();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << "the failed call goes to stderr: " << err;
}
