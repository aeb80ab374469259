#pragma once

#include <imgui.h>

// A child pane with a border and no window flags. Dear ImGui before 1.91.1 takes
// the border as a bool where later versions take ImGuiChildFlags_Borders.
inline bool beginBorderedChild(const char* id, const ImVec2& size, ImGuiWindowFlags flags = ImGuiWindowFlags_None) {
#if IMGUI_VERSION_NUM >= 19110
    return ImGui::BeginChild(id, size, ImGuiChildFlags_Borders, flags);
#else
    return ImGui::BeginChild(id, size, true, flags);
#endif
}
