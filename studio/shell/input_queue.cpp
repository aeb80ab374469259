/*
 * The window's callbacks only append events to one file-wide queue; once a frame feedQueuedInput
 * takes the front part of it and replays it, in arrival order, into the callbacks of Dear ImGui's
 * GLFW backend. takeFrame decides where a frame ends, and what it leaves stays at the front for
 * the next call. queueWindowInput has to run after the backend has installed its callbacks, since
 * it replaces them.
 */
#include "studio/shell/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <algorithm>
#include <utility>

static bool isReturnPress(const InputEvent& e) {
    return e.kind == InputEvent::Kind::Key && e.action == GLFW_PRESS &&
           (e.code == GLFW_KEY_ENTER || e.code == GLFW_KEY_KP_ENTER);
}

std::vector<InputEvent> InputQueue::takeFrame() {
    std::vector<InputEvent> frame;
    std::vector<std::pair<InputEvent::Kind, int>> changed;
    // Read before the reset: the local holds characters back for this whole frame, while the
    // member starts anew and records a Return pressed in this one.
    const bool charsHeld = charsHeldThisFrame;
    charsHeldThisFrame = false;
    while (!events.empty()) {
        const InputEvent& e = events.front();
        // With Return and then "a" queued, the first call yields Return, the second nothing and
        // the third "a".
        if (e.kind == InputEvent::Kind::Char && (charsHeld || charsHeldThisFrame)) break;
        if (isReturnPress(e)) charsHeldThisFrame = true;
        // A repeat leaves the key down, so it never ends a frame.
        const bool change = e.kind != InputEvent::Kind::Char && e.action != GLFW_REPEAT;
        if (change) {
            const std::pair<InputEvent::Kind, int> what{e.kind, e.code};
            if (std::find(changed.begin(), changed.end(), what) != changed.end()) break;
            changed.push_back(what);
        }
        // e refers to the front element, so it is copied before the pop destroys it.
        frame.push_back(e);
        events.pop_front();
    }
    return frame;
}

namespace {

InputQueue queue;

void queueKey(GLFWwindow*, int key, int scancode, int action, int mods) {
    queue.push({InputEvent::Kind::Key, key, scancode, action, mods});
}
void queueChar(GLFWwindow*, unsigned int c) { queue.push({InputEvent::Kind::Char, static_cast<int>(c), 0, 0, 0}); }
void queueMouseButton(GLFWwindow*, int button, int action, int mods) {
    queue.push({InputEvent::Kind::MouseButton, button, 0, action, mods});
}

}  // namespace

void queueWindowInput(GLFWwindow* window) {
    glfwSetKeyCallback(window, queueKey);
    glfwSetCharCallback(window, queueChar);
    glfwSetMouseButtonCallback(window, queueMouseButton);
}

// Through the backend's own callbacks, which also chain to those installed before it.
void feedQueuedInput(GLFWwindow* window) {
    for (const InputEvent& e : queue.takeFrame()) {
        switch (e.kind) {
            case InputEvent::Kind::Key: ImGui_ImplGlfw_KeyCallback(window, e.code, e.scancode, e.action, e.mods); break;
            case InputEvent::Kind::Char: ImGui_ImplGlfw_CharCallback(window, static_cast<unsigned int>(e.code)); break;
            case InputEvent::Kind::MouseButton: ImGui_ImplGlfw_MouseButtonCallback(window, e.code, e.action, e.mods); break;
        }
    }
}

bool queuedInputWaiting() { return !queue.empty(); }
