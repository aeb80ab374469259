#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "Korvel/token/token.hpp"
#include "app/reply_generation.hpp"
#include "studio/chat/chat_actions.hpp"
#include "studio/chat/chat_tab.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Where the tab's buttons are, taken in one frame drawn as the tab draws.
struct ChatButtons {
    ImVec2 send, toDataset, copy, clear;
};

// The center of the button `label` that stands one item spacing left of the last item.
ImVec2 buttonLeftOfLastItem(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return ImVec2(min.x - style.ItemSpacing.x - width / 2.0f, (min.y + max.y) / 2.0f);
}

class ChatTab : public StudioTest {
protected:
    bool scrollRequestedBySend = false;

    void drawTab() { drawChatTab(tok, emb, *model); }

    // Clicks into the input line, types the text and presses Enter; notes the
    // scroll request of the frame that sent.
    void send(const char* text) {
        ImVec2 inputLine;
        screen.frame([&] {
            drawTranscript(transcriptHeight(false));
            inputLine = nextFramedItemPoint();
        });
        screen.click(inputLine, [&] { drawTab(); });
        typeAndEnter(text);
    }

    // Into whichever field has the keyboard focus.
    void typeAndEnter(const char* text) {
        const auto body = [&] { drawTab(); };
        if (*text) screen.type(text, body);
        screen.setEnter(true, body);
        scrollRequestedBySend = ui.scrollChat;
        screen.setEnter(false, body);
    }

    ChatButtons buttons() {
        ChatButtons at;
        screen.frame([&] {
            drawTranscript(transcriptHeight(false));
            drawMessageLine(tok, emb, *model);
            at.toDataset = lastItemCenter();
            at.send = buttonLeftOfLastItem(texts::CHAT_SEND);
            drawSpeedLine(*model);
            at.clear = lastItemCenter();
            at.copy = buttonLeftOfLastItem(texts::CHAT_COPY);
        });
        return at;
    }

    void click(ImVec2 at) {
        screen.click(at, [&] { drawTab(); });
    }

    // How many vertices the last frame drew in that colour.
    static size_t verticesInColour(const ImVec4& colour) {
        const ImU32 wanted = ImGui::ColorConvertFloat4ToU32(colour);
        const ImDrawData* data = ImGui::GetDrawData();
        size_t count = 0;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) count += v.col == wanted ? 1 : 0;
        return count;
    }
    static bool drewInColour(const ImVec4& colour) { return verticesInColour(colour) > 0; }
};

// The reply of one "\n[USER]: message\n[AI]: reply\n" block at the start of the
// transcript, the note of an unsure reply included.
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

std::string transcript() { return transcriptText(ui.chatLog); }

std::string unsureNote() { return std::string("\n") + texts::CHAT_UNSURE_NOTE; }

}  // namespace

TEST_F(ChatTab, MessageAndEnterAppendOneBlockAndEmptyTheInputLine) {
    send("привет");
    const std::string reply = replyOfFirstBlock(transcript(), "привет");
    EXPECT_NE(reply, "<no block>") << transcript();
    EXPECT_EQ(countOf(transcript(), "[USER]: "), 1u) << transcript();
    EXPECT_EQ(ui.inputBuf[0], '\0');
    EXPECT_TRUE(scrollRequestedBySend);
    EXPECT_FALSE(ui.scrollChat) << "the next frame's transcript scrolls to the end";
    EXPECT_EQ(ui.lastMessage, "привет");
    // The speed counts reply bytes, so it is zero exactly when the reply is empty.
    EXPECT_EQ(ui.lastReply.empty(), ui.genSpeed == 0.0) << "reply '" << ui.lastReply << "', speed " << ui.genSpeed;
}

TEST_F(ChatTab, TheInputLineKeepsTheFocusForTheNextMessage) {
    send("привет");
    typeAndEnter("как дела?");  // no click in between
    EXPECT_EQ(countOf(transcript(), "[USER]: "), 2u) << transcript();
    EXPECT_NE(transcript().find("\n[USER]: как дела?\n"), std::string::npos) << transcript();
}

