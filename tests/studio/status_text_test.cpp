#include "studio/status_line.hpp"
#include "studio/status_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

TEST(FormatDuration, ShowsMinutesAndSecondsWithoutReducingToHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{-5.0, "0:00"}, {0.0, "0:00"}, {59.99, "0:59"}, {61.0, "1:01"}, {4505.0, "75:05"}, {NAN, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << "seconds " << c.seconds;
}

// Diverged cannot be provoked through the clamped settings, so the run
// outcomes meet the status line here.
TEST(RunEndStatus, SaysHowTheRunEndedAndWhereAStoppedOneWas) {
    const struct {
        RunOutcome outcome;
        const char* text;
    } cases[] = {
        {{RunEnd::Finished, 350, 75.5}, "Обучение завершено за 1:15"},
        {{RunEnd::Stopped, 36, 3.0}, "Обучение остановлено через 0:03: эпоха 2 / 10, шаг 36 из 350"},
        {{RunEnd::Stopped, 0, 0.1}, "Обучение остановлено через 0:00: эпоха 1 / 10, шаг 0 из 350"},
        {{RunEnd::Diverged, 12, 1.0}, "Обучение сорвалось: Loss не число, сеть возвращена к началу запуска"},
        {{RunEnd::NothingToLearn, 0, 0.0}, "В тексте нет слов словаря: учить нечему"},
    };
    for (const auto& c : cases) EXPECT_EQ(runEndStatus(c.outcome, 10, 35), c.text);
}

// A save says whether the file was written, durably or not, or why it was not.
TEST(SaveStatus, SaysWhatBecameOfTheFile) {
    const struct {
        AtomicWriteResult written;
        const char* status;
    } cases[] = {
        {{AtomicWriteStatus::Written, "", "d.txt"}, "Сохранено 3 байт в d.txt"},
        {{AtomicWriteStatus::NotDurable, "fsync(.) failed: EIO after the rename", "d.txt"},
         "Сохранено 3 байт в d.txt: может не сохраниться при отключении питания"},
        {{AtomicWriteStatus::BadName, "\"\": not a file name", ""}, "Не сохранено: d.txt: нет имени файла"},
        {{AtomicWriteStatus::NotAFile, "d.txt: a folder", ""}, "Не сохранено: d.txt: это папка или не обычный файл"},
        {{AtomicWriteStatus::ReadOnly, "d.txt: read-only", ""}, "Не сохранено: d.txt: файл только для чтения"},
        {{AtomicWriteStatus::DanglingLink, "d.txt: the link points to x/y", ""},
         "Не сохранено: d.txt: ссылка ведёт в несуществующую папку"},
        {{AtomicWriteStatus::Failed, "write(d.txt) failed: No space left on device", "d.txt"},
         "Не сохранено: write(d.txt) failed: No space left on device"},
    };
    for (const auto& c : cases) EXPECT_EQ(saveStatus(c.written, 3, "d.txt"), c.status) << c.written.message;
}
