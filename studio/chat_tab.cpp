#include "studio/chat_tab.hpp"

#include "app/dataset_dialogue.hpp"
#include "app/reply_generation.hpp"
#include "studio/bordered_child.hpp"
#include "studio/teach_controls.hpp"
#include "studio/texts.hpp"
#include "studio/ui_state.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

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

// Shown once a reply exists; floored, so that a reply shown at the threshold's
// percentage is never one marked as unsure.
void drawConfidence() {
    if (ui.lastMessage.empty()) return;
    const int percent = static_cast<int>(std::floor(ui.genConfidence * 100.0));
    ImGui::SameLine();
    if (ui.genConfident) ImGui::Text(texts::CHAT_CONFIDENCE, percent);
    else ImGui::TextColored(UNSURE_REPLY_COLOUR, texts::CHAT_CONFIDENCE, percent);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", texts::CHAT_CONFIDENCE_HINT);
}

}  // namespace

void drawChatTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn, TrainingRun* run) {
    drawTranscript(run != nullptr);
    if (run) drawTeachControls(tok, emb, nn, *run);
    drawMessageLine(tok, emb, nn);
    drawSpeedLine();
    drawTranscriptButtons();
}

void drawTranscript(bool withTeachControls) {
    beginBorderedChild("ChatLog", ImVec2(0.0f, -60.0f - (withTeachControls ? chatNotesHeight() : 0.0f)));
    ImGui::TextWrapped("%s", ui.chatLog.c_str());
    if (ui.scrollChat) {
        ImGui::SetScrollHereY(1.0f);
        ui.scrollChat = false;
    }
    ImGui::EndChild();
}

void drawMessageLine(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    if (ImGui::InputText("##In", ui.inputBuf, sizeof ui.inputBuf, ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter ends the edit; without this the next typed text would go nowhere.
        ImGui::SetKeyboardFocusHere(-1);
        if (!isBlankMessage(ui.inputBuf)) sendMessage(tok, emb, nn);
    }
    ImGui::SameLine();
    drawAddToDatasetButton();
}

void drawSpeedLine() {
    ImGui::Text("Скорость генерации: %.1f симв/сек", ui.genSpeed);
    drawConfidence();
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
    if (ImGui::SmallButton(texts::CHAT_COPY)) ImGui::SetClipboardText(ui.chatLog.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(texts::CHAT_CLEAR)) ui.chatLog.clear();
}

bool isBlankMessage(const char* text) { return text[std::strspn(text, " \t\r\n")] == '\0'; }

void sendMessage(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    answerMessage(ui.inputBuf, tok, emb, nn);
    ui.inputBuf[0] = '\0';
}

void answerMessage(const std::string& message, const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    ui.chatLog += "\n[USER]: " + message;
    // Holds the network for the whole reply: during a run it waits for the
    // step in flight, then no step runs until the reply is done.
    const GeneratedReply reply = generateReply(message, tok, emb, nn);
    ui.genSpeed = reply.charactersPerSecond;
    ui.genConfidence = reply.confidence;
    ui.genConfident = reply.confident;
    ui.chatLog += "\n[AI]: " + reply.text;
    if (!reply.confident) ui.chatLog += std::string("\n") + texts::CHAT_UNSURE_NOTE;
    ui.chatLog += "\n";
    ui.lastMessage = message;
    ui.lastReply = reply.text;
    // A message whose dialogue the editor holds already is not added twice.
    const bool inDataset = findDialogue(ui.editorBuf, message) != std::string::npos;
    ui.lastMessageAppend = inDataset ? DatasetAppend::Added : DatasetAppend::NotTried;
    ui.scrollChat = true;
}

std::string dialogueLine(const std::string& message, const std::string& reply) {
    return "[USER]" + message + "[AI]" + reply + "[EOS]";
}

bool appendLineToEditor(char* editor, size_t capacity, const std::string& line) {
    const size_t length = std::strlen(editor);
    const bool needsBreak = length > 0 && editor[length - 1] != '\n';
    const size_t added = (needsBreak ? 1 : 0) + line.size();
    if (length + added + 1 > capacity) return false;
    char* end = editor + length;
    if (needsBreak) *end++ = '\n';
    std::memcpy(end, line.data(), line.size());
    end[line.size()] = '\0';
    return true;
}

void addLastMessageToDataset() {
    if (findDialogue(ui.editorBuf, ui.lastMessage) != std::string::npos) {
        ui.lastMessageAppend = DatasetAppend::Added;
        setStatusLine(texts::CHAT_ALREADY_IN_DATASET);
        return;
    }
    const bool confident = ui.genConfident;
    const std::string line = dialogueLine(ui.lastMessage, confident ? ui.lastReply : "");
    if (!appendLineToEditor(ui.editorBuf, sizeof ui.editorBuf, line)) {
        ui.lastMessageAppend = DatasetAppend::NoRoom;
        setStatusLine(texts::DIALOGUE_NO_ROOM);
        return;
    }
    ui.lastMessageAppend = DatasetAppend::Added;
    setStatusLine(confident ? texts::DIALOGUE_ADDED : texts::DIALOGUE_ADDED_WRITE_REPLY);
}
