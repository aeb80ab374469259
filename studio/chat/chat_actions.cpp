#include "studio/chat/chat_actions.hpp"

#include "app/dataset_dialogue.hpp"
#include "app/reply_generation.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstring>
#include <string>
#include <utility>

bool isBlankMessage(const char* text) { return text[std::strspn(text, " \t\r\n")] == '\0'; }

void sendMessage(const Tokenizer& tok, const Embedder& emb, ModelRecord& model) {
    answerMessage(ui.inputBuf, tok, emb, model);
    ui.inputBuf[0] = '\0';
}

void answerMessage(const std::string& message, const Tokenizer& tok, const Embedder& emb, ModelRecord& model) {
    // Holds the network for the whole reply: during a run it waits for the
    // step in flight, then no step runs until the reply is done.
    const GeneratedReply reply = generateReply(message, tok, emb, model);
    ui.genSpeed = reply.charactersPerSecond;
    ui.genConfidence = reply.confidence;
    ui.genConfident = reply.confident;
    ui.chatLog.push_back({message, reply.text, reply.confidence, !reply.confident, {}});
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

void markNetworkInChat(const std::string& modelFile) {
    // With no exchange yet there are no replies of two networks to tell apart.
    if (ui.chatLog.empty()) return;
    ChatEntry line;
    line.separator = modelFile.empty() ? texts::CHAT_NEW_NETWORK : formatted(texts::CHAT_NETWORK_FROM_FILE, modelFile.c_str());
    if (!ui.chatLog.empty() && !ui.chatLog.back().separator.empty()) {
        ui.chatLog.back() = std::move(line);
        // Changed in place: the layout measures the transcript anew.
        ui.chatLayout = {};
    } else {
        ui.chatLog.push_back(std::move(line));
    }
    ui.scrollChat = true;
}
