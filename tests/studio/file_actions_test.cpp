// The actions that write a file, against every kind of name typed into the two
// fields, and every kind of dataset file against load, edit and save: each
// does what was asked or asks first, and no byte changes of a file that was not
// named for that write.
#include "studio_state.hpp"

#include "Korvel/files/model_file.hpp"
#include "Korvel/vulkan/kernel_math.h"
#include "studio/actions/file_actions.hpp"
#include "studio/actions/file_questions.hpp"
#include "app/session_settings.hpp"
#include "studio/actions/work_guard.hpp"
#include "studio/shell/session.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/training/training_run.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string DIALOGUE = "[USER]Привет![AI]Приветик![EOS]\n";

class FileActions : public StudioTest {
protected:
    TrainingRun run;
    const TestFolder folder{"file_actions"};
    const fs::path& dir = folder.path();

    std::string at(const std::string& name) const { return (dir / name).string(); }
    void setField(char (&field)[256], const std::string& name) {
        std::memset(field, 0, sizeof field);
        std::strcpy(field, at(name).c_str());
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Every file of the folder and its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) all[entry.path().filename().string()] = fileBytes(entry.path());
        return all;
    }
    void appendToEditor(const char* text) { std::strcat(ui.editorBuf, text); }
    // Parameters other than the file's, as a run would leave them.
    void trainedSince() {
        std::vector<float> weights = nn->hostWeights();
        for (float& w : weights) w += 0.25f;
        nn->setParameters(weights, nn->hostBiases());
        ui.work.modelUnsaved = true;
    }
};

enum class Action { SaveDataset, SaveModel, GuardLoadDataset, GuardLoadModel, GuardNewModel, GuardClose };

const char* nameOf(Action action) {
    switch (action) {
    case Action::SaveDataset: return "Сохранить";
    case Action::SaveModel: return "Сохранить модель";
    case Action::GuardLoadDataset: return "Загрузить, then Сохранить";
    case Action::GuardLoadModel: return "Загрузить модель, then Сохранить";
    case Action::GuardNewModel: return "Новая модель, then Сохранить";
    case Action::GuardClose: return "close, then Сохранить";
    }
    return "";
}

