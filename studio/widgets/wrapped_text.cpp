#include "studio/widgets/wrapped_text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

const char* wordWrapPosition(const char* text, const char* end, float width) {
    ImFont* font = ImGui::GetFont();
#if IMGUI_VERSION_NUM >= 19200
    return font->CalcWordWrapPosition(ImGui::GetFontSize(), text, end, width);
#else
    return font->CalcWordWrapPositionA(ImGui::GetFontSize() / font->FontSize, text, end, width);
#endif
}

const char* nextCharacter(const char* at, const char* end) {
    do ++at;
    while (at < end && (static_cast<unsigned char>(*at) & 0xC0) == 0x80);
    return at;
}

// One line of the block: [begin, end), and where the next one begins.
struct WrappedLine {
    const char* begin;
    const char* end;
    const char* next;
};

// Breaks where Dear ImGui's own wrapping does: at a line break, else after the
// last word that fits (one character at least), the blanks after it skipped.
WrappedLine wrappedLineAt(const char* at, const char* textEnd, float width) {
    const char* breakAt = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(textEnd - at)));
    const char* lineEnd = breakAt ? breakAt : textEnd;
    const char* wrap = wordWrapPosition(at, lineEnd, width);
    if (wrap == at && at < lineEnd) wrap = nextCharacter(at, lineEnd);
    if (wrap >= lineEnd) return {at, lineEnd, breakAt ? breakAt + 1 : textEnd};
    const char* next = wrap;
    while (next < lineEnd && (*next == ' ' || *next == '\t')) ++next;
    if (next == breakAt) ++next;
    return {at, wrap, next};
}

// Calls draw(line, index) for each line; the number of lines, one at least.
template <typename Draw>
int forEachWrappedLine(std::string_view text, float width, Draw draw) {
    const char* at = text.data();
    const char* end = at + text.size();
    int index = 0;
    do {
        const WrappedLine line = wrappedLineAt(at, end, width);
        draw(line, index++);
        at = line.next;
    } while (at < end);
    return index;
}

}  // namespace

float wrappedTextHeight(std::string_view text, float width) {
    const int lines = forEachWrappedLine(text, std::max(width, 1.0f), [](const WrappedLine&, int) {});
    return static_cast<float>(lines) * ImGui::GetTextLineHeight();
}

void drawWrappedText(std::string_view text) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float lineHeight = ImGui::GetTextLineHeight();
    const float startY = ImGui::GetCursorPosY();
    const float screenTop = ImGui::GetCursorScreenPos().y;
    const ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float clipTop = drawList->GetClipRectMin().y;
    const float clipBottom = drawList->GetClipRectMax().y;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    const int lines = forEachWrappedLine(text, width, [&](const WrappedLine& line, int index) {
        const float y = screenTop + static_cast<float>(index) * lineHeight;
        if (y + lineHeight > clipTop && y < clipBottom) {
            ImGui::SetCursorPosY(startY + static_cast<float>(index) * lineHeight);
            ImGui::TextUnformatted(line.begin, line.end);
        }
    });
    // The block's whole height, drawn or not, then the spacing one item leaves after it.
    ImGui::SetCursorPosY(startY);
    ImGui::Dummy(ImVec2(0.0f, static_cast<float>(lines) * lineHeight));
    ImGui::PopStyleVar();
    ImGui::Spacing();
}