TEST_F(ChatTab, ABlankMessageIsNotSentAndTheLineKeepsTheFocus) {
    for (const char* blank : {"", " ", "   "}) {
        resetUi();
        send(blank);
        EXPECT_EQ(transcript(), "") << "'" << blank << "'";
        EXPECT_EQ(ui.lastMessage, "") << "'" << blank << "'";
        screen.type("да", [&] { drawTab(); });
        EXPECT_TRUE(std::string(ui.inputBuf).ends_with("да")) << "'" << blank << "': '" << ui.inputBuf << "'";
    }
}

TEST(BlankMessage, IsOnlySpacesTabsAndLineBreaks) {
    for (const char* blank : {"", " ", "\t", " \t\r\n "}) EXPECT_TRUE(isBlankMessage(blank)) << "'" << blank << "'";
    for (const char* text : {"a", " a", "да ", "\t.\t", "\xC2\xA0"}) EXPECT_FALSE(isBlankMessage(text)) << "'" << text << "'";
}

TEST_F(ChatTab, ReplyDependsOnlyOnTheCurrentMessage) {
    send("как дела?");
    const std::string firstBlock = transcript();
    send("как дела?");
    EXPECT_EQ(transcript(), firstBlock + firstBlock);
}

TEST_F(ChatTab, ShowsTheTranscriptAndTheSpeedOfTheLastReply) {
    const std::string before = screen.drawnText([&] { drawTab(); });
    EXPECT_NE(before.find("Скорость генерации: 0.0 симв/сек"), std::string::npos) << before;
    EXPECT_EQ(before.find("%"), std::string::npos) << "no confidence before the first reply: " << before;

    send("привет");
    ui.genSpeed = 12.34;  // the line shows whatever the last reply measured
    ui.genConfidence = 0.876;
    const std::string drawn = screen.drawnText([&] { drawTab(); });
    EXPECT_NE(drawn.find("[USER]: привет"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Скорость генерации: 12.3 симв/сек"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("· 87%"), std::string::npos) << drawn;
}

// A learned message gets its reply alone; one the network never saw gets the
// note after its reply and its confidence in the warning colour.
TEST_F(ChatTab, MarksAReplyTheNetworkIsNotSureOf) {
    adopt(networkThatLearnedTwoDialogues(tok, emb));
    const struct {
        const char* message;
        bool learned;
    } cases[] = {{"Привет!", true}, {"Приет!", false}};
    for (const auto& c : cases) {
        resetUi();
        send(c.message);
        const std::string reply = replyOfFirstBlock(transcript(), c.message);
        if (c.learned) {
            EXPECT_EQ(reply, "Приветик! Как дела?") << c.message;
        } else {
            EXPECT_TRUE(reply.ends_with(unsureNote())) << c.message << ": " << reply;
        }
        EXPECT_EQ(countOf(transcript(), texts::CHAT_UNSURE_NOTE), c.learned ? 0u : 1u) << transcript();
        screen.frame([&] { drawTab(); });
        EXPECT_EQ(drewInColour(UNSURE_REPLY_COLOUR), !c.learned) << c.message;
    }
}

// An unsure reply is kept as it was generated and shown dimmed under its note;
// a sure one is shown plainly. Each says how sure the network was.
TEST_F(ChatTab, AnUnsureReplyIsShownDimmedUnderItsNote) {
    const ImVec4 dimmed = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    size_t dimmedOfTheSureOne = 0;
    for (const bool unsure : {false, true}) {
        SCOPED_TRACE(unsure ? "unsure" : "sure");
        const ChatEntry entry{"как дела?", "хорошо спасибо", unsure ? 0.05 : 0.876, unsure, {}};
        const std::string drawn = screen.drawnText([&] { drawChatEntry(entry); });
        EXPECT_NE(drawn.find(unsure ? "уверенность 5%" : "уверенность 87%"), std::string::npos) << drawn;
        const size_t reply = drawn.find("хорошо спасибо");
        const size_t note = drawn.find(texts::CHAT_UNSURE_NOTE);
        ASSERT_NE(reply, std::string::npos) << drawn;
        EXPECT_EQ(note != std::string::npos, unsure) << drawn;
        if (unsure) {
            EXPECT_LT(note, reply) << drawn;
        }
        screen.frame([&] { drawChatEntry(entry); });
        EXPECT_EQ(drewInColour(UNSURE_REPLY_COLOUR), unsure);
        EXPECT_TRUE(drewInColour(dimmed)) << "the confidence under every reply";
        if (unsure) {
            EXPECT_GT(verticesInColour(dimmed), dimmedOfTheSureOne) << "the reply dimmed as well";
        } else {
            dimmedOfTheSureOne = verticesInColour(dimmed);
        }
        const std::string noteLine = unsure ? unsureNote() : std::string();
        EXPECT_EQ(transcriptText({entry}), formatted("\n[USER]: как дела?\n[AI]: хорошо спасибо%s\n", noteLine.c_str()));
    }
}

// Thousands of exchanges, long and short, sure and unsure: wherever the pane
// is scrolled, a frame draws only what is in view, so its vertices do not grow
// with the transcript.
TEST_F(ChatTab, ALongTranscriptDrawsOnlyWhatIsInView) {
    const auto fill = [](size_t count) {
        ui.chatLog.clear();
        ui.chatLayout = {};
        std::string words;
        for (int k = 0; k < 45; ++k) words += "слово ";  // 495 bytes, wrapped over several lines
        for (size_t k = 0; k < count; ++k)
            ui.chatLog.push_back({formatted("<%zu> %s", k, k % 5 == 0 ? words.c_str() : "привет"),
                                  k % 3 == 0 ? words : "Приветик! Как дела?", 0.5, k % 4 == 0, {}});
        ui.chatLog.back().confidence = 0.423;  // the line under the newest reply, the very end
        ui.scrollChat = true;
    };
    // Draws two frames with the pane scrolled to y (or to the end), the second as text.
    const auto drawAt = [&](float y, size_t& vertices) {
        const auto body = [&] {
            if (y >= 0.0f) ImGui::SetNextWindowScroll(ImVec2(-1.0f, y));
            drawTab();
        };
        screen.frame(body);
        vertices = static_cast<size_t>(ImGui::GetDrawData()->TotalVtxCount);
        return screen.drawnText(body);
    };
    size_t fewVertices = 0;
    fill(20);
    drawAt(-1.0f, fewVertices);

    constexpr size_t MANY = 5000;
    fill(MANY);
    const std::string first = "<0> ";
    const std::string last = formatted("<%zu> ", MANY - 1);
    const struct {
        const char* where;
        float y;  // -1: scrolled to the newest by a new message
        bool firstShown, lastShown;
    } views[] = {{"the end", -1.0f, false, true}, {"the top", 0.0f, true, false}, {"the middle", 0.5f, false, false}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.where);
        if (view.y < 0.0f) ui.scrollChat = true;
        size_t vertices = 0;
        const float y = view.y > 0.0f ? ui.chatLayout.height() * view.y : view.y;
        const std::string drawn = drawAt(y, vertices);
        EXPECT_EQ(drawn.find(first) != std::string::npos, view.firstShown) << drawn.substr(0, 300);
        EXPECT_EQ(drawn.find(last) != std::string::npos, view.lastShown) << drawn.substr(0, 300);
        EXPECT_EQ(drawn.find("уверенность 42%") != std::string::npos, view.lastShown) << drawn;
        EXPECT_NE(drawn.find("[USER]: <"), std::string::npos) << "something of the transcript is in view";
        EXPECT_LT(vertices, 2 * fewVertices + 4000) << "vertices for 20 exchanges: " << fewVertices;
    }
    EXPECT_EQ(countOf(transcript(), "[USER]: "), MANY);
}

// One exchange longer than a 16-bit vertex index reaches if drawn whole (a
// pasted text, a long reply): wherever the pane is scrolled, only the lines
// in view are drawn, and Dear ImGui 1.86 does not abort in Render.
TEST_F(ChatTab, AnEntryOfAnyLengthDrawsWrappedAndOnlyWhereInView) {
    std::string words;
    while (words.size() < 300000) words += formatted("слово%zu ", words.size());
    ui.chatLog.push_back({"привет", words, 0.5, false, {}});
    for (const float y : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(formatted("scrolled to %.1f", y));
        const auto body = [&] {
            ImGui::SetNextWindowScroll(ImVec2(-1.0f, ui.chatLayout.height() * y));
            drawTab();
        };
        screen.frame(body);
        screen.frame(body);
        // A pane full of text; the whole reply would be about 850,000.
        EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, 65536);
    }
    EXPECT_GT(ui.chatLayout.height(), 10000.0f) << "the whole reply's height, wrapped, is there to scroll";
}

