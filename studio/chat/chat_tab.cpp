#include "studio/chat/chat_tab.hpp"

#include "app/reply_generation.hpp"

#include "studio/chat/chat_actions.hpp"
#include "studio/widgets/bordered_child.hpp"
#include "studio/chat/teach_controls.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int SCROLL_SETTLE_FRAMES = 4;

void drawAddToDatasetButton() {
    ImGui::BeginDisabled(ui.lastMessage.empty() || ui.lastMessageAppend == DatasetAppend::Added);
    if (ImGui::Button(texts::CHAT_TO_DATASET)) addLastMessageToDataset();
    ImGui::EndDisabled();
    // The tooltip is where the chat tab tells what the click did; the status
    // line in the training tab says it too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    switch (ui.lastMessageAppend) {
        case DatasetAppend::NotTried: ImGui::SetTooltip("%s", texts::CHAT_TO_DATASET_HINT); break;
        case DatasetAppend::Added: ImGui::SetTooltip("%s", texts::CHAT_ALREADY_IN_DATASET); break;
        case DatasetAppend::NoRoom: ImGui::SetTooltip("%s", texts::DIALOGUE_NO_ROOM); break;
    }
}

// Floored, so that a reply shown at the threshold's percentage is never one marked as unsure.
int confidencePercent(double confidence) { return static_cast<int>(std::floor(confidence * 100.0)); }

// Shown once a reply exists.
void drawConfidence(const ModelRecord& model) {
    if (ui.lastMessage.empty()) return;
    const int percent = confidencePercent(ui.genConfidence);
    ImGui::SameLine();
    if (ui.genConfident) ImGui::Text(texts::CHAT_CONFIDENCE, percent);
    else ImGui::TextColored(UNSURE_REPLY_COLOUR, texts::CHAT_CONFIDENCE, percent);
    if (!ImGui::IsItemHovered()) return;
    const int sureFrom = sureFromPercent(model.calibration());
    if (sureFrom < 0) ImGui::SetTooltip("%s", texts::CHAT_CONFIDENCE_HINT_NEVER);
    else ImGui::SetTooltip(texts::CHAT_CONFIDENCE_HINT, sureFrom);
}

float wrappedHeight(const std::string& text, float width) {
    return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, width).y +
           ImGui::GetStyle().ItemSpacing.y;
}

// What drawChatEntry will take, before it is drawn.
float chatEntryHeight(const ChatEntry& entry, float width) {
    if (!entry.separator.empty()) return wrappedHeight(entry.separator, width) + ImGui::GetStyle().ItemSpacing.y;
    float height = wrappedHeight("[USER]: " + entry.message, width) + ImGui::GetStyle().ItemSpacing.y;
    height += ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;  // the confidence
    if (!entry.unsure) return height + wrappedHeight("[AI]: " + entry.reply, width);
    height += wrappedHeight(std::string("[AI]: ") + texts::CHAT_UNSURE_NOTE, width);
    return entry.reply.empty() ? height : height + wrappedHeight(entry.reply, width);
}

// Unformatted, so that no text is cut at the library's format buffer.
void drawWrapped(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
}

void drawWrappedInColour(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    drawWrapped(text);
    ImGui::PopStyleColor();
}

}  // namespace

void drawChatTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun* run) {
    drawTranscript(run != nullptr);
    if (run) drawTeachControls(tok, emb, model, *run);
    drawMessageLine(tok, emb, model);
    drawSpeedLine(model);
    drawTranscriptButtons();
}

void drawChatEntry(const ChatEntry& entry) {
    if (!entry.separator.empty()) {
        drawWrappedInColour(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), entry.separator);
        ImGui::Spacing();
        return;
    }
    drawWrapped("[USER]: " + entry.message);
    if (!entry.unsure) {
        drawWrapped("[AI]: " + entry.reply);
    } else {
        drawWrappedInColour(UNSURE_REPLY_COLOUR, std::string("[AI]: ") + texts::CHAT_UNSURE_NOTE);
        if (!entry.reply.empty()) drawWrappedInColour(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), entry.reply);
    }
    // The speed line has room only for the last reply's bare percentage; here it says what it is.
    ImGui::TextDisabled(texts::CHAT_ENTRY_CONFIDENCE, confidencePercent(entry.confidence));
    ImGui::Spacing();
}

// Only the entries in view are drawn, each from where the layout puts it; a
// dummy at the end gives the pane the whole transcript's height to scroll.
void drawTranscript(bool withTeachControls) {
    beginBorderedChild("ChatLog", ImVec2(0.0f, -60.0f - (withTeachControls ? chatNotesHeight() : 0.0f)));
    const float width = ImGui::GetContentRegionAvail().x;
    TranscriptLayout& layout = ui.chatLayout;
    layout.update(ui.chatLog, width, ImGui::GetFontSize(),
                  [width](const ChatEntry& entry) { return chatEntryHeight(entry, width); });
    const float startY = ImGui::GetCursorPosY();
    const float viewTop = ImGui::GetScrollY() - startY;
    const float viewBottom = viewTop + ImGui::GetWindowHeight();
    // A pane shown at its end stays there when an entry in view turns out taller than measured.
    const bool atEnd = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    bool corrected = false;
    for (size_t k = layout.firstReachingBelow(viewTop); k < layout.size() && layout.top(k) < viewBottom; ++k) {
        const float top = startY + layout.top(k);
        ImGui::SetCursorPosY(top);
        drawChatEntry(ui.chatLog[k]);
        corrected = layout.correct(k, ImGui::GetCursorPosY() - top) || corrected;
    }
    ImGui::SetCursorPosY(startY + layout.height());
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    // A scroll request lands a frame later, and the pane's height follows the
    // entries drawn then, so the end is kept for a few frames.
    static int framesAtEnd = 0;
    if (ui.scrollChat) framesAtEnd = SCROLL_SETTLE_FRAMES;
    if (framesAtEnd > 0 || (atEnd && corrected)) {
        ImGui::SetScrollHereY(1.0f);
        ui.scrollChat = false;
        framesAtEnd = std::max(framesAtEnd - 1, 0);
    }
    ImGui::EndChild();
}

void drawMessageLine(const Tokenizer& tok, const Embedder& emb, ModelRecord& model) {
    if (ImGui::InputText("##In", ui.inputBuf, sizeof ui.inputBuf, ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter ends the edit; without this the next typed text would go nowhere.
        ImGui::SetKeyboardFocusHere(-1);
        if (!isBlankMessage(ui.inputBuf)) sendMessage(tok, emb, model);
    }
    ImGui::SameLine();
    drawAddToDatasetButton();
}

void drawSpeedLine(const ModelRecord& model) {
    ImGui::Text("Скорость генерации: %.1f симв/сек", ui.genSpeed);
    drawConfidence(model);
}

// Small buttons keep the speed line one text line high, within the 60 pixels
// the transcript pane leaves below it. They sit at its right edge, keeping their
// place as the figures beside them change; on a line too narrow for both they
// cover the end of the figures rather than leave the pane.
void drawTranscriptButtons() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(texts::CHAT_COPY).x + ImGui::CalcTextSize(texts::CHAT_CLEAR).x +
                        4.0f * style.FramePadding.x + style.ItemSpacing.x;
    // One pixel short of the edge: a row that reaches it exactly would make the pane scroll sideways.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width - 1.0f);
    if (ImGui::SmallButton(texts::CHAT_COPY)) ImGui::SetClipboardText(transcriptText(ui.chatLog).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(texts::CHAT_CLEAR)) {
        ui.chatLog.clear();
        ui.chatLayout = {};
    }
}
