/*
 * Drives Dear ImGui frame by frame for tests and renders to nowhere. Input is written to the IO
 * record first and read by the NewFrame of the following frame() call, through which all drawing
 * passes. The version switches choose between the input event queue and the older state arrays.
 * The state is that of the library's current context, so one instance at a time is assumed.
 */
#include "headless_ui.hpp"

#include <cfloat>

HeadlessUi::HeadlessUi() {
    ImGui::CreateContext(nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // tests leave no settings file in the run directory
    io.DisplaySize = ImVec2(1400.0f, 800.0f);
    // A fixed step ties key repeat and double-click timing to the count of frames, not to the
    // machine's speed: 60 frames are one second.
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->Build();
#if IMGUI_VERSION_NUM < 18700
    // Older versions look keys up through this map; mapping each key to itself lets feedKey index
    // KeysDown by the ImGuiKey value.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
#endif
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(nullptr); }

void HeadlessUi::frame(const Body& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_None, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_None);
    ImGui::Begin("Harness", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
}

std::string HeadlessUi::drawnText(const Body& body) {
    // The log goes to the library's clipboard, which without a platform
    // backend is a buffer of the context.
    frame([&] {
        ImGui::LogToClipboard();
        body();
        ImGui::LogFinish();
    });
    const char* text = ImGui::GetClipboardText();
    // A std::string can't be built from a null pointer, so a missing clipboard text becomes an
    // empty one.
    return text ? text : "";
}

void HeadlessUi::moveMouseAway(const Body& body) {
    // The library's own value for "no mouse position".
    moveMouse(ImVec2(-FLT_MAX, -FLT_MAX));
    frame(body);
}

void HeadlessUi::click(ImVec2 pos, const Body& body) {
    // One change per frame: the library then sees the hover before the press
    // and the press before the release, as it would from a real mouse.
    moveMouse(pos);
    frame(body);
    setMouseButton(true);
    frame(body);
    setMouseButton(false);
    frame(body);
}

void HeadlessUi::setDisplaySize(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }

void HeadlessUi::scroll(ImVec2 pos, int notches, const Body& body) {
    moveMouse(pos);
    frame(body);
    // For notches = -3 this draws three frames of -1 each; for 0 only the mouse move above is
    // drawn.
    for (int k = 0; k < (notches < 0 ? -notches : notches); ++k) {
        turnWheel(notches < 0 ? -1.0f : 1.0f);
        frame(body);
    }
}

void HeadlessUi::type(const char* text, const Body& body) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(body);
}

void HeadlessUi::pressEnter(const Body& body) {
    setEnter(true, body);
    setEnter(false, body);
}

void HeadlessUi::setEnter(bool down, const Body& body) { setKey(ImGuiKey_Enter, down, body); }

void HeadlessUi::pressKey(ImGuiKey key, const Body& body) {
    setKey(key, true, body);
    setKey(key, false, body);
}

void HeadlessUi::setKey(ImGuiKey key, bool down, const Body& body) {
    feedKey(key, down);
    frame(body);
}

// Dear ImGui 1.87 replaced the input state arrays by an event queue.
void HeadlessUi::moveMouse(ImVec2 pos) {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
#else
    ImGui::GetIO().MousePos = pos;
#endif
}

void HeadlessUi::setMouseButton(bool down) {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
#else
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Left] = down;
#endif
}

void HeadlessUi::turnWheel(float notches) {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::GetIO().AddMouseWheelEvent(0.0f, notches);
#else
    // The library clears the wheel when a frame ends, so each notch is set anew.
    ImGui::GetIO().MouseWheel = notches;
#endif
}

void HeadlessUi::feedKey(ImGuiKey key, bool down) {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::GetIO().AddKeyEvent(key, down);
#else
    ImGui::GetIO().KeysDown[key] = down;
#endif
}

void HeadlessUi::setCtrl(bool down) {
#if IMGUI_VERSION_NUM >= 18900
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down);
#else
    ImGui::GetIO().KeyCtrl = down;
#endif
}

// Call it before the item is drawn, while the cursor still stands at its corner: a cursor at (8,
// 8) and a frame height of 19 give (28, 17.5).
ImVec2 nextFramedItemPoint() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    return ImVec2(start.x + 20.0f, start.y + ImGui::GetFrameHeight() / 2.0f);
}

// Reads the item submitted last, so call it before drawing another.
ImVec2 lastItemCenter() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f);
}
