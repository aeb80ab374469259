/*
 * Hides Dear ImGui's differing key interfaces behind one call and reduces key presses to a modal's
 * answer.
 */
#include "studio/widgets/modal_keys.hpp"

bool keyPressed(ImGuiKey key, bool repeat) {
#if IMGUI_VERSION_NUM >= 18700
    return ImGui::IsKeyPressed(key, repeat);
#else
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat);
#endif
}

ModalKey modalKey() {
#if IMGUI_VERSION_NUM >= 18700
    constexpr ImGuiKey KEYPAD_ENTER = ImGuiKey_KeypadEnter;
#else
    constexpr ImGuiKey KEYPAD_ENTER = ImGuiKey_KeyPadEnter;
#endif
    // Escape is tested first, so it wins when Return arrives in the same frame.
    if (keyPressed(ImGuiKey_Escape, false)) return ModalKey::Cancel;
    if (keyPressed(ImGuiKey_Enter, false) || keyPressed(KEYPAD_ENTER, false)) return ModalKey::Default;
    return ModalKey::None;
}