TEST_F(ChatTab, CopiesAndClearsTheTranscript) {
    send("привет");
    send("как дела?");
    const std::string before = transcript();
    const ChatButtons at = buttons();
    click(at.copy);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), before);
    EXPECT_EQ(transcript(), before) << "copying leaves the transcript";

    click(at.clear);
    EXPECT_EQ(transcript(), "");
    send("привет");
    EXPECT_EQ(countOf(transcript(), "[USER]: "), 1u) << transcript();
}

TEST_F(ChatTab, TheSendButtonSendsTheLineAndGivesItTheFocusBack) {
    const ChatButtons at = buttons();
    click(at.send);
    EXPECT_EQ(transcript(), "") << "an empty line is not sent";
    screen.click(ImVec2(at.send.x - 200.0f, at.send.y), [&] { drawTab(); });  // into the input line
    screen.type("привет", [&] { drawTab(); });
    click(at.send);
    EXPECT_EQ(countOf(transcript(), "[USER]: привет\n"), 1u) << transcript();
    EXPECT_EQ(ui.inputBuf[0], '\0');
    screen.frame([&] { drawTab(); });  // the focus comes back in the frame after the click
    screen.frame([&] { drawTab(); });
    typeAndEnter("как дела?");  // no click in between
    EXPECT_EQ(countOf(transcript(), "[USER]: как дела?\n"), 1u) << transcript();
}

