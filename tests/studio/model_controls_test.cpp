// The model file buttons of the training tab, clicked through the headless interface.
#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/files/model_file.hpp"
#include "studio/training/model_controls.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

enum class Button { Save, Load, New };
// What lies at the file's path before the click. Damaged and ReadOnly both start as a properly
// saved model.
enum class FileBefore { None, Saved, Damaged, ReadOnly };
// Which parameters the network must hold after the click: those from just before it, those written
// to the file, or those of a new network.
enum class Parameters { Unchanged, Saved, Initial };

class ModelControls : public StudioTest {
protected:
    // Declared before file, whose initializer reads the folder's path.
    const TestFolder folder{"model_controls"};
    fs::path file = folder.path() / "model.bin";

    void SetUp() override {
        StudioTest::SetUp();
        std::strcpy(ui.modelFileBuf, file.c_str());
    }

    // The buttons sit in one row under the field, in the order save, load, new.
    ImVec2 center(Button button) {
        ImVec2 start, last;
        screen.frame([&] {
            start = ImGui::GetCursorScreenPos();
            drawModelControls(tok, *model);
            last = ImGui::GetItemRectMin();
        });
        const ImGuiStyle& style = ImGui::GetStyle();
        auto width = [&](const char* label) { return ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x; };
        const float y = last.y + ImGui::GetFrameHeight() / 2.0f;
        const float saveWidth = width(texts::SAVE_MODEL);
        switch (button) {
            case Button::Save: return ImVec2(start.x + saveWidth / 2.0f, y);
            case Button::Load:
                return ImVec2(start.x + saveWidth + style.ItemSpacing.x + width(texts::LOAD_MODEL) / 2.0f, y);
            case Button::New: return ImVec2(last.x + width(texts::NEW_MODEL) / 2.0f, y);
        }
        return start;
    }
    void click(Button button) {
        const ImVec2 at = center(button);
        screen.click(at, [&] { drawModelControls(tok, *model); });
    }
    void trainOneStep() { nn->train(std::vector<double>(2048, 0.01), std::vector<double>(MAX_VOCAB, 0.0), 0.1); }
};

std::string named(const char* outcome, const std::string& detail) { return std::string(outcome) + ": " + detail; }

TEST_F(ModelControls, EachButtonDoesItsActionOrIsRefusedAndSaysSo) {
    const std::string f = file.string();
    const struct {
        const char* name;
        Button button;
        bool training;
        FileBefore before;
        std::string status;
        Parameters after;
        bool fileHoldsTheCurrentParameters;
    } cases[] = {
        {"save", Button::Save, false, FileBefore::None, named(texts::MODEL_SAVED, f), Parameters::Unchanged, true},
        {"save over a file", Button::Save, false, FileBefore::Saved, named(texts::MODEL_SAVED, f),
         Parameters::Unchanged, true},
        {"save over a read-only file", Button::Save, false, FileBefore::ReadOnly,
         named(texts::MODEL_NOT_SAVED, f + ": " + texts::TARGET_READ_ONLY), Parameters::Unchanged, false},
        {"load", Button::Load, false, FileBefore::Saved, named(texts::MODEL_LOADED, f), Parameters::Saved, true},
        {"load a missing file", Button::Load, false, FileBefore::None,
         named(texts::MODEL_NOT_LOADED, f + ": " + texts::MODEL_FILE_MISSING), Parameters::Unchanged, false},
        {"load a damaged file", Button::Load, false, FileBefore::Damaged,
         named(texts::MODEL_NOT_LOADED, f + ": " + texts::FILE_DAMAGED), Parameters::Unchanged, false},
        {"new model", Button::New, false, FileBefore::None, texts::MODEL_RESET, Parameters::Initial, false},
        {"save during a run", Button::Save, true, FileBefore::None,
         named(texts::MODEL_NOT_SAVED, texts::STOP_THE_RUN_FIRST), Parameters::Unchanged, false},
        {"load during a run", Button::Load, true, FileBefore::Saved,
         named(texts::MODEL_NOT_LOADED, texts::STOP_THE_RUN_FIRST), Parameters::Unchanged, false},
        {"new model during a run", Button::New, true, FileBefore::None,
         named(texts::MODEL_NOT_RESET, texts::STOP_THE_RUN_FIRST), Parameters::Unchanged, false},
    };
    std::srand(1);
    const std::vector<float> initialWeights = smallNetwork()->hostWeights();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (fs::exists(file)) fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(file);
        trainOneStep();
        const std::vector<float> saved = nn->hostWeights();
        if (c.before != FileBefore::None) {
            ASSERT_TRUE(saveModelFile(*model, f).ok());
        }
        if (c.before == FileBefore::Damaged) {
            std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
            damage.seekp(100);
            damage.put('\x55');
        }
        if (c.before == FileBefore::ReadOnly) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
        trainOneStep();
        const std::vector<float> before = nn->hostWeights();
        setStatusLine("");
        TrainStatus lastRun{};
        lastRun.currentEpoch = 3;
        lastRun.eta = 42.0;
        storeStatus(lastRun);
        ui.isTraining = c.training;

        click(c.button);

        ui.isTraining = false;
        EXPECT_EQ(currentStatusLine(), c.status);
        const std::vector<float>& expected =
            c.after == Parameters::Saved ? saved : c.after == Parameters::Initial ? initialWeights : before;
        EXPECT_EQ(nn->hostWeights(), expected);
        // Another model in the network: the last run's figures no longer describe it.
        EXPECT_EQ(currentStatus().currentEpoch, c.after == Parameters::Unchanged ? 3 : 0);
        EXPECT_EQ(fs::exists(file), c.before != FileBefore::None || c.fileHoldsTheCurrentParameters);
        if (c.fileHoldsTheCurrentParameters) {
            auto reader = smallNetwork();
            ModelRecord readerModel(*reader);
            ASSERT_TRUE(loadModelFile(readerModel, f).ok());
            EXPECT_EQ(reader->hostWeights(), nn->hostWeights());
        }
    }
}

}  // namespace