// The editor holds dataset.txt, edited; the network model.bin, trained since.
// Then the name goes into the field the action reads, and the action is taken
// with "Сохранить" answered to any question about unsaved work.
TEST_F(FileActions, AWriteLandsOnlyOnTheFileItsActionNamesOrAsksFirst) {
    enum class Asks { Nothing, Replace, NoSaveOffered };
    const struct {
        Action action;
        const char* typed;  // into "Файл" for the dataset's actions, "Модель" for the model's
        Asks asks;
        std::set<std::string> changed;
    } cases[] = {
        {Action::SaveDataset, "dataset.txt", Asks::Nothing, {"dataset.txt"}},
        {Action::SaveDataset, "new.txt", Asks::Nothing, {"new.txt"}},
        {Action::SaveDataset, "other.txt", Asks::Replace, {}},
        {Action::SaveDataset, "model.bin", Asks::Replace, {}},
        {Action::SaveDataset, "folder", Asks::Nothing, {}},
        {Action::SaveModel, "model.bin", Asks::Nothing, {"model.bin"}},
        {Action::SaveModel, "new.bin", Asks::Nothing, {"new.bin"}},
        {Action::SaveModel, "other.bin", Asks::Replace, {}},
        {Action::SaveModel, "dataset.txt", Asks::Replace, {}},
        {Action::SaveModel, "folder", Asks::Nothing, {}},
        // The guard saves the work to the files it came from, then loads the named one.
        {Action::GuardLoadDataset, "other.txt", Asks::Nothing, {"dataset.txt"}},
        {Action::GuardLoadDataset, "model.bin", Asks::Nothing, {"dataset.txt"}},
        {Action::GuardLoadDataset, "dataset.txt", Asks::NoSaveOffered, {}},
        {Action::GuardLoadDataset, "missing.txt", Asks::Nothing, {"dataset.txt"}},
        {Action::GuardLoadModel, "other.bin", Asks::Nothing, {"model.bin"}},
        {Action::GuardLoadModel, "dataset.txt", Asks::Nothing, {"model.bin"}},
        {Action::GuardLoadModel, "model.bin", Asks::NoSaveOffered, {}},
        {Action::GuardLoadModel, "folder", Asks::Nothing, {"model.bin"}},
        {Action::GuardNewModel, "other.bin", Asks::Nothing, {"model.bin"}},
        {Action::GuardNewModel, "dataset.txt", Asks::Nothing, {"model.bin"}},
        {Action::GuardClose, "other.txt", Asks::Nothing, {"dataset.txt", "model.bin"}},
        {Action::GuardClose, "model.bin", Asks::Nothing, {"dataset.txt", "model.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.action)) + " with " + c.typed);
        resetUi();
        fs::remove_all(dir);
        fs::create_directories(dir / "folder");
        write("dataset.txt", DIALOGUE);
        write("other.txt", DIALOGUE + DIALOGUE);
        nn->resetParameters();
        ASSERT_TRUE(saveModelFile(*model, at("other.bin")).ok());
        ASSERT_TRUE(saveModelFile(*model, at("model.bin")).ok());
        setField(ui.fileBuf, "dataset.txt");
        ASSERT_TRUE(loadDataset(tok));
        setField(ui.modelFileBuf, "model.bin");
        ASSERT_TRUE(loadModel(*model));
        appendToEditor("[USER]edited[AI]yes[EOS]\n");
        trainedSince();
        const std::map<std::string, std::string> before = files();

        const bool datasetAction = c.action == Action::SaveDataset || c.action == Action::GuardLoadDataset;
        setField(datasetAction ? ui.fileBuf : ui.modelFileBuf, c.typed);
        switch (c.action) {
        case Action::SaveDataset: saveDataset(); break;
        case Action::SaveModel: saveModel(*model); break;
        case Action::GuardLoadDataset: askBefore(GuardedAction::LoadDataset, tok, *model); break;
        case Action::GuardLoadModel: askBefore(GuardedAction::LoadModel, tok, *model); break;
        case Action::GuardNewModel: askBefore(GuardedAction::NewModel, tok, *model); break;
        case Action::GuardClose: askBefore(GuardedAction::Close, tok, *model); break;
        }
        const bool guard = c.action != Action::SaveDataset && c.action != Action::SaveModel;
        if (guard) {
            ASSERT_NE(ui.work.pendingGuard, GuardedAction::None);
            answerUnsavedQuestion(UnsavedAnswer::Save, tok, *model, run);
            EXPECT_EQ(ui.work.pendingGuard != GuardedAction::None, c.asks == Asks::NoSaveOffered)
                << "the question is still open only when its save has nowhere to write";
        }
        EXPECT_EQ(ui.work.fileQuestion != FileQuestion::None, c.asks == Asks::Replace) << ui.work.fileQuestionText;

        const std::map<std::string, std::string> after = files();
        for (const auto& [name, bytes] : before) {
            const bool same = after.contains(name) && after.at(name) == bytes;
            EXPECT_EQ(same, !c.changed.contains(name)) << name << (same ? " was not written" : " changed");
        }
        for (const std::string& name : c.changed) {
            if (!before.contains(name)) {
                EXPECT_TRUE(after.contains(name)) << name << " was not made";
            }
        }
        EXPECT_EQ(after.size(), before.size() + (c.changed.contains("new.txt") || c.changed.contains("new.bin")));

        // "Заменить" then writes the file asked about, and only it.
        if (c.asks == Asks::Replace) {
            answerFileQuestion(true, *model);
            EXPECT_TRUE(fileBytes(dir / c.typed) != before.at(c.typed)) << c.typed << " was not replaced";
        }
    }
}

// Each kind of file loaded, edited and saved back under its own name: a whole
// load is written at once, a load that is not the file asks first (and the
// title marks it), a refused one leaves the editor on the file it held.
TEST_F(FileActions, ASaveOverAFileLoadedOnlyInPartAsksFirst) {
    enum class Load { Whole, Partial, Refused };
    const std::string big = std::string(sizeof ui.editorBuf + 100, 'a');
    const struct {
        const char* name;
        std::string bytes;
        Load load;
    } cases[] = {
        {"UTF-8", DIALOGUE, Load::Whole},
        {"an empty file", "", Load::Whole},
        {"longer than the editor", big, Load::Partial},
        {"a zero byte past the first bytes", std::string(9000, 'a') + "\0rest"s, Load::Partial},
        {"UTF-16 with its mark", "\xFF\xFE" "a\0b\0"s, Load::Partial},
        {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2!", Load::Partial},
        {"UTF-8 with a stray byte", "Привет\xFF", Load::Partial},
        {"a model file", "KORVELNN\3\0\0\0"s, Load::Refused},
        {"an executable", "\x7F" "ELF\2\1\1\0"s, Load::Refused},
        {"a zero byte early", "ab\0cd"s, Load::Refused},
        {"UTF-16 without its mark", "a\0b\0c\0"s, Load::Refused},
        {"Latin-1", "Caf\xE9", Load::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetUi();
        write("held.txt", DIALOGUE);
        setField(ui.fileBuf, "held.txt");
        ASSERT_TRUE(loadDataset(tok));
        write("kind.txt", c.bytes);
        setField(ui.fileBuf, "kind.txt");
        EXPECT_EQ(loadDataset(tok), c.load != Load::Refused);
        EXPECT_EQ(windowTitle().starts_with("*"), c.load == Load::Partial) << windowTitle();
        if (c.load == Load::Refused) {
            EXPECT_STREQ(ui.editorBuf, DIALOGUE.c_str());
        }
        appendToEditor("x");

        saveDataset();

        EXPECT_EQ(ui.work.fileQuestion == FileQuestion::ReplaceDataset, c.load != Load::Whole)
            << ui.work.fileQuestionText;
        EXPECT_EQ(fileBytes(dir / "kind.txt") == c.bytes, c.load != Load::Whole);
        EXPECT_EQ(fileBytes(dir / "held.txt"), DIALOGUE) << "the file the editor held before";
        answerFileQuestion(false, *model);
        EXPECT_EQ(fileBytes(dir / "kind.txt") == c.bytes, c.load != Load::Whole) << "after Отмена";
    }
}

// A model of another learning rule changes nothing until the user says so,
// and then comes without its calibration, with the status line saying it must
// be trained again.
TEST_F(FileActions, AModelOfAnotherLearningRuleLoadsOnlyOnTheUsersWord) {
    trainedSince();
    model->setCalibration(ReplyCalibration{0.5f, 0.6f, 0.1f, 3, 2}, nn->parameterVersion());
    ASSERT_TRUE(saveModelFile(*model, at("old.bin")).ok());
    std::string bytes = fileBytes(dir / "old.bin");
    const uint32_t otherRule = kernel::LEARNING_RULE + 1;
    std::memcpy(&bytes[12], &otherRule, 4);
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    std::memcpy(&bytes[bytes.size() - 4], &crc, 4);
    write("old.bin", bytes);
    const std::vector<float> inFile = nn->hostWeights();

    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "Загрузить" : "Отмена");
        resetUi();
        nn->resetParameters();
        const std::vector<float> initial = nn->hostWeights();
        setField(ui.modelFileBuf, "old.bin");
        EXPECT_FALSE(loadModel(*model));
        ASSERT_EQ(ui.work.fileQuestion, FileQuestion::LoadOtherRule);
        EXPECT_NE(ui.work.fileQuestionText.find("обучена прежней версией сети"), std::string::npos)
            << ui.work.fileQuestionText;
        EXPECT_EQ(nn->hostWeights(), initial) << "the question changed the network";

        answerFileQuestion(confirmed, *model);

        EXPECT_EQ(ui.work.fileQuestion, FileQuestion::None);
        EXPECT_EQ(nn->hostWeights(), confirmed ? inFile : initial);
        EXPECT_FALSE(model->calibration().has_value());
        EXPECT_EQ(ui.work.modelFile, confirmed ? at("old.bin") : "");
        if (confirmed) {
            EXPECT_EQ(currentStatusLine(),
                      "Модель загружена: " + at("old.bin") + ": обучена прежней версией сети, обучите её заново");
        }
    }
}

}  // namespace

namespace {

// What the next start finds: both names as absolute paths, whatever bytes they
// hold, and the compute path only when it was chosen by hand (a measured
// default is measured again).
TEST_F(FileActions, TheSessionKeepsTheFieldsAndOnlyAComputePathChosenByHand) {
    const ScopedEnvironment config("XDG_CONFIG_HOME", at("config").c_str());
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "chosen by hand" : "measured");
        resetUi();
        setField(ui.fileBuf, "line\nbreak.txt\r");
        setField(ui.modelFileBuf, "back\\slash.bin");
        ui.deviceMenu.chosenByHand = byHand;
        keepSession(*nn, WindowRect{10, 20, 1400, 800});
        const SettingsLoad load = readSettingsFile(settingsFilePath());
        ASSERT_EQ(load.result, SettingsRead::Read) << load.problem.describe();
        EXPECT_EQ(load.settings.datasetFile, at("line\nbreak.txt\r"));
        EXPECT_EQ(load.settings.modelFile, at("back\\slash.bin"));
        EXPECT_EQ(load.settings.computePath.has_value(), byHand);
    }
}

}  // namespace
