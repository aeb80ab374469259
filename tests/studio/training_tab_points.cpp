#include "training_tab_points.hpp"

#include "studio/training/training_tab.hpp"

// Only the last item of a part can be asked for its rectangle, so the others
// are found from the rows above and beside it: a row is one frame high plus
// the item spacing.
TrainingTabPoints measureTrainingTab(HeadlessUi& screen, const Tokenizer& tok, const Embedder& emb,
                                     ModelRecord& model, TrainingRun& run) {
    TrainingTabPoints points{};
    screen.frame([&] {
        const float rowStartX = ImGui::GetCursorScreenPos().x;
        const float rowHeight = ImGui::GetFrameHeightWithSpacing();
        drawDatasetLoader(tok, model);
        points.saveButton = lastItemCenter();
        points.loadButton = ImVec2(rowStartX + 10.0f, points.saveButton.y);
        points.epochsSlider = nextFramedItemPoint();
        points.lrSlider = ImVec2(points.epochsSlider.x, points.epochsSlider.y + rowHeight);
        points.lrLeftEnd = ImVec2(rowStartX + 1.0f, points.lrSlider.y);
        drawRunControls(tok, emb, model, run);
        points.stopButton = lastItemCenter();
        // "ПУСК" is 40 pixels high, right above the stop button.
        const float startBottom = ImGui::GetItemRectMin().y - ImGui::GetStyle().ItemSpacing.y;
        points.startButton = ImVec2(points.stopButton.x, startBottom - 20.0f);
    });
    return points;
}
