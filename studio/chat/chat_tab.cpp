#include "studio/chat/chat_tab.hpp"

#include "app/reply_generation.hpp"

#include "studio/chat/chat_actions.hpp"
#include "studio/widgets/bordered_child.hpp"
#include "studio/widgets/wrapped_text.hpp"
#include "studio/chat/teach_controls.hpp"
#include "studio/shell/status_text.hpp"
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
    // The tooltip tells what the click did, where the pointer is; the status
    // line under the tabs says it too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    switch (ui.lastMessageAppend) {
        case DatasetAppend::NotTried: ImGui::SetTooltip("%s", texts::CHAT_TO_DATASET_HINT); break;
        case DatasetAppend::Added: ImGui::SetTooltip("%s", texts::CHAT_ALREADY_IN_DATASET); break;
        case DatasetAppend::NoRoom: ImGui::SetTooltip("%s", texts::DIALOGUE_NO_ROOM); break;
    }
}

// Floored, so that a reply shown at the threshold's percentage is never one marked as unsure.
int confidencePercent(double confidence) { return static_cast<int>(std::floor(confidence * 100.0)); }

// What drawChatEntry will take, before it is drawn.
float chatEntryHeight(const ChatEntry& entry, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const auto block = [&](const std::string& text) { return wrappedTextHeight(text, width) + spacing; };
    if (!entry.separator.empty()) return block(entry.separator) + spacing;
    float height = block("[USER]: " + entry.message) + spacing;  // the entry's Spacing at its end
    height += ImGui::GetTextLineHeight() + spacing;              // the confidence
    if (!entry.unsure) return height + block("[AI]: " + entry.reply);
    height += block(std::string("[AI]: ") + texts::CHAT_UNSURE_NOTE);
    return entry.reply.empty() ? height : height + block(entry.reply);
}

void drawWrappedInColour(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    drawWrappedText(text);
    ImGui::PopStyleColor();
}

// ---- The rows under the transcript ------------------------------------------

// The transcript keeps at least this many lines when the tab is short; the tab
// scrolls below that.
constexpr float MIN_TRANSCRIPT_LINES = 4.0f;

std::string speedText() { return formatted(texts::CHAT_SPEED, ui.genSpeed); }

// Empty before the first reply.
std::string confidenceText() {
    return ui.lastMessage.empty() ? std::string() : formatted(texts::CHAT_CONFIDENCE, confidencePercent(ui.genConfidence));
}

// Shown once a reply exists.
void drawConfidence(const ModelRecord& model) {
    const std::string confidence = confidenceText();
    if (confidence.empty()) return;
    ImGui::SameLine();
    if (ui.genConfident) ImGui::TextUnformatted(confidence.c_str());
    else ImGui::TextColored(UNSURE_REPLY_COLOUR, "%s", confidence.c_str());
    if (!ImGui::IsItemHovered()) return;
    const int sureFrom = sureFromPercent(model.calibration());
    if (sureFrom < 0) ImGui::SetTooltip("%s", texts::CHAT_CONFIDENCE_HINT_NEVER);
    else ImGui::SetTooltip(texts::CHAT_CONFIDENCE_HINT, sureFrom);
}

float transcriptButtonsWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::CalcTextSize(texts::CHAT_COPY).x + ImGui::CalcTextSize(texts::CHAT_CLEAR).x +
           4.0f * style.FramePadding.x + style.ItemSpacing.x;
}

// The speed line holds "В буфер" and "Очистить" at its right end when it has
// room for them beside the widest figures it may show, else they go on a line
// of their own under it: so the rows keep their places as the figures change.
bool buttonsBesideSpeed(float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string widest = formatted(texts::CHAT_SPEED, 999999.9) + formatted(texts::CHAT_CONFIDENCE, 100);
    const std::string shown = speedText() + confidenceText();
    const float figures = std::max(ImGui::CalcTextSize(widest.c_str()).x, ImGui::CalcTextSize(shown.c_str()).x);
    return figures + 2.0f * style.ItemSpacing.x + transcriptButtonsWidth() < width;
}

