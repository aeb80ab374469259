#pragma once

#include <string_view>

// Text wrapped at the content region's right edge, as one block of lines with
// no spacing between them, of any length: only the lines the window shows are
// drawn. Dear ImGui 1.86 reserves the vertices of a whole wrapped text in one
// go, and a text of more than about 16,000 glyphs passes the 65,536 vertices a
// 16-bit index reaches and aborts.
void drawWrappedText(std::string_view text);
// The block's height at this wrap width, without the item spacing after it.
float wrappedTextHeight(std::string_view text, float width);
