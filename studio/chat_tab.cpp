#include "studio/chat_tab.hpp"

#include "studio/bordered_child.hpp"
#include "studio/reply_generation.hpp"
#include "studio/ui_state.hpp"

#include <imgui.h>

#include <string>

void drawChatTab(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    drawTranscript();
    drawMessageLine(tok, emb, nn);
    ImGui::Text("Скорость генерации: %.1f симв/сек", ui.genSpeed);
}

void drawTranscript() {
    beginBorderedChild("ChatLog", ImVec2(0.0f, -60.0f));
    ImGui::TextWrapped("%s", ui.chatLog.c_str());
    if (ui.scrollChat) {
        ImGui::SetScrollHereY(1.0f);
        ui.scrollChat = false;
    }
    ImGui::EndChild();
}

void drawMessageLine(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    if (ImGui::InputText("##In", ui.inputBuf, sizeof ui.inputBuf, ImGuiInputTextFlags_EnterReturnsTrue))
        sendMessage(tok, emb, nn);
}

void sendMessage(const Tokenizer& tok, const Embedder& emb, NeuralNetwork& nn) {
    const std::string message(ui.inputBuf);
    ui.chatLog += "\n[USER]: " + message;
    // During a training run each forward pass waits for the step in flight.
    const GeneratedReply reply = generateReply(message, tok, emb, nn);
    ui.genSpeed = reply.bytesPerSecond;
    ui.chatLog += "\n[AI]: " + reply.text + "\n";
    ui.inputBuf[0] = '\0';
    ui.scrollChat = true;
}
