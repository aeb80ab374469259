#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/token/token.hpp"
#include "studio/shell/studio_panel.hpp"
#include "studio/shell/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

TEST(StudioPanel, DrawsBothTabsWithTheChatOpenAndTheEditorOverItsBuffer) {
    resetUi();
    HeadlessUi screen;
    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::unique_ptr<NeuralNetwork> nn = smallNetwork();
    ModelRecord model(*nn);
    TrainingRun run;
    std::strcpy(ui.editorBuf, "[USER]Привет![AI]Приветик![EOS]");

    const auto body = [&] { drawStudio(tok, emb, model, run); };
    screen.frame(body);  // the tab bar sizes its tabs in the first frame and shows them from the second
    const std::string text = screen.drawnText(body);
    for (const char* part : {"Чат", "Обучение", "Скорость генерации:", "Редактор датасета:",
                             "[USER]Привет![AI]Приветик![EOS]"})
        EXPECT_NE(text.find(part), std::string::npos) << "missing '" << part << "' in:\n" << text;
    EXPECT_EQ(text.find("Загрузить"), std::string::npos) << "only the open tab is drawn";
}

namespace {

// Where a tab of the studio's one tab bar was drawn in the last frame, by its place in the bar.
ImVec2 tabCenter(int index) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int n = 0; n < g.TabBars.GetMapSize(); ++n) {
        const ImGuiTabBar* bar = g.TabBars.TryGetMapData(n);
        if (!bar || bar->Tabs.Size <= index) continue;
        const ImGuiTabItem& tab = bar->Tabs[index];
        return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2.0f, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2.0f);
    }
    return ImVec2(-1.0f, -1.0f);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A child window of the last frame by the name it was begun with.
const ImGuiWindow* childWindow(const char* name) {
    const std::string part = std::string("/") + name + "_";
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (contains(window->Name, part.c_str())) return window;
    return nullptr;
}

}  // namespace

// At the smallest window the training tab is taller than its pane (here with
// the built-in font, smaller than the studio's, in a display as much lower). Scrolled to
// its end, the tab bar and the status line are where they were: the outcome
// of the last action is in view, and a click on "Чат" opens the chat instead
// of moving whatever control scrolled into its place.
TEST(StudioPanel, TheTabsAndTheStatusLineStayInViewWhileTheTabScrolls) {
    resetUi();
    HeadlessUi screen;
    screen.setDisplaySize(ImVec2(800.0f, 360.0f));
    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::unique_ptr<NeuralNetwork> nn = smallNetwork();
    ModelRecord model(*nn);
    TrainingRun run;
    const auto body = [&] { drawStudio(tok, emb, model, run); };
    setStatusLine("Файл не найден: нет.txt");
    screen.frame(body);
    screen.frame(body);
    const ImVec2 chatTab = tabCenter(0);
    screen.click(tabCenter(1), body);

    screen.frame(body);
    const ImGuiWindow* tab = childWindow("TrainingBody");
    const ImGuiWindow* status = childWindow("Status");
    ASSERT_TRUE(tab && status);
    ASSERT_GT(tab->ScrollMax.y, 0.0f) << "the tab fits its pane: nothing to scroll";
    const ImRect statusAtTop = status->Rect();
    EXPECT_GE(statusAtTop.Min.y, tab->Rect().Max.y) << "the status line is under the tab's pane";
    EXPECT_LE(statusAtTop.Max.y, 360.0f) << "the status line is in the window";

    screen.scroll(ImVec2(200.0f, 200.0f), -40, body);
    ASSERT_EQ(tab->Scroll.y, tab->ScrollMax.y) << "scrolled to the end";
    EXPECT_EQ(status->Rect().Min.y, statusAtTop.Min.y);
    EXPECT_EQ(status->Rect().Max.y, statusAtTop.Max.y);
    EXPECT_TRUE(contains(screen.drawnText(body), "Файл не найден: нет.txt"));
    EXPECT_EQ(tabCenter(0).x, chatTab.x);
    EXPECT_EQ(tabCenter(0).y, chatTab.y);

    const float lr = ui.lr;
    const int32_t epochs = ui.epochs;
    screen.click(chatTab, body);
    const std::string chat = screen.drawnText(body);
    EXPECT_TRUE(contains(chat, "Скорость генерации:")) << chat;
    EXPECT_TRUE(contains(chat, "Файл не найден: нет.txt")) << "the status line is under both tabs\n" << chat;
    EXPECT_EQ(ui.lr, lr);
    EXPECT_EQ(ui.epochs, epochs);
}