// However narrow the tab and however wide the figures, "В буфер" and
// "Очистить" stay inside the tab and off the speed line's text: beside it
// where there is room, else on a line of their own under it.
TEST_F(ChatTab, TheTranscriptButtonsNeverCoverTheSpeedLine) {
    ui.lastMessage = "привет";
    ui.genConfidence = 1.0;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const double speed : {0.0, 123456.7}) {
        ui.genSpeed = speed;
        const std::string figures = formatted(texts::CHAT_SPEED, speed) + " " + formatted(texts::CHAT_CONFIDENCE, 100);
        for (const float width : {250.0f, 320.0f, 400.0f, 500.0f, 800.0f}) {
            SCOPED_TRACE(formatted("speed %.1f, width %.0f", speed, width));
            ImVec2 lineStart, clearMin, clearMax;
            float paneRight = 0.0f;
            screen.frame([&] {
                ImGui::BeginChild("pane", ImVec2(width, 200.0f));
                lineStart = ImGui::GetCursorScreenPos();
                paneRight = lineStart.x + ImGui::GetContentRegionAvail().x;
                drawSpeedLine(*model);
                clearMin = ImGui::GetItemRectMin();
                clearMax = ImGui::GetItemRectMax();
                ImGui::EndChild();
            });
            const float figuresRight = lineStart.x + ImGui::CalcTextSize(figures.c_str()).x + style.ItemSpacing.x;
            const float copyLeft = clearMin.x - style.ItemSpacing.x - ImGui::CalcTextSize(texts::CHAT_COPY).x -
                                   2.0f * style.FramePadding.x;
            const bool ownLine = clearMin.y >= lineStart.y + ImGui::GetTextLineHeight();
            EXPECT_TRUE(ownLine || copyLeft >= figuresRight) << copyLeft << " < " << figuresRight;
            EXPECT_GE(copyLeft, lineStart.x);
            EXPECT_LE(clearMax.x, paneRight);
        }
    }
}

