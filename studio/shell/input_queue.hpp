#pragma once

#include <cstddef>
#include <deque>
#include <vector>

struct GLFWwindow;

// Dear ImGui before 1.87 keeps only the state of a key or a mouse button at
// each frame, so a press and its release that reach the window within one
// frame cancel out (a quick Return, a quick click on a tab). The events are
// queued here and handed to the backend a frame at a time, never two changes
// of one key or button in the same frame. Later versions queue input events
// themselves, and these calls do nothing there.

struct InputEvent {
    enum class Kind { Key, Char, MouseButton };
    Kind kind = Kind::Key;
    int code = 0;    // the key, the button, or the character
    int scancode = 0;
    int action = 0;  // GLFW_PRESS, GLFW_RELEASE or GLFW_REPEAT (keys and buttons)
    int mods = 0;
};

class InputQueue {
public:
    void push(const InputEvent& event) { events.push_back(event); }
    bool empty() const { return events.empty(); }
    // The events of the next frame, in order: up to (not including) the second
    // press or release of a key or button already pressed or released in it.
    std::vector<InputEvent> takeFrame();

private:
    std::deque<InputEvent> events;
};

// Takes over the window's key, character and mouse button callbacks, after the
// backend has installed its own (which chain to any installed before them).
void queueWindowInput(GLFWwindow* window);
// Hands this frame's share of the queued events to the backend; call it before
// the backend's new frame.
void feedQueuedInput(GLFWwindow* window);
// Events wait for a later frame: the loop must not wait for new input first.
bool queuedInputWaiting();