// The message line and the speed line (with the buttons' own line when they wrap).
float bottomRowsHeight(float width) {
    const float rows = ImGui::GetFrameHeightWithSpacing() + ImGui::GetTextLineHeightWithSpacing();
    return buttonsBesideSpeed(width) ? rows : rows + ImGui::GetTextLineHeightWithSpacing();
}

float buttonWidth(const char* label) { return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x; }

}  // namespace

float transcriptHeight(bool withTeachControls) {
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const float below = bottomRowsHeight(room.x) + (withTeachControls ? chatNotesHeight() : 0.0f);
    return std::max(room.y - below, MIN_TRANSCRIPT_LINES * ImGui::GetTextLineHeightWithSpacing());
}

void drawChatTab(const Tokenizer& tok, const Embedder& emb, ModelRecord& model, TrainingRun* run) {
    drawTranscript(transcriptHeight(run != nullptr));
    if (run) drawTeachControls(tok, emb, model, *run);
    drawMessageLine(tok, emb, model);
    drawSpeedLine(model);
}

void drawChatEntry(const ChatEntry& entry) {
    if (!entry.separator.empty()) {
        drawWrappedInColour(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), entry.separator);
        ImGui::Spacing();
        return;
    }
    drawWrappedText("[USER]: " + entry.message);
    if (!entry.unsure) {
        drawWrappedText("[AI]: " + entry.reply);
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
void drawTranscript(float height) {
    beginBorderedChild("ChatLog", ImVec2(0.0f, height));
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
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float buttons = buttonWidth(texts::CHAT_SEND) + buttonWidth(texts::CHAT_TO_DATASET) + 2.0f * spacing;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - buttons, 1.0f));
    // After a click on "Отправить" the line takes the keyboard focus back for the next message.
    if (ui.chatInputFocusWanted) ImGui::SetKeyboardFocusHere();
    ui.chatInputFocusWanted = false;
    const bool entered =
        ImGui::InputText("##In", ui.inputBuf, sizeof ui.inputBuf, ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter ends the edit; without this the next typed text would go nowhere.
    if (entered) ImGui::SetKeyboardFocusHere(-1);
    ImGui::SameLine();
    const bool blank = isBlankMessage(ui.inputBuf);
    ImGui::BeginDisabled(blank);
    const bool clicked = ImGui::Button(texts::CHAT_SEND);
    ImGui::EndDisabled();
    if (clicked) ui.chatInputFocusWanted = true;
    if ((entered || clicked) && !blank) sendMessage(tok, emb, model);
    ImGui::SameLine();
    drawAddToDatasetButton();
}

void drawSpeedLine(const ModelRecord& model) {
    ImGui::TextUnformatted(speedText().c_str());
    drawConfidence(model);
    drawTranscriptButtons(buttonsBesideSpeed(ImGui::GetContentRegionAvail().x));
}

// Small buttons keep the speed line one text line high. They sit at the
// line's right edge, keeping their place as the figures beside them change,
// or at the right of a line of their own when the figures leave no room.
void drawTranscriptButtons(bool besideSpeed) {
    const float width = transcriptButtonsWidth();
    // One pixel short of the edge: a row that reaches it exactly would make the pane scroll sideways.
    const float x = std::max(ImGui::GetWindowContentRegionMax().x - width - 1.0f, 0.0f);
    if (besideSpeed) ImGui::SameLine(x);
    else ImGui::SetCursorPosX(x);
    if (ImGui::SmallButton(texts::CHAT_COPY)) ImGui::SetClipboardText(transcriptText(ui.chatLog).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(texts::CHAT_CLEAR)) {
        ui.chatLog.clear();
        ui.chatLayout = {};
    }
}
