#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/token/token.hpp"
#include "studio/training_run.hpp"
#include "studio/training_tab.hpp"
#include "studio/ui_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t EDITOR_SIZE = sizeof ui.editorBuf;

class TrainingTab : public StudioTest {
protected:
    TrainingRun run;  // after nn: stops a run before the network goes
    fs::path dir = fs::path(testing::TempDir()) / ("training_tab_" + std::to_string(::getpid()));

    void SetUp() override {
        StudioTest::SetUp();
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void drawTab() { drawTrainingTab(tok, emb, *nn, run); }
    std::string drawn() {
        return screen.drawnText([&] { drawTab(); });
    }

    void clickLoad() {
        ImVec2 loadButton;
        screen.frame([&] {
            drawDatasetLoader();
            loadButton = lastItemCenter();
        });
        screen.click(loadButton, [&] { drawTab(); });
    }
};

std::string editorBytes() { return std::string(ui.editorBuf, EDITOR_SIZE); }
std::string padded(const std::string& text) { return text + std::string(EDITOR_SIZE - text.size(), '\0'); }
// The index of the first byte where the two differ; their size when they are equal.
size_t firstMismatch(const std::string& a, const std::string& b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

}  // namespace

TEST_F(TrainingTab, LoadFillsTheEditorWithABoundedCopyOfTheFile) {
    using namespace std::string_literals;
    const std::string previous(1000, 'x');
    const std::string big = std::string(EDITOR_SIZE - 2, 'a') + "я" + "tail";  // "я" is 2 bytes, cut in half
    const struct {
        const char* name;
        bool exists;
        std::string content;
        std::string editor;
    } cases[] = {
        {"a missing file changes nothing", false, "", previous},
        {"a short file replaces the text and zeros the rest", true, "[USER]Привет![AI]", "[USER]Привет![AI]"},
        {"a zero byte ends the copy", true, "ab\0cd"s, "ab"},
        {"an empty file empties the editor", true, "", ""},
        {"a file longer than the editor fills all but the last byte", true, big, big.substr(0, EDITOR_SIZE - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "dataset.txt";
        fs::remove(file);
        if (c.exists) std::ofstream(file, std::ios::binary) << c.content;
        std::strcpy(ui.fileBuf, file.c_str());
        std::strcpy(ui.editorBuf, previous.c_str());

        clickLoad();

        EXPECT_EQ(firstMismatch(editorBytes(), padded(c.editor)), EDITOR_SIZE) << "first byte that differs";
    }
}

TEST_F(TrainingTab, ZeroRecordShowsEmptyFigures) {
    const std::string text = drawn();
    for (const char* line : {"0%", "0 / 0", "ETA: 00:00:00", "Токенов: 0 / 0", "Текущий Loss: 0.000000",
                             "Loss эпохи: 0.000000", "Скорость обучения: 0.0 t/s", "Параметров: 0 (0.00 KB)"})
        EXPECT_NE(text.find(line), std::string::npos) << "missing '" << line << "' in:\n" << text;
}

TEST_F(TrainingTab, ShowsTheLatestRecordButNotTheRunningEpochLoss) {
    TrainStatus status{};
    status.currentEpoch = 3;
    status.totalEpochs = 10;
    status.currentToken = 41;
    status.totalTokens = 120;
    status.currentLoss = 0.0123456789;
    status.epochLoss = 7.777777;
    status.lastEpochLoss = 1.5;
    status.speed = 123.45;
    status.eta = 3725.9;
    status.percentage = 25.0f;
    status.totalParams = 10767630;
    storeStatus(status);

    const std::string text = drawn();
    for (const char* line : {"25%", "3 / 10", "ETA: 01:02:05", "Токенов: 41 / 120", "Текущий Loss: 0.012346",
                             "Loss эпохи: 1.500000", "Скорость обучения: 123.5 t/s", "Параметров: 10.8m (41.08 MB)"})
        EXPECT_NE(text.find(line), std::string::npos) << "missing '" << line << "' in:\n" << text;
    EXPECT_EQ(text.find("7.77"), std::string::npos) << text;
}

TEST_F(TrainingTab, RunOnAnEmptyEditorEndsAtOnceAndLeavesTheDisplay) {
    TrainStatus status{};
    status.currentEpoch = 2;
    status.totalParams = 999;
    storeStatus(status);
    const std::string before = drawn();

    ASSERT_TRUE(run.start(*nn, tok, emb));
    ASSERT_TRUE(waitUntil([] { return !ui.isTraining; }));
    EXPECT_EQ(drawn(), before);
}
