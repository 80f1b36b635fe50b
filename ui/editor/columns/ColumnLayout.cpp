/*
 * Works out where a column's chips go, which of them a pass lays out, and what part of a chip or
 * header a point falls on. laneLayout comes first, as its result feeds visibleRanks,
 * viewportRankCount and chipBounds; visibleRows turns the viewport into the row span the first two
 * walk. Ranks fill lane 0 from top to bottom and then lane 1, and these functions must agree on
 * that order or chips land in the wrong place. No state is kept: the chip budget belongs to the
 * caller, and visibleRanks lowers it.
 */
#include "ui/editor/columns/ColumnLayout.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit::logic {

LaneLayout laneLayout(std::uint32_t visibleCount, int viewHeight) {
    int rowsFit = (viewHeight - kColumnHeaderHeight) / kChipPitch;
    if (rowsFit < 2) rowsFit = 1;
    LaneLayout l;
    if (static_cast<std::int64_t>(rowsFit) < static_cast<std::int64_t>(visibleCount)) {
        l.lanes = 2;
        // With room for 10 rows, 13 samples keep 10 per lane and put 3 in the second; 25 samples
        // need 13 rows.
        l.rowsPerLane = std::max(static_cast<int>((static_cast<std::int64_t>(visibleCount) + 1) / 2), rowsFit);
    } else {
        l.lanes = 1;
        // At least 1 even for an empty column, because chipBounds divides by it.
        l.rowsPerLane = std::max(static_cast<int>(visibleCount), 1);
    }
    return l;
}

RowSpan visibleRows(int viewTop, int viewBottom, int rowsPerLane) {
    RowSpan r;
    if (viewBottom <= 0) return r;
    const int topRow = (viewTop - kColumnHeaderHeight) / kChipPitch;
    const int first = std::max(0, topRow);
    const int last = (viewBottom + 11) / kChipPitch;
    if (first < last && topRow < rowsPerLane) {
        r.first = first;
        r.last = std::min(last, rowsPerLane);
    }
    return r;
}

std::vector<std::uint32_t> visibleRanks(const LaneLayout& lanes, const RowSpan& rows, std::uint32_t visibleCount,
                                        unsigned& budget, std::uint32_t from) {
    std::vector<std::uint32_t> ranks;
    std::uint32_t skipped = 0;
    for (int lane = 0; lane < lanes.lanes; ++lane) {
        for (int row = rows.first; row < rows.last; ++row) {
            const std::int64_t rank = static_cast<std::int64_t>(lane) * lanes.rowsPerLane + row;
            if (rank >= static_cast<std::int64_t>(visibleCount)) continue;
            // Ranks from an earlier pass are passed over without using budget. With 12 in view,
            // from 4 and a budget of 5, the fifth to ninth are taken and the budget drops to 0.
            if (skipped < from) {
                ++skipped;
                continue;
            }
            if (ranks.size() == budget) break;
            ranks.push_back(static_cast<std::uint32_t>(rank));
        }
    }
    budget -= static_cast<unsigned>(ranks.size());
    return ranks;
}

std::uint32_t viewportRankCount(const LaneLayout& lanes, const RowSpan& rows, std::uint32_t visibleCount) {
    std::uint32_t n = 0;
    for (int lane = 0; lane < lanes.lanes; ++lane) {
        const std::int64_t laneStart = static_cast<std::int64_t>(lane) * lanes.rowsPerLane;
        const std::int64_t first = laneStart + rows.first;
        // A short second lane ends at visibleCount: with 13 samples, 10 rows per lane and rows 2
        // to 4 in view, lane 0 adds 3 and lane 1 only rank 12.
        const std::int64_t last = std::min<std::int64_t>(laneStart + rows.last, visibleCount);
        if (last > first) n += static_cast<std::uint32_t>(last - first);
    }
    return n;
}

ChipRect chipBounds(std::uint32_t rank, const LaneLayout& lanes, int columnWidth) {
    const int laneWidth = std::max((columnWidth - 2 * kColumnInset) / lanes.lanes, 1);
    const int usable = std::max(lanes.lanes == 2 ? laneWidth - 4 : laneWidth, 1);
    const int width = std::min(usable, kChipMaxWidth);
    const int r = static_cast<int>(rank);
    ChipRect c;
    c.x = (r / lanes.rowsPerLane) * laneWidth + (usable - width) / 2 + kColumnInset;
    c.y = (r % lanes.rowsPerLane) * kChipPitch + kColumnHeaderHeight;
    c.w = width;
    c.h = kChipHeight;
    return c;
}

ColumnZone columnZoneAt(int x, int y, int columnWidth) {
    if (y > kColumnHeaderHeight) return ColumnZone::Background;
    const int deleteWidth = std::min(columnWidth, 16);
    if (y >= 0 && y < kColumnHeaderHeight && x >= columnWidth - deleteWidth && x < columnWidth) return ColumnZone::Delete;
    return ColumnZone::None;
}

ChipRect renameBoxBounds() {
    constexpr int kLeft = 4, kTop = 1, kWidth = 110;
    return {kLeft, kTop, kWidth, widgets::kTextFieldHeight};
}

ChipRect placeRenameBox(ChipRect box, int visibleLeft, int visibleRight) {
    box.w = std::max(0, std::min(box.w, visibleRight - visibleLeft));
    // Uses the width already cut above: a 110 px box at x 350 in a view of 0 to 400 moves to 290.
    box.x = std::max(visibleLeft, std::min(box.x, visibleRight - box.w));
    return box;
}

ChipZones chipZones(int w) {
    ChipZones z;
    z.inner = std::max(0, w - 14);
    z.right = std::min(z.inner, 30);
    const int aw = std::min(z.inner, 14);
    // Audition takes its width first and mute gets the rest: at w 34, inner is 20, audition spans
    // 13 to 27 and mute only 7 to 13, leaving no name.
    const int mw = std::min(z.right - aw, 14);
    z.auditionBegin = z.inner + 7 - aw;
    z.auditionEnd = z.inner + 7;
    z.muteBegin = z.inner + 7 - aw - mw;
    z.muteEnd = z.inner + 7 - aw;
    z.nameWidth = z.inner - z.right;
    return z;
}

ChipZone chipZoneAt(int x, int w) {
    const ChipZones z = chipZones(w);
    if (x >= z.auditionBegin && x < z.auditionEnd) return ChipZone::Audition;
    if (x >= z.muteBegin && x < z.muteEnd) return ChipZone::Mute;
    return ChipZone::Body;
}

int soloBadgeWidth(int w) {
    const ChipZones z = chipZones(w);
    return std::max(0, std::min(14, z.inner - z.right));
}

bool startsDrag(float dx) { return std::abs(dx) > kChipDragThreshold; }

bool darkInkOn(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // The weights add up to 1000, so a grey of 151 just reaches the limit and a grey of 150 does
    // not.
    return 299 * r + 587 * g + 114 * b >= 151000;
}

// Once any sample is soloed, one that is both muted and soloed is still silent.
bool chipSilenced(bool muted, bool soloed, bool anyoneSoloed) { return anyoneSoloed ? (muted || !soloed) : muted; }

}  // namespace tw6::ui::zovedit::logic
