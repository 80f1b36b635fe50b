// Where the main window puts its parts: the toolbar row with its painted
// title and seven buttons, the status row with the status line and CANCEL,
// the library editor between the two rows and the empty state's title and
// NEW ZOV button. Pure geometry in whole pixels, so that every window size
// can be checked without a display.
#pragma once

#include <array>
#include <span>

namespace tw6::maker {

// A rectangle in the main component's pixel coordinates.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect&) const = default;
};

// The toolbar's buttons in their left-to-right order.
enum class ToolbarSlot : int { Open = 0, ImportFolder, SaveAs, Undo, Redo, Settings, ImportReport };
inline constexpr int kToolbarSlotCount = 7;

// Whether the slot holds an icon button (square) rather than a text button
// (as wide as its label).
constexpr bool isIconSlot(ToolbarSlot slot) {
    return slot == ToolbarSlot::Undo || slot == ToolbarSlot::Redo;
}

// The window size the main component opens at, and the limits of its
// resizable frame.
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 780;
inline constexpr int kMinWidth = 1180;
inline constexpr int kMinHeight = 600;
inline constexpr int kMaxWidth = 3840;
inline constexpr int kMaxHeight = 2160;

// The left part of the toolbar row kept free for the painted title.
inline constexpr int kTitleReserve = 175;
// Added to a text label's width to make its button's slot: the button's own
// 14 px padding on both sides plus the 3 px gap on both sides of the slot.
inline constexpr int kTextSlotPadding = 34;
// Added to the row height to make an icon button's slot: the 3 px gaps.
inline constexpr int kIconSlotPadding = 6;
// The gap between a button and the edges of its slot.
inline constexpr int kSlotInset = 3;
inline constexpr int kCancelWidth = 92;

struct ShellLayout {
    PixelRect toolbar;                                 // the whole toolbar row
    PixelRect title;                                   // the painted "ZOV MAKER"
    std::array<PixelRect, kToolbarSlotCount> buttons;  // by ToolbarSlot
    PixelRect status;                                  // the status line
    PixelRect cancel;                                  // CANCEL, at the right of the status row
    PixelRect overlay;                                 // the library editor, when one is mounted
    PixelRect newButton;                               // NEW ZOV of the empty state
    PixelRect emptyTitle;                              // the large "ZOV Rudod" of the empty state
};

// The window system's frame around the main window's content (a title bar
// and borders), in pixels on each side; all zero where there is none, or
// where the window system has not told it yet.
struct FrameSize {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const FrameSize&) const = default;
};

// Where the main window opens: its content in screen coordinates, and the
// smallest size it may be given.
struct WindowPlacement {
    PixelRect content;
    int minWidth = kMinWidth;
    int minHeight = kMinHeight;

    bool operator==(const WindowPlacement&) const = default;
};

// The main window's placement within `userArea`, the part of the display
// that windows may take (panels and docks left out), when the window system
// draws `frame` around it. The content keeps its initial size where the
// window fits with its frame; otherwise it is made as small as fits, so that
// no part of the window (its status row least of all) is off the screen.
// The window with its frame is centred in the area. The minimum size stays
// where the area holds it and shrinks to the area where it does not.
WindowPlacement mainWindowPlacement(PixelRect userArea, FrameSize frame);

// The layout of a main component of `width` x `height` pixels.
// `textLabelWidths` holds, by ToolbarSlot, each text button's label width in
// the kit's icon-label style (entries of the icon slots are not read; the
// span must hold kToolbarSlotCount entries). Widths are rounded up to whole
// pixels. In a narrow window the buttons shrink from the right, down to
// zero width.
ShellLayout shellLayout(int width, int height, std::span<const float> textLabelWidths);

}  // namespace tw6::maker
