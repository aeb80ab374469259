#pragma once

#include <imgui.h>

// A key pressed in this frame, or repeating while held down when `repeat` is
// set; Dear ImGui before 1.87 asks for the backend's index of the key.
bool keyPressed(ImGuiKey key, bool repeat = true);

// What the keys ask of an open modal in this frame: Escape its cancel, Return
// (either one) its default button. A key held down answers once.
enum class ModalKey { None, Cancel, Default };
ModalKey modalKey();
