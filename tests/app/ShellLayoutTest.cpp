#include "app/ShellLayout.h"

#include <gtest/gtest.h>

#include <array>

namespace tw6::maker {
namespace {

// Label widths as the kit's icon-label style measures them, with fractions,
// so that the rounding up to whole pixels shows.
constexpr std::array<float, kToolbarSlotCount> kLabels{80.2f, 110.0f, 60.5f, 0.0f, 0.0f, 70.9f, 105.1f};

PixelRect button(const ShellLayout& l, ToolbarSlot s) { return l.buttons[static_cast<std::size_t>(s)]; }

TEST(ShellLayout, InitialWindowSize) {
    const ShellLayout l = shellLayout(kInitialWidth, kInitialHeight, kLabels);
    EXPECT_EQ(l.toolbar, (PixelRect{14, 8, 1252, 30}));
    EXPECT_EQ(l.title, (PixelRect{18, 8, 165, 28}));
    EXPECT_EQ(l.overlay, (PixelRect{0, 49, 1280, 689}));
    EXPECT_EQ(l.status, (PixelRect{14, 744, 1160, 30}));
    EXPECT_EQ(l.cancel, (PixelRect{1174, 744, 92, 30}));
    EXPECT_EQ(l.newButton, (PixelRect{560, 390, 160, 38}));
    EXPECT_EQ(l.emptyTitle, (PixelRect{0, 302, 1280, 56}));

    // Slots from x = 14 + 175: text slot = ceil(label) + 34, icon slot = 36;
    // each button 3 px in from both sides of its slot, full row height.
    const std::array<PixelRect, kToolbarSlotCount> want{{
        {192, 8, 109, 30},  // OPEN ZOV: slot 81 + 34 = 115 from 189
        {307, 8, 138, 30},  // IMPORT FOLDER: 144 from 304
        {451, 8, 89, 30},   // SAVE AS: 95 from 448
        {546, 8, 30, 30},   // Undo: 36 from 543
        {582, 8, 30, 30},   // Redo: 36 from 579
        {618, 8, 99, 30},   // SETTINGS: 105 from 615
        {723, 8, 134, 30},  // IMPORT REPORT: 140 from 720
    }};
    EXPECT_EQ(l.buttons, want);
}

TEST(ShellLayout, LimitSizesKeepRowsAndCentre) {
    struct Case {
        int w, h;
        PixelRect overlay, status, cancel, newButton;
    };
    const Case cases[] = {
        {kMinWidth, kMinHeight, {0, 49, 1180, 509}, {14, 564, 1060, 30}, {1074, 564, 92, 30}, {510, 300, 160, 38}},
        {kMaxWidth, kMaxHeight, {0, 49, 3840, 2069}, {14, 2124, 3720, 30}, {3734, 2124, 92, 30}, {1840, 1080, 160, 38}},
        // Odd sizes: halves are integer divisions.
        {1281, 781, {0, 49, 1281, 690}, {14, 745, 1161, 30}, {1175, 745, 92, 30}, {560, 390, 160, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const ShellLayout l = shellLayout(c.w, c.h, kLabels);
        EXPECT_EQ(l.overlay, c.overlay);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(l.cancel, c.cancel);
        EXPECT_EQ(l.newButton, c.newButton);
        EXPECT_EQ(l.toolbar, (PixelRect{14, 8, c.w - 28, 30}));
        // The toolbar never depends on the height once the row fits.
        EXPECT_EQ(button(l, ToolbarSlot::ImportReport), (PixelRect{723, 8, 134, 30}));
    }
}

TEST(ShellLayout, NarrowWindowShrinksButtonsFromTheRight) {
    // Row width 400 - 28 = 372; 175 for the title leaves 197: OPEN ZOV takes
    // 115, IMPORT FOLDER the remaining 82 of its 144, the rest nothing.
    const ShellLayout l = shellLayout(400, 300, kLabels);
    EXPECT_EQ(button(l, ToolbarSlot::Open), (PixelRect{192, 8, 109, 30}));
    EXPECT_EQ(button(l, ToolbarSlot::ImportFolder), (PixelRect{307, 8, 76, 30}));
    for (ToolbarSlot s : {ToolbarSlot::SaveAs, ToolbarSlot::Undo, ToolbarSlot::Redo, ToolbarSlot::Settings,
                          ToolbarSlot::ImportReport}) {
        EXPECT_EQ(button(l, s).width, 0);
        EXPECT_LE(button(l, s).x, 14 + 372 + kSlotInset);
    }
}

TEST(ShellLayout, DegenerateSizesNeverGoNegative) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{10, 10}, std::pair{100, 20}, std::pair{180, 50}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const ShellLayout l = shellLayout(w, h, kLabels);
        EXPECT_GE(l.toolbar.width, 0);
        EXPECT_GE(l.toolbar.height, 0);
        EXPECT_LE(l.toolbar.height, 30);
        for (const PixelRect& b : l.buttons) EXPECT_GE(b.width, 0);
        EXPECT_GE(l.status.width, 0);
        EXPECT_GE(l.status.height, 0);
        EXPECT_GE(l.cancel.width, 0);
        EXPECT_GE(l.overlay.height, 0);
        EXPECT_EQ(l.cancel.x + l.cancel.width, l.status.x + l.status.width + l.cancel.width);
    }
    // A short window: the row height is what is left after the 8 px margins,
    // and the icon slots follow it.
    const ShellLayout shortWindow = shellLayout(1280, 30, kLabels);
    EXPECT_EQ(shortWindow.toolbar.height, 14);
    EXPECT_EQ(button(shortWindow, ToolbarSlot::Undo).width, 14);
    EXPECT_EQ(shortWindow.status, (PixelRect{14, 6, 1160, 18}));
}

// The window opens within the screen's area for windows, its frame
// included: a 30 px title bar on a 1280 x 800 screen takes 30 px off the
// content's height rather than pushing the status row off the bottom.
TEST(ShellLayout, TheWindowOpensWithinTheScreenCentredWithItsFrame) {
    constexpr FrameSize kTitleBar{0, 30, 0, 0};
    constexpr FrameSize kFramed{4, 28, 4, 4};
    struct Case {
        const char* name;
        PixelRect area;
        FrameSize frame;
        WindowPlacement want;
    };
    const Case cases[] = {
        {"1280 x 800, title bar", {0, 0, 1280, 800}, kTitleBar, {{0, 30, 1280, 770}, kMinWidth, kMinHeight}},
        {"1280 x 800, frame all round", {0, 0, 1280, 800}, kFramed, {{4, 28, 1272, 768}, kMinWidth, kMinHeight}},
        {"1280 x 800, no frame known", {0, 0, 1280, 800}, {}, {{0, 10, 1280, 780}, kMinWidth, kMinHeight}},
        // A panel at the top: the area starts below it.
        {"1280 x 800, panel", {0, 27, 1280, 773}, kTitleBar, {{0, 57, 1280, 743}, kMinWidth, kMinHeight}},
        {"1920 x 1080", {0, 0, 1920, 1080}, kTitleBar, {{320, 165, 1280, 780}, kMinWidth, kMinHeight}},
        {"second screen", {1920, 0, 2560, 1440}, kFramed, {{2560, 342, 1280, 780}, kMinWidth, kMinHeight}},
        // Fits exactly: the whole screen, nothing over.
        {"1280 x 810", {0, 0, 1280, 810}, kTitleBar, {{0, 30, 1280, 780}, kMinWidth, kMinHeight}},
        // Below the minimum the screen wins: the window never outgrows it.
        {"1024 x 576", {0, 0, 1024, 576}, kTitleBar, {{0, 30, 1024, 546}, 1024, 576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement p = mainWindowPlacement(c.area, c.frame);
        EXPECT_EQ(p, c.want);
        // With its frame, the window lies inside the area.
        EXPECT_GE(p.content.x - c.frame.left, c.area.x);
        EXPECT_GE(p.content.y - c.frame.top, c.area.y);
        EXPECT_LE(p.content.x + p.content.width + c.frame.right, c.area.x + c.area.width);
        EXPECT_LE(p.content.y + p.content.height + c.frame.bottom, c.area.y + c.area.height);
    }
}

}  // namespace
}  // namespace tw6::maker
