#pragma once

#include <cstddef>
#include <deque>
#include <vector>

struct GLFWwindow;

// Input events are queued here and handed to Dear ImGui's backend a frame at a time.
// Dear ImGui before 1.87 keeps only the state of a key or a mouse button at
// each frame, so a press and its release that reach the window within one
// frame cancel out (a quick Return, a quick click on a tab): a frame never
// gets two changes of one key or button. And a field that Return left takes
// the keyboard focus back in the next frame, while Dear ImGui (1.86 and 1.92
// alike) ignores the characters of the frame in which a field takes the focus
// that way: so the characters typed after Return wait until the second frame
// after its press, where the field is ready for them.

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
    // press or release of a key or button already pressed or released in it,
    // or a character after a press of Return in it or in the frame before.
    std::vector<InputEvent> takeFrame();

private:
    std::deque<InputEvent> events;
    // Return was pressed in the last frame taken: the next one takes no character either.
    bool charsHeldThisFrame = false;
};

// Takes over the window's key, character and mouse button callbacks, after the
// backend has installed its own (which chain to any installed before them).
void queueWindowInput(GLFWwindow* window);
// Hands this frame's share of the queued events to the backend; call it before
// the backend's new frame.
void feedQueuedInput(GLFWwindow* window);
// Events wait for a later frame: the loop must not wait for new input first.
bool queuedInputWaiting();
