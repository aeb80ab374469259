#include "studio/training/learned_report.hpp"

#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void drawNotLearned(const std::vector<NotLearned>& missed) {
    if (missed.empty()) return;
    ImGui::TextUnformatted(texts::NOT_LEARNED_LINKS);
    for (const NotLearned& n : missed) {
        const std::string label = std::string(texts::NOT_LEARNED_LINE_PREFIX) + std::to_string(n.line) + ": " +
                                  n.message + "##notLearned" + std::to_string(n.line);
        if (ImGui::Selectable(label.c_str(), false)) requestEditorLine(n.line);
    }
}

void drawTrainOn(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    ImGui::BeginDisabled(ui.isTraining);
    char label[128];
    std::snprintf(label, sizeof label, texts::TRAIN_UNTIL_LEARNED, UNTIL_LEARNED_EPOCHS);
    if (ImGui::Button(label)) run.startUntilLearned(model, tok, emb, UNTIL_LEARNED_EPOCHS);
    ImGui::EndDisabled();
}

// "Учить дальше": the learned count after each of its epochs, epoch 0 its start.
void drawLearnedCourse(const RunSnapshot& run, int dialogues) {
    if (run.kind != RunKind::UntilLearned || run.course.empty()) return;
    std::vector<float> counts;
    for (const EpochLearned& e : run.course) counts.push_back(static_cast<float>(e.learned));
    const EpochLearned& last = run.course.back();
    char overlay[96];
    std::snprintf(overlay, sizeof overlay, texts::LEARNED_COURSE_NOW, last.epoch, last.learned, dialogues);
    // From just under the lowest count, so that a few dialogues more or less show.
    const float lowest = *std::min_element(counts.begin(), counts.end());
    const float highest = static_cast<float>(std::max(dialogues, 1));
    ImGui::TextUnformatted(texts::LEARNED_COURSE);
    ImGui::PlotLines("##learnedCourse", counts.data(), static_cast<int>(counts.size()), 0, overlay,
                     std::min(lowest, highest - 1.0f), highest, ImVec2(ImGui::GetContentRegionAvail().x, 50.0f));
}

// Byte offsets of the start and the end of a line of a text, the end without its line break.
std::pair<int, int> lineBytes(const char* text, int length, size_t line) {
    int begin = 0;
    for (size_t l = 1; l < line && begin < length; ++l) {
        const char* breakAt = static_cast<const char*>(std::memchr(text + begin, '\n', length - begin));
        begin = breakAt ? static_cast<int>(breakAt - text) + 1 : length;
    }
    const char* breakAt = static_cast<const char*>(std::memchr(text + begin, '\n', length - begin));
    return {begin, breakAt ? static_cast<int>(breakAt - text) : length};
}

}  // namespace

LearnedReport currentLearnedReport() { return ui.learned.report; }

void clearLearnedReport() {
    ui.learned.report = LearnedReport{};
    ui.learned.checkRequested = false;
}

void markLearnedReportEarlier() { ui.learned.loadFailedSince = true; }

bool learnedReportIsEarlier() {
    return ui.learned.loadFailedSince || ui.learned.reportText != std::string_view(ui.editorBuf);
}

void requestLearnedCheck() { ui.learned.checkRequested = true; }

void drawLearnedReport(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun& run) {
    if (ui.learned.checkRequested && !ui.isTraining) {
        ui.learned.checkRequested = false;
        run.startCheck(model, tok, emb);
    }
    const LearnedReport& shown = ui.learned.report;
    drawLearnedCourse(ui.run.shown, shown.dialogues);
    switch (shown.state) {
        case LearnedReport::State::None: return;
        case LearnedReport::State::Checking:
            ImGui::Text(texts::CHECKING_DIALOGUES, shown.checked, shown.dialogues);
            return;
        case LearnedReport::State::NotChecked: ImGui::TextUnformatted(texts::DIALOGUES_NOT_CHECKED); return;
        case LearnedReport::State::Done: break;
    }
    // Its links and the offer to train on would act on another text than the one counted.
    if (learnedReportIsEarlier()) {
        ImGui::Text(texts::LEARNED_OF_EARLIER_TEXT, shown.learned, shown.dialogues);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", texts::EARLIER_TEXT_HINT);
        return;
    }
    ImGui::Text(texts::LEARNED_DIALOGUES, shown.learned, shown.dialogues);
    drawNotLearned(shown.firstNotLearned);
    if (shown.learned < shown.dialogues) drawTrainOn(tok, emb, model, run);
}

void requestEditorLine(size_t line) {
    ui.learned.editorLine = line;
    ui.learned.editorFocusPending = true;
}

bool takeEditorFocus() {
    const bool pending = ui.learned.editorFocusPending;
    ui.learned.editorFocusPending = false;
    return pending;
}

int applyEditorLine(ImGuiInputTextCallbackData* data) {
    if (ui.learned.editorLine == 0) return 0;
    const auto [begin, end] = lineBytes(data->Buf, data->BufTextLen, ui.learned.editorLine);
    ui.learned.editorLine = 0;
    // The cursor at the line's end, so that following it scrolls the whole line into view.
    data->SelectionStart = begin;
    data->SelectionEnd = end;
    data->CursorPos = end;
    return 0;
}
