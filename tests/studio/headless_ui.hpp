#pragma once

#include <imgui.h>

#include <functional>
#include <string>

// A Dear ImGui context with no window behind it: a 1400x800 display, the font
// atlas built, and input fed into the IO record the way a platform backend
// would. Every frame draws `body` inside one full-display window, so the
// panels are driven exactly as the studio's frame loop drives them.
class HeadlessUi {
public:
    using Body = std::function<void()>;

    HeadlessUi();
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    void frame(const Body& body);
    // The display's size for the frames that follow, as after a window's resize.
    void setDisplaySize(ImVec2 size);
    // The texts the frame drew (labels, values, wrapped text), captured
    // through the library's own log.
    std::string drawnText(const Body& body);

    // Moves the mouse off the panel, one frame: nothing stays hovered, no tooltip shows.
    void moveMouseAway(const Body& body);
    // Moves the mouse to pos, presses and releases the left button: one frame each.
    void click(ImVec2 pos, const Body& body);
    // Moves the mouse to pos and turns the wheel by `notches` (down when
    // negative), one notch a frame.
    void scroll(ImVec2 pos, int notches, const Body& body);
    // Types UTF-8 text into the active field.
    void type(const char* text, const Body& body);
    // Enter down, then up: one frame each.
    void pressEnter(const Body& body);
    void setEnter(bool down, const Body& body);
    // A key down, then up: one frame each.
    void pressKey(ImGuiKey key, const Body& body);
    void setKey(ImGuiKey key, bool down, const Body& body);
    // Holds Ctrl down (or lets it go) for the frames that follow, as for a Ctrl+click.
    void setCtrl(bool down);

private:
    void moveMouse(ImVec2 pos);
    void setMouseButton(bool down);
    void turnWheel(float notches);
    void feedKey(ImGuiKey key, bool down);
};

// Points to click, taken inside a frame: a point inside the next framed item
// (a text field or a slider) to be drawn, and the center of the last item drawn.
ImVec2 nextFramedItemPoint();
ImVec2 lastItemCenter();
