#include "studio/shell/window_placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr FrameExtents NO_FRAME{};
// A title bar and thin borders, as a window manager adds them.
constexpr FrameExtents TITLE_BAR{2, 28, 2, 2};

TEST(WindowPlacement, TheFirstWindowFitsThePrimaryWorkAreaAndIsCenteredThere) {
    const struct {
        const char* screen;
        std::vector<WindowRect> workAreas;
        FrameExtents frame;
        WindowRect expected;
        int minWidth, minHeight;
    } cases[] = {
        {"room to spare", {{0, 0, 1920, 1080}}, NO_FRAME, {260, 140, 1400, 800}, 800, 500},
        {"exactly the default", {{0, 0, 1400, 800}}, NO_FRAME, {0, 0, 1400, 800}, 800, 500},
        // A panel at the top takes 24 pixels, the frame 30 more.
        {"a laptop", {{0, 24, 1366, 744}}, TITLE_BAR, {2, 52, 1362, 714}, 800, 500},
        {"the smallest screen", {{0, 0, 800, 500}}, NO_FRAME, {0, 0, 800, 500}, 800, 500},
        // No room for the minimum: the window is as large as the work area lets it be.
        {"smaller than the minimum", {{0, 0, 800, 500}}, TITLE_BAR, {2, 28, 796, 470}, 796, 470},
        {"the primary one right of another", {{1920, 0, 1600, 900}, {0, 0, 1920, 1080}}, NO_FRAME,
         {2020, 50, 1400, 800}, 800, 500},
        {"no monitor known", {}, NO_FRAME, {0, 0, 1400, 800}, 800, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        const WindowPlacement placement = placeWindow(c.workAreas, c.frame, std::nullopt);
        EXPECT_EQ(placement.rect, c.expected) << placement.rect.x << " " << placement.rect.y << " "
                                              << placement.rect.width << "x" << placement.rect.height;
        EXPECT_EQ(placement.minWidth, c.minWidth);
        EXPECT_EQ(placement.minHeight, c.minHeight);
    }
}

TEST(WindowPlacement, TheLastWindowComesBackWhereItWasWhileItStillFits) {
    const std::vector<WindowRect> twoMonitors{{0, 0, 1920, 1080}, {1920, 0, 1366, 768}};
    const struct {
        const char* what;
        WindowRect last;
        FrameExtents frame;
        WindowRect expected;
    } cases[] = {
        {"as it was", {100, 60, 1000, 600}, TITLE_BAR, {100, 60, 1000, 600}},
        {"on the second monitor", {2000, 40, 1200, 700}, TITLE_BAR, {2000, 40, 1200, 700}},
        // Its title bar would be above the screen: centered on the primary monitor, its size kept.
        {"its frame off the screen", {100, 10, 1000, 600}, TITLE_BAR, {460, 253, 1000, 600}},
        {"across the two monitors", {1500, 40, 1000, 600}, NO_FRAME, {460, 240, 1000, 600}},
        // The monitor it was on is gone, and the primary one is too small for its size.
        {"larger than any monitor", {0, 0, 2560, 1400}, NO_FRAME, {0, 0, 1920, 1080}},
        {"smaller than the minimum", {10, 10, 640, 400}, NO_FRAME, {560, 290, 800, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowRect placed = placeWindow(twoMonitors, c.frame, c.last).rect;
        EXPECT_EQ(placed, c.expected) << placed.x << " " << placed.y << " " << placed.width << "x" << placed.height;
    }
}

}  // namespace
