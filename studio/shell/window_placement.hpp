#pragma once

#include "app/session_settings.hpp"

#include <optional>
#include <vector>

// Where the window opens: its client area in screen coordinates, and the
// smallest size it may be resized to.
struct WindowPlacement {
    WindowRect rect;
    int minWidth = 0;
    int minHeight = 0;
};

// What the window manager adds around the client area, in pixels.
struct FrameExtents {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The size the studio opens at where the screen has room for it, and the
// smallest in which every control can still be reached, the panels scrolling.
constexpr int DEFAULT_WINDOW_WIDTH = 1400;
constexpr int DEFAULT_WINDOW_HEIGHT = 800;
constexpr int MIN_WINDOW_WIDTH = 800;
constexpr int MIN_WINDOW_HEIGHT = 500;

// workAreas are the monitors' work areas (the screen less the desktop's
// panels), the primary monitor first. The last session's window comes back as
// it was when it lies, with its frame, within one work area and is no smaller
// than the minimum. Otherwise the window takes the last size (or the default),
// shrunk to the primary work area, centered there; on a work area smaller than
// the minimum the window and its minimum are the work area's size.
WindowPlacement placeWindow(const std::vector<WindowRect>& workAreas, const FrameExtents& frame,
                            const std::optional<WindowRect>& last);
