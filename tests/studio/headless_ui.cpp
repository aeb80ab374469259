#include "headless_ui.hpp"

#include <cfloat>

HeadlessUi::HeadlessUi() {
    ImGui::CreateContext(nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // tests leave no settings file in the run directory
    io.DisplaySize = ImVec2(1400.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->Build();
#if IMGUI_VERSION_NUM < 18700
    io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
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
    return text ? text : "";
}

void HeadlessUi::moveMouseAway(const Body& body) {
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

void HeadlessUi::type(const char* text, const Body& body) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(body);
}

void HeadlessUi::pressEnter(const Body& body) {
    setEnter(true, body);
    setEnter(false, body);
}

void HeadlessUi::setEnter(bool down, const Body& body) {
    feedEnterKey(down);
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

void HeadlessUi::feedEnterKey(bool down) {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, down);
#else
    ImGui::GetIO().KeysDown[ImGuiKey_Enter] = down;
#endif
}

void HeadlessUi::setCtrl(bool down) {
#if IMGUI_VERSION_NUM >= 18900
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down);
#else
    ImGui::GetIO().KeyCtrl = down;
#endif
}

ImVec2 nextFramedItemPoint() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    return ImVec2(start.x + 20.0f, start.y + ImGui::GetFrameHeight() / 2.0f);
}

ImVec2 lastItemCenter() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f);
}
