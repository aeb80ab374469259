/*
 * Checks how the input queue splits a stream of key, character and button events into frames. Each
 * case pairs a list of events with the frames expected, written as short texts so that a failed
 * comparison can be read. The events go in all at once and the queue is then drained, so the split
 * depends on the queue's rules and not on arrival times. GLFW supplies only constants here; no
 * window is opened.
 */
#include "studio/shell/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = InputEvent::Kind;

// The texts compared below show only kind, code and action, so the two zero fields never appear in
// them.
InputEvent key(int code, int action) { return {Kind::Key, code, 0, action, 0}; }
InputEvent character(char c) { return {Kind::Char, c, 0, 0, 0}; }
InputEvent button(int code, int action) { return {Kind::MouseButton, code, 0, action, 0}; }

// One letter per event: the key or button code, then + press, - release, = repeat; a char as itself in quotes.
std::string shown(const std::vector<InputEvent>& events) {
    // A frame without events gives "", which the cases below use for a frame that passes while a
    // letter waits.
    std::string text;
    for (const InputEvent& e : events) {
        if (!text.empty()) text += ' ';
        if (e.kind == Kind::Char) {
            text += std::string("'") + static_cast<char>(e.code) + "'";
            continue;
        }
        text += e.kind == Kind::Key ? 'k' : 'b';
        text += std::to_string(e.code);
        text += e.action == GLFW_PRESS ? "+" : e.action == GLFW_RELEASE ? "-" : "=";
    }
    return text;
}

// Each frame the queue hands out, as the frame loop takes them while events wait.
std::vector<std::string> framesOf(const std::vector<InputEvent>& events) {
    InputQueue queue;
    for (const InputEvent& e : events) queue.push(e);
    // An empty frame is kept as an entry of its own. The loop ends only because the queue moves on
    // even when it hands out nothing.
    std::vector<std::string> frames;
    while (!queue.empty()) frames.push_back(shown(queue.takeFrame()));
    return frames;
}

}  // namespace

// In "typing, then a quick Return" the release of A is A's second change, so it opens frame two;
// Return's press is another key and joins it, and Return's release needs frame three. A repeat is
// no change and stays with its press. Keys and buttons are told apart even when their codes are
// equal.
TEST(InputQueue, NeverHandsTwoChangesOfOneKeyOrButtonToOneFrame) {
    const int enter = GLFW_KEY_ENTER;
    const int a = GLFW_KEY_A;
    const struct {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<std::string> frames;
    } cases[] = {
        {"a quick Return", {key(enter, GLFW_PRESS), key(enter, GLFW_RELEASE)}, {"k257+", "k257-"}},
        {"typing, then a quick Return",
         {key(a, GLFW_PRESS), character('a'), key(a, GLFW_RELEASE), key(enter, GLFW_PRESS), key(enter, GLFW_RELEASE)},
         {"k65+ 'a'", "k65- k257+", "k257-"}},
        {"a key held down repeats in its frame", {key(a, GLFW_PRESS), key(a, GLFW_REPEAT), character('a')},
         {"k65+ k65= 'a'"}},
        {"a quick click", {button(0, GLFW_PRESS), button(0, GLFW_RELEASE)}, {"b0+", "b0-"}},
        {"a double click", {button(0, GLFW_PRESS), button(0, GLFW_RELEASE), button(0, GLFW_PRESS),
                            button(0, GLFW_RELEASE)},
         {"b0+", "b0-", "b0+", "b0-"}},
        {"a key and a button of one code", {key(0, GLFW_PRESS), button(0, GLFW_PRESS)}, {"k0+ b0+"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(framesOf(c.events), c.frames) << c.name;
}

// The chat's line takes the focus back in the frame after Return's press and
// can take characters from the frame after that.
TEST(InputQueue, LettersTypedAfterReturnWaitUntilTheFieldHasTheFocusBack) {
    const int enter = GLFW_KEY_ENTER;
    const int a = GLFW_KEY_A;
    const struct {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<std::string> frames;
    } cases[] = {
        {"a letter right after a quick Return",
         {key(enter, GLFW_PRESS), key(enter, GLFW_RELEASE), key(a, GLFW_PRESS), character('a'), key(a, GLFW_RELEASE)},
         {"k257+", "k257- k65+", "'a' k65-"}},
        {"a letter typed while Return is still down",
         {key(enter, GLFW_PRESS), key(a, GLFW_PRESS), character('a'), key(enter, GLFW_RELEASE), key(a, GLFW_RELEASE)},
         {"k257+ k65+", "", "'a' k257- k65-"}},
        {"the keypad's Return", {key(GLFW_KEY_KP_ENTER, GLFW_PRESS), character('a')}, {"k335+", "", "'a'"}},
        {"a letter after Return's release only", {key(enter, GLFW_RELEASE), character('a')}, {"k257- 'a'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(framesOf(c.events), c.frames) << c.name;
}
