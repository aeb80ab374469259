/*
 * Decides where the window opens. A remembered rectangle that passes the size and containment
 * tests comes back untouched; otherwise a size is fitted to the first work area and centered
 * there. Rectangles describe the client area, so the frame is added before a comparison and taken
 * off the room.
 */
#include "studio/shell/window_placement.hpp"

#include <algorithm>

namespace {

// The whole window, frame included, around a client area.
WindowRect withFrame(const WindowRect& client, const FrameExtents& frame) {
    return {client.x - frame.left, client.y - frame.top, client.width + frame.left + frame.right,
            client.height + frame.top + frame.bottom};
}

bool contains(const WindowRect& outer, const WindowRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

bool stillFits(const std::vector<WindowRect>& workAreas, const FrameExtents& frame, const WindowRect& last) {
    if (last.width < MIN_WINDOW_WIDTH || last.height < MIN_WINDOW_HEIGHT) return false;
    const WindowRect whole = withFrame(last, frame);
    // One area must hold the whole window: a window straddling two monitors fails, and so does an
    // empty list.
    return std::any_of(workAreas.begin(), workAreas.end(), [&](const WindowRect& area) { return contains(area, whole); });
}

// A length shrunk to the room there is, and kept to the minimum where there is room for that.
int fitted(int wished, int minimum, int room) {
    // The lower bound must not exceed the upper for std::clamp: with minimum 800 and room 600 both
    // become 600, and a room of zero or less gives 1.
    return std::clamp(wished, std::max(std::min(minimum, room), 1), std::max(room, 1));
}

}  // namespace

WindowPlacement placeWindow(const std::vector<WindowRect>& workAreas, const FrameExtents& frame,
                            const std::optional<WindowRect>& last) {
    const WindowRect area = workAreas.empty() ? WindowRect{0, 0, DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT}
                                              : workAreas.front();
    const int roomWidth = area.width - frame.left - frame.right;
    const int roomHeight = area.height - frame.top - frame.bottom;
    WindowPlacement placement;
    placement.minWidth = std::max(std::min(MIN_WINDOW_WIDTH, roomWidth), 1);
    placement.minHeight = std::max(std::min(MIN_WINDOW_HEIGHT, roomHeight), 1);
    if (last && stillFits(workAreas, frame, *last)) {
        placement.rect = *last;
        return placement;
    }
    WindowRect& rect = placement.rect;
    rect.width = fitted(last ? last->width : DEFAULT_WINDOW_WIDTH, MIN_WINDOW_WIDTH, roomWidth);
    rect.height = fitted(last ? last->height : DEFAULT_WINDOW_HEIGHT, MIN_WINDOW_HEIGHT, roomHeight);
    // Adding the frame's left edge turns the outer corner into the client's. Without a frame, 1400
    // on a 1920 wide area at 0 gives x 260.
    rect.x = area.x + frame.left + (roomWidth - rect.width) / 2;
    rect.y = area.y + frame.top + (roomHeight - rect.height) / 2;
    return placement;
}
