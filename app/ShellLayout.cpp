#include "app/ShellLayout.h"

#include <algorithm>
#include <cmath>

namespace tw6::maker {

namespace {

// Toolbar row: 14 px in from the sides, 8 px down, one 30 px button row.
constexpr int kRowInsetX = 14;
constexpr int kRowTop = 8;
constexpr int kRowHeight = 30;
// The status row sits in the area 14 px in from the sides and 6 px in from
// top and bottom, along its bottom edge.
constexpr int kStatusInsetY = 6;
// The editor fills the window between the toolbar (top 49 px) and the status
// row (bottom 42 px).
constexpr int kOverlayTop = 49;
constexpr int kOverlayBottomReserve = 42;
constexpr PixelRect kTitleRect{18, 8, 165, 28};
constexpr int kNewButtonWidth = 160;
constexpr int kNewButtonHeight = 38;
constexpr int kEmptyTitleRise = 88;
constexpr int kEmptyTitleHeight = 56;

}  // namespace

ShellLayout shellLayout(int width, int height, std::span<const float> textLabelWidths) {
    ShellLayout out;
    out.title = kTitleRect;

    const PixelRect row{kRowInsetX, kRowTop, std::max(width - 2 * kRowInsetX, 0),
                        std::min(std::max(height - 2 * kRowTop, 0), kRowHeight)};
    out.toolbar = row;

    int x = row.x + std::min(kTitleReserve, row.width);
    int remaining = row.width - std::min(kTitleReserve, row.width);
    for (int i = 0; i < kToolbarSlotCount; ++i) {
        const auto slot = static_cast<ToolbarSlot>(i);
        int want = 0;
        if (isIconSlot(slot)) {
            want = row.height + kIconSlotPadding;
        } else {
            const float label = i < static_cast<int>(textLabelWidths.size()) ? textLabelWidths[static_cast<std::size_t>(i)] : 0.0f;
            want = static_cast<int>(std::ceil(std::max(label, 0.0f))) + kTextSlotPadding;
        }
        const int taken = std::min(want, remaining);
        out.buttons[static_cast<std::size_t>(i)] =
            PixelRect{x + kSlotInset, row.y, std::max(taken - 2 * kSlotInset, 0), row.height};
        x += taken;
        remaining -= taken;
    }

    const PixelRect statusArea{kRowInsetX, kStatusInsetY, std::max(width - 2 * kRowInsetX, 0),
                               std::max(height - 2 * kStatusInsetY, 0)};
    const int statusHeight = std::min(statusArea.height, kRowHeight);
    const int statusY = statusArea.y + statusArea.height - statusHeight;
    const int cancelWidth = std::min(statusArea.width, kCancelWidth);
    out.cancel = PixelRect{statusArea.x + statusArea.width - cancelWidth, statusY, cancelWidth, statusHeight};
    out.status = PixelRect{statusArea.x, statusY, statusArea.width - cancelWidth, statusHeight};

    out.overlay = PixelRect{0, kOverlayTop, width, std::max(height - kOverlayTop - kOverlayBottomReserve, 0)};
    out.newButton = PixelRect{width / 2 - kNewButtonWidth / 2, height / 2, kNewButtonWidth, kNewButtonHeight};
    out.emptyTitle = PixelRect{0, height / 2 - kEmptyTitleRise, width, kEmptyTitleHeight};
    return out;
}

WindowPlacement mainWindowPlacement(PixelRect userArea, FrameSize frame) {
    const int frameWidth = std::max(frame.left, 0) + std::max(frame.right, 0);
    const int frameHeight = std::max(frame.top, 0) + std::max(frame.bottom, 0);
    // Never less than a pixel: a window of no size cannot be shown at all.
    const int roomWidth = std::max(userArea.width - frameWidth, 1);
    const int roomHeight = std::max(userArea.height - frameHeight, 1);
    WindowPlacement out;
    out.content.width = std::min(kInitialWidth, roomWidth);
    out.content.height = std::min(kInitialHeight, roomHeight);
    out.content.x = userArea.x + (userArea.width - (out.content.width + frameWidth)) / 2 + std::max(frame.left, 0);
    out.content.y = userArea.y + (userArea.height - (out.content.height + frameHeight)) / 2 + std::max(frame.top, 0);
    // The toolkit holds the whole window, frame included, to these limits.
    out.minWidth = std::max(std::min(kMinWidth, userArea.width), 1);
    out.minHeight = std::max(std::min(kMinHeight, userArea.height), 1);
    return out;
}

}  // namespace tw6::maker
