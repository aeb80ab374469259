#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/token/token.hpp"
#include "studio/shell/studio_panel.hpp"
#include "studio/shell/ui_state.hpp"

#include <gtest/gtest.h>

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
