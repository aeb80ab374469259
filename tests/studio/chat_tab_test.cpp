#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/token/token.hpp"
#include "studio/chat_tab.hpp"
#include "studio/ui_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class ChatTab : public StudioTest {
protected:
    bool scrollRequestedBySend = false;

    void drawTab() { drawChatTab(tok, emb, *nn); }

    // Clicks into the input line, types the text and presses Enter; notes the
    // scroll request of the frame that sent.
    void send(const char* text) {
        ImVec2 inputLine;
        screen.frame([&] {
            drawTranscript();
            inputLine = nextFramedItemPoint();
        });
        const auto body = [&] { drawTab(); };
        screen.click(inputLine, body);
        if (*text) screen.type(text, body);
        screen.setEnter(true, body);
        scrollRequestedBySend = ui.scrollChat;
        screen.setEnter(false, body);
    }
};

// The reply of one "\n[USER]: message\n[AI]: reply\n" block at the start of the transcript.
std::string replyOfFirstBlock(const std::string& log, const std::string& message) {
    const std::string head = "\n[USER]: " + message + "\n[AI]: ";
    if (log.rfind(head, 0) != 0 || log.back() != '\n') return "<no block>";
    return log.substr(head.size(), log.size() - head.size() - 1);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST_F(ChatTab, MessageAndEnterAppendOneBlockAndEmptyTheInputLine) {
    send("привет");
    const std::string reply = replyOfFirstBlock(ui.chatLog, "привет");
    EXPECT_NE(reply, "<no block>") << ui.chatLog;
    EXPECT_EQ(countOf(ui.chatLog, "[USER]: "), 1u) << ui.chatLog;
    EXPECT_EQ(ui.inputBuf[0], '\0');
    EXPECT_TRUE(scrollRequestedBySend);
    EXPECT_FALSE(ui.scrollChat) << "the next frame's transcript scrolls to the end";
    // The speed counts reply bytes, so it is zero exactly when the reply is empty.
    EXPECT_EQ(reply.empty(), ui.genSpeed == 0.0) << "reply '" << reply << "', speed " << ui.genSpeed;
}

TEST_F(ChatTab, EnterOnAnEmptyLineStillSends) {
    send("");
    EXPECT_NE(replyOfFirstBlock(ui.chatLog, ""), "<no block>") << ui.chatLog;
}

TEST_F(ChatTab, ReplyDependsOnlyOnTheCurrentMessage) {
    send("как дела?");
    const std::string firstBlock = ui.chatLog;
    send("как дела?");
    EXPECT_EQ(ui.chatLog, firstBlock + firstBlock);
}

TEST_F(ChatTab, ShowsTheTranscriptAndTheSpeedOfTheLastReply) {
    EXPECT_NE(screen.drawnText([&] { drawTab(); }).find("Скорость генерации: 0.0 симв/сек"), std::string::npos);

    send("привет");
    ui.genSpeed = 12.34;  // the line shows whatever the last reply measured
    const std::string drawn = screen.drawnText([&] { drawTab(); });
    EXPECT_NE(drawn.find("[USER]: привет"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Скорость генерации: 12.3 симв/сек"), std::string::npos) << drawn;
}
