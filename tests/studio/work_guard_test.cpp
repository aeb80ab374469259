#include "studio_state.hpp"

#include "support/test_folder.hpp"
#include "studio/training/training_run.hpp"

#include "studio/shell/ui_state.hpp"
#include "studio/actions/work_guard.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class WorkGuard : public StudioTest {};

// The title names the files the editor and the network hold, not what the
// fields say, and marks the unsaved ones; a load that is not its file is one.
TEST_F(WorkGuard, TheTitleNamesTheFilesHeldAndMarksTheUnsavedOnes) {
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* editor;
        const char* saved;
        std::string editorFile, shortfall, modelFile;
        bool modelUnsaved;
        const char* title;
    } cases[] = {
        {"", "", "", "", "", false, "новый датасет · новая модель — TaVi Studio"},
        {"edited", "", "", "", "", false, "*новый датасет · новая модель — TaVi Studio"},
        {"same", "same", here + "/dataset.txt", "", here + "/model.bin", true, "dataset.txt · *model.bin — TaVi Studio"},
        {"", "was loaded", here + "/d.txt", "", "/elsewhere/m.bin", true, "*d.txt · */elsewhere/m.bin — TaVi Studio"},
        {"cut", "cut", here + "/big.txt", "в редакторе 3 из 9 байт", "", false, "*big.txt · новая модель — TaVi Studio"},
    };
    for (const auto& c : cases) {
        std::strcpy(ui.editorBuf, c.editor);
        std::strcpy(ui.fileBuf, "typed.txt");
        std::strcpy(ui.modelFileBuf, "typed.bin");
        ui.work.editorSavedText = c.saved;
        ui.work.editorFile = c.editorFile;
        ui.work.editorShortfall = c.shortfall;
        ui.work.modelFile = c.modelFile;
        ui.work.modelUnsaved = c.modelUnsaved;
        EXPECT_EQ(windowTitle(), c.title) << c.editor << " / " << c.saved;
    }
}

// An action that loses nothing is done at once; one that would lose unsaved
// work waits for the answer; a model action during a run is refused at once
// with its reason instead of asking first.
TEST_F(WorkGuard, AsksOnlyWhenTheActionWouldLoseUnsavedWork) {
    const struct {
        GuardedAction action;
        bool editorUnsaved, modelUnsaved, training;
        bool asks;
    } cases[] = {
        {GuardedAction::Close, false, false, false, false},
        {GuardedAction::Close, true, false, false, true},
        {GuardedAction::Close, false, true, true, true},
        {GuardedAction::LoadDataset, false, true, false, false},
        {GuardedAction::LoadDataset, true, false, false, true},
        {GuardedAction::LoadModel, true, false, false, false},
        {GuardedAction::LoadModel, false, true, false, true},
        {GuardedAction::NewModel, false, true, false, true},
        {GuardedAction::NewModel, false, true, true, false},
    };
    for (const auto& c : cases) {
        resetUi();
        std::strcpy(ui.editorBuf, c.editorUnsaved ? "edited" : "");
        ui.work.modelUnsaved = c.modelUnsaved;
        ui.isTraining = c.training;
        askBefore(c.action, tok, *model);
        EXPECT_EQ(ui.work.pendingGuard, c.asks ? c.action : GuardedAction::None) << static_cast<int>(c.action);
        const bool closed = c.action == GuardedAction::Close && !c.asks;
        EXPECT_EQ(ui.work.closeConfirmed, closed) << static_cast<int>(c.action);
        if (c.action == GuardedAction::NewModel && c.training) {
            EXPECT_NE(currentStatusLine().find("идёт обучение"), std::string::npos) << currentStatusLine();
        }
        ui.isTraining = false;
    }
}

// The question's keys, as its buttons: Escape is "Отмена" (nothing saved, the
// window stays), Return either one is "Сохранить" (the editor saved, then closed).
TEST_F(WorkGuard, EscapeCancelsTheQuestionAndReturnSaves) {
#if IMGUI_VERSION_NUM >= 18700
    constexpr ImGuiKey KEYPAD_ENTER = ImGuiKey_KeypadEnter;
#else
    constexpr ImGuiKey KEYPAD_ENTER = ImGuiKey_KeyPadEnter;
#endif
    const struct {
        const char* key;
        ImGuiKey code;
        bool saved;
    } cases[] = {{"Escape", ImGuiKey_Escape, false}, {"Return", ImGuiKey_Enter, true}, {"keypad Return", KEYPAD_ENTER, true}};
    TestFolder scratch("guard_keys");
    TrainingRun run;
    const auto body = [&] { drawUnsavedQuestion(tok, *model, run); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        resetUi();
        const std::filesystem::path file = scratch.path() / "dataset.txt";
        std::filesystem::remove(file);
        std::strcpy(ui.fileBuf, file.c_str());
        std::strcpy(ui.editorBuf, "[USER]a[AI]b[EOS]");
        requestClose(tok, *model);
        ASSERT_EQ(ui.work.pendingGuard, GuardedAction::Close);
        screen.frame(body);
        screen.frame(body);
        screen.pressKey(c.code, body);
        EXPECT_EQ(ui.work.pendingGuard, GuardedAction::None);
        EXPECT_EQ(ui.work.closeConfirmed, c.saved);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(editorUnsaved(), !c.saved);
    }
}

}  // namespace
