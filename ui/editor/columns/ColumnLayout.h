// The arithmetic of a dynamic-group column and its sample chips, as pure
// functions: lanes and rows, which ranks lie in the vertical viewport, the
// shared chip budget, chip bounds, the header's click zones, a chip's hot
// zones, the drag threshold and the ink a chip's text takes on its colour.
// The components only apply these results.
#pragma once

#include <cstdint>
#include <vector>

namespace tw6::ui::zovedit::logic {

// Sixteen opaque group colours (0xRRGGBB), indexed by group position & 15.
inline constexpr std::uint32_t kT5GroupColours[16] = {
    0x006C60, 0xDC9A27, 0x3660AC, 0xCB5327, 0x77287C, 0x821517, 0xBB2025, 0x059EC1,
    0x232C63, 0x754C28, 0x679042, 0xB21F5F, 0xBD8549, 0x36673A, 0xFEE292, 0x6B747B,
};

inline constexpr int kColumnHeaderHeight = 14;  // swatch and delete mark
inline constexpr int kChipPitch = 26;           // one chip row
inline constexpr int kChipHeight = 22;
inline constexpr int kChipMaxWidth = 176;
inline constexpr int kColumnInset = 3;          // chips start 3 px in, 6 px less wide
inline constexpr unsigned kChipBudgetPerPass = 256;  // chips laid out per pass over all columns
inline constexpr float kChipDragThreshold = 8.0f;    // horizontal px before a press becomes a drag

struct LaneLayout {
    int lanes = 1;
    int rowsPerLane = 1;
};
// One lane while every visible sample fits the viewport's rows, else two.
LaneLayout laneLayout(std::uint32_t visibleCount, int viewHeight);

// The rows [first, last) of a lane that lie in the viewport [viewTop, viewBottom).
struct RowSpan {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
};
RowSpan visibleRows(int viewTop, int viewBottom, int rowsPerLane);

// The ranks laid out, lane 0 first, each lane a consecutive run; at most
// `budget` of them, and `budget` decreases by the number kept. `from` skips
// the first ranks of the viewport: an earlier pass laid them out already.
std::vector<std::uint32_t> visibleRanks(const LaneLayout& lanes, const RowSpan& rows, std::uint32_t visibleCount,
                                        unsigned& budget, std::uint32_t from = 0);
// How many ranks lie in the viewport: what every pass together lays out.
std::uint32_t viewportRankCount(const LaneLayout& lanes, const RowSpan& rows, std::uint32_t visibleCount);

struct ChipRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ChipRect&) const = default;
};
ChipRect chipBounds(std::uint32_t rank, const LaneLayout& lanes, int columnWidth);

// Where a left click on a column's header row or body lands.
enum class ColumnZone { None, Delete, Background };
ColumnZone columnZoneAt(int x, int y, int columnWidth);

// The box a header double click opens to rename the group: over the header
// row, and as tall as the kit's other text fields so that the name it holds
// is not clipped (it overlaps the first chip row while it is open).
ChipRect renameBoxBounds();
// The rename box moved, whole, into the visible stretch [visibleLeft,
// visibleRight) of the component that holds it: a box that would run past
// the right end moves left, over the neighbouring columns, rather than be
// cut at a narrow column's edge. Only a stretch narrower than the box cuts
// it.
ChipRect placeRenameBox(ChipRect box, int visibleLeft, int visibleRight);

// A chip's hot zones at its right end, as [begin, end) in x.
struct ChipZones {
    int inner = 0;
    int right = 0;
    int auditionBegin = 0, auditionEnd = 0;
    int muteBegin = 0, muteEnd = 0;
    int nameWidth = 0;   // room for the name (without a solo badge)
};
ChipZones chipZones(int chipWidth);
enum class ChipZone { Body, Audition, Mute };
ChipZone chipZoneAt(int x, int chipWidth);
// The solo badge's width on a soloed chip.
int soloBadgeWidth(int chipWidth);

// Whether a press that moved dx px horizontally has become a drag.
bool startsDrag(float dx);

// True when the chip's text and marks are drawn in dark ink on this colour.
bool darkInkOn(std::uint32_t rgb);

// A silenced chip is faded and crossed: it is muted, or somebody else is soloed.
bool chipSilenced(bool muted, bool soloed, bool anyoneSoloed);

}  // namespace tw6::ui::zovedit::logic