// "В датасет": the last message as a dialogue line, the reply prefilled only
// when the network was sure of it; once per message.
TEST_F(ChatTab, AddsTheLastMessageToTheDatasetEditor) {
    adopt(networkThatLearnedTwoDialogues(tok, emb));
    const struct {
        const char* message;  // nullptr: nothing sent yet
        const char* editorBefore;
        const char* editorAfter;
        const char* status;
    } cases[] = {
        {nullptr, "[USER]a[AI]b[EOS]", "[USER]a[AI]b[EOS]", ""},
        {"Привет!", "", "[USER]Привет![AI]Приветик! Как дела?[EOS]", texts::DIALOGUE_ADDED},
        {"Приет!", "[USER]a[AI]b[EOS]", "[USER]a[AI]b[EOS]\n[USER]Приет![AI][EOS]", texts::DIALOGUE_ADDED_WRITE_REPLY},
        {"Приет!", "[USER]a[AI]b[EOS]\n", "[USER]a[AI]b[EOS]\n[USER]Приет![AI][EOS]", texts::DIALOGUE_ADDED_WRITE_REPLY},
        // The editor holds the message's dialogue already: no second copy.
        {"Приет!", "[USER]Приет![AI]Привет![EOS]", "[USER]Приет![AI]Привет![EOS]", texts::CHAT_ALREADY_IN_DATASET},
    };
    for (const auto& c : cases) {
        resetUi();
        if (c.message) send(c.message);
        std::strcpy(ui.editorBuf, c.editorBefore);
        const ChatButtons at = buttons();
        click(at.toDataset);
        EXPECT_STREQ(ui.editorBuf, c.editorAfter) << (c.message ? c.message : "no message");
        EXPECT_EQ(currentStatusLine(), c.status) << (c.message ? c.message : "no message");
        click(at.toDataset);
        EXPECT_STREQ(ui.editorBuf, c.editorAfter) << "a second click adds nothing";
    }
}

TEST_F(ChatTab, AddingToAFullDatasetEditorChangesNothingAndSaysSo) {
    send("привет");
    ui.genConfidence = 0.0;  // an unsure reply: the line leaves the answer to be written
    const std::string line = dialogueLine("привет", "");
    const size_t limit = sizeof ui.editorBuf - 1;  // bytes of text the editor holds
    for (const bool fits : {true, false}) {
        // Text without a final line break, so the line needs one more byte.
        const size_t length = limit - line.size() - 1 + (fits ? 0 : 1);
        std::memset(ui.editorBuf, 'x', length);
        ui.editorBuf[length] = '\0';
        ui.lastMessageAppend = DatasetAppend::NotTried;
        setStatusLine("");
        click(buttons().toDataset);
        if (fits) {
            EXPECT_EQ(std::strlen(ui.editorBuf), limit);
            EXPECT_TRUE(std::string(ui.editorBuf).ends_with("x\n" + line));
            EXPECT_EQ(currentStatusLine(), texts::DIALOGUE_ADDED_WRITE_REPLY);
        } else {
            EXPECT_EQ(std::strlen(ui.editorBuf), length) << "nothing appended";
            EXPECT_EQ(currentStatusLine(), texts::DIALOGUE_NO_ROOM);
            const std::string drawn = screen.drawnText([&] { drawTab(); });  // the mouse is still on the button
            EXPECT_NE(drawn.find(texts::DIALOGUE_NO_ROOM), std::string::npos) << "the chat tab says so too";
        }
    }
}

TEST(AppendLineToEditor, AddsALineOfItsOwnOnlyWhenItFits) {
    constexpr size_t CAPACITY = 12;  // 11 bytes of text and the zero
    const struct {
        const char* before;
        const char* line;
        const char* after;  // == before when it does not fit
    } cases[] = {
        {"", "abcdefghijk", "abcdefghijk"},
        {"", "abcdefghijkl", ""},
        {"abc", "defghij", "abc\ndefghij"},
        {"abc", "defghijk", "abc"},
        {"abc\n", "defghij", "abc\ndefghij"},
        {"abc\n", "defghijk", "abc\n"},
        {"abcdefghi", "j", "abcdefghi\nj"},
        {"abcdefghij", "k", "abcdefghij"},
    };
    for (const auto& c : cases) {
        char editor[CAPACITY + 4];
        std::memset(editor, '#', sizeof editor);  // guards past the capacity
        std::strcpy(editor, c.before);
        const bool appended = appendLineToEditor(editor, CAPACITY, c.line);
        EXPECT_STREQ(editor, c.after) << c.before << " + " << c.line;
        EXPECT_EQ(appended, std::strcmp(c.before, c.after) != 0) << c.before << " + " << c.line;
        for (size_t i = CAPACITY; i < sizeof editor; ++i) EXPECT_EQ(editor[i], '#') << c.before << " + " << c.line;
    }
}
