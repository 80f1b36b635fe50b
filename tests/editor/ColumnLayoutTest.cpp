// The column and chip arithmetic as tables: lanes, rows in the viewport,
// ranks under the chip budget, chip bounds, click zones, the drag threshold,
// the ink a chip's text takes and the rate text of the detail strip.
#include "ui/editor/columns/ColumnLayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/editor/strips/DetailStrip.h"
#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit::logic {
namespace {

TEST(ColumnLayout, LanesFollowTheRowsThatFit) {
    struct Case {
        std::uint32_t visible;
        int viewHeight;
        int lanes, rowsPerLane;
    };
    // rowsFit = (viewHeight - 14) / 26, taken as 1 below 2.
    const Case cases[] = {
        {0, 400, 1, 1},     // empty group
        {1, 400, 1, 1},
        {14, 400, 1, 14},   // rowsFit 14: exactly fits
        {15, 400, 2, 14},   // one more: two lanes of at least rowsFit rows
        {40, 400, 2, 20},   // two lanes of ceil(n / 2)
        {41, 400, 2, 21},
        {2, 65, 2, 1},      // viewport under 66 px: one row fits
        {3, 65, 2, 2},
        {1, 65, 1, 1},
        {5, 0, 2, 3},       // no viewport at all
        {2, 66, 1, 2},      // 66 px: two rows fit, two samples stay in one lane
        {3, 66, 2, 2},
    };
    for (const Case& c : cases) {
        const LaneLayout l = laneLayout(c.visible, c.viewHeight);
        EXPECT_EQ(l.lanes, c.lanes) << c.visible << " in " << c.viewHeight;
        EXPECT_EQ(l.rowsPerLane, c.rowsPerLane) << c.visible << " in " << c.viewHeight;
    }
}

TEST(ColumnLayout, RowsInsideTheViewport) {
    struct Case {
        int top, bottom, rowsPerLane;
        int first, last;  // equal: none
    };
    const Case cases[] = {
        {0, 400, 100, 0, 15},     // (400 + 11) / 26 = 15
        {0, 400, 10, 0, 10},      // limited by the rows there are
        {14, 40, 100, 0, 1},
        {260, 520, 100, 9, 20},   // (260 - 14) / 26 = 9
        {0, 0, 100, 0, 0},        // no height below the top
        {0, -5, 100, 0, 0},
        {2600, 3000, 50, 0, 0},   // scrolled past the last row
        {-100, 200, 100, 0, 8},   // above the canvas: from row 0
    };
    for (const Case& c : cases) {
        const RowSpan r = visibleRows(c.top, c.bottom, c.rowsPerLane);
        if (c.first == c.last) {
            EXPECT_TRUE(r.empty()) << c.top << ".." << c.bottom;
        } else {
            EXPECT_EQ(r.first, c.first) << c.top << ".." << c.bottom;
            EXPECT_EQ(r.last, c.last) << c.top << ".." << c.bottom;
        }
    }
}

TEST(ColumnLayout, VisibleRanksSpendTheSharedBudgetLaneZeroFirst) {
    struct Case {
        LaneLayout lanes;
        RowSpan rows;
        std::uint32_t visible;
        unsigned budget;
        std::vector<std::uint32_t> ranks;
        unsigned budgetLeft;
        std::uint32_t from = 0;      // ranks of the viewport an earlier pass laid out
        std::uint32_t inViewport = 0;  // every pass together
    };
    const Case cases[] = {
        {{1, 5}, {0, 5}, 5, 256, {0, 1, 2, 3, 4}, 251, 0, 5},
        {{2, 3}, {0, 3}, 5, 256, {0, 1, 2, 3, 4}, 251, 0, 5},     // lane 1 holds ranks 3 and 4 only
        {{2, 3}, {1, 3}, 6, 256, {1, 2, 4, 5}, 252, 0, 4},        // scrolled one row down
        {{2, 10}, {0, 10}, 20, 4, {0, 1, 2, 3}, 0, 0, 20},        // budget smaller than the rows: lane 0 first
        {{1, 5}, {0, 5}, 5, 0, {}, 0, 0, 5},                      // no budget: nothing laid out
        {{1, 1}, {0, 0}, 0, 256, {}, 256, 0, 0},                  // nothing visible costs nothing
        // Later passes continue where the earlier ones stopped, across lanes.
        {{2, 10}, {0, 10}, 20, 4, {4, 5, 6, 7}, 0, 4, 20},
        {{2, 10}, {0, 10}, 20, 4, {8, 9, 10, 11}, 0, 8, 20},
        {{2, 10}, {2, 10}, 19, 256, {16, 17, 18}, 253, 12, 15},  // scrolled; lane 1 ends at rank 18
        {{2, 10}, {0, 10}, 20, 4, {}, 4, 20, 20},                 // all laid out: nothing more to spend
    };
    for (const Case& c : cases) {
        unsigned budget = c.budget;
        EXPECT_EQ(visibleRanks(c.lanes, c.rows, c.visible, budget, c.from), c.ranks) << "from " << c.from;
        EXPECT_EQ(budget, c.budgetLeft);
        EXPECT_EQ(viewportRankCount(c.lanes, c.rows, c.visible), c.inViewport);
    }
}

TEST(ColumnLayout, ChipBounds) {
    struct Case {
        std::uint32_t rank;
        LaneLayout lanes;
        int columnWidth;
        ChipRect rect;
    };
    const Case cases[] = {
        {0, {1, 4}, 106, {3, 14, 100, 22}},          // one lane fills the usable width
        {3, {1, 4}, 106, {3, 14 + 3 * 26, 100, 22}},
        {0, {1, 4}, 406, {3 + (400 - 176) / 2, 14, 176, 22}},   // never wider than 176, centred
        {0, {2, 3}, 206, {3, 14, 96, 22}},           // two lanes: 100 each, less 4
        {4, {2, 3}, 206, {103, 14 + 26, 96, 22}},    // lane 1, row 1
        {0, {2, 3}, 4, {3, 14, 1, 22}},              // degenerate widths stay at least 1
        {1, {1, 2}, 0, {3, 40, 1, 22}},
    };
    for (const Case& c : cases) EXPECT_EQ(chipBounds(c.rank, c.lanes, c.columnWidth), c.rect) << c.rank << " w" << c.columnWidth;
}

TEST(ColumnLayout, HeaderClickZones) {
    struct Case {
        int x, y, w;
        ColumnZone zone;
    };
    const Case cases[] = {
        {84, 0, 100, ColumnZone::Delete},  {99, 13, 100, ColumnZone::Delete}, {83, 5, 100, ColumnZone::None},
        {10, 5, 100, ColumnZone::None},    {50, 15, 100, ColumnZone::Background},
        {99, 14, 100, ColumnZone::None},   // y = 14 is neither the header nor the body
        {0, 3, 10, ColumnZone::Delete},    // a narrow column is all delete zone
        {100, 3, 100, ColumnZone::None},
    };
    for (const Case& c : cases) EXPECT_EQ(columnZoneAt(c.x, c.y, c.w), c.zone) << c.x << "," << c.y;
}

// The rename box shows a whole line of the name it holds: the field's top
// indent, the line and its outline fit, as in the kit's other text fields.
TEST(ColumnLayout, RenameBoxHoldsALineOfText) {
    const ChipRect box = renameBoxBounds();
    EXPECT_EQ(box, (ChipRect{4, 1, 110, widgets::kTextFieldHeight}));
    juce::TextEditor field;
    field.setFont(widgets::designFont(type::body));
    const int line = static_cast<int>(std::ceil(widgets::designFont(type::body).getHeight()));
    EXPECT_GE(box.h, field.getTopIndent() + line + field.getBorder().getTopAndBottom());
}

// The box keeps its width and moves left into what its holder shows; only
// a view narrower than the box cuts it.
TEST(ColumnLayout, RenameBoxMovesIntoTheShownStretch) {
    struct Case {
        const char* name;
        ChipRect box;
        int left, right;
        ChipRect placed;
    };
    const Case cases[] = {
        {"room enough", {4, 1, 110, 22}, 0, 1240, {4, 1, 110, 22}},
        {"the last narrow column", {1170, 1, 110, 22}, 0, 1240, {1130, 1, 110, 22}},
        {"ends exactly at the edge", {1130, 1, 110, 22}, 0, 1240, {1130, 1, 110, 22}},
        {"left of a scrolled view", {4, 1, 110, 22}, 300, 1540, {300, 1, 110, 22}},
        {"right of a scrolled view", {1500, 1, 110, 22}, 300, 1540, {1430, 1, 110, 22}},
        {"a view narrower than the box", {40, 1, 110, 22}, 10, 90, {10, 1, 80, 22}},
        {"no view at all", {40, 1, 110, 22}, 10, 10, {10, 1, 0, 22}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeRenameBox(c.box, c.left, c.right), c.placed) << c.name;
}

TEST(ChipLayout, HotZones) {
    struct Case {
        int w;
        int auditionBegin, auditionEnd, muteBegin, muteEnd;
    };
    const Case cases[] = {
        {100, 79, 93, 65, 79},   // [w - 21, w - 7) and [w - 35, w - 21)
        {44, 23, 37, 9, 23},
        {30, 9, 23, 7, 9},       // inner 16: a 2 px mute zone
        {14, 7, 7, 7, 7},        // no zones at all
        {0, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        const ChipZones z = chipZones(c.w);
        EXPECT_EQ(z.auditionBegin, c.auditionBegin) << c.w;
        EXPECT_EQ(z.auditionEnd, c.auditionEnd) << c.w;
        EXPECT_EQ(z.muteBegin, c.muteBegin) << c.w;
        EXPECT_EQ(z.muteEnd, c.muteEnd) << c.w;
    }
    EXPECT_EQ(chipZoneAt(92, 100), ChipZone::Audition);
    EXPECT_EQ(chipZoneAt(93, 100), ChipZone::Body);  // the 7 px margin
    EXPECT_EQ(chipZoneAt(78, 100), ChipZone::Mute);
    EXPECT_EQ(chipZoneAt(64, 100), ChipZone::Body);
    for (int x = 0; x < 14; ++x) EXPECT_EQ(chipZoneAt(x, 14), ChipZone::Body);
    // The name needs more than 44 px; the solo badge is whole from 58 px.
    EXPECT_EQ(chipZones(44).nameWidth, 0);
    EXPECT_EQ(chipZones(45).nameWidth, 1);
    EXPECT_EQ(soloBadgeWidth(44), 0);
    EXPECT_EQ(soloBadgeWidth(50), 6);
    EXPECT_EQ(soloBadgeWidth(58), 14);
    EXPECT_EQ(soloBadgeWidth(200), 14);
}

TEST(ChipLayout, DragThresholdIsHorizontalAndStrict) {
    EXPECT_FALSE(startsDrag(0.0f));
    EXPECT_FALSE(startsDrag(8.0f));
    EXPECT_FALSE(startsDrag(-8.0f));
    EXPECT_TRUE(startsDrag(8.5f));
    EXPECT_TRUE(startsDrag(-8.5f));
}

TEST(ChipLayout, InkAndSilence) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(darkInkOn(kT5GroupColours[i]), i == 1 || i == 14) << i;
    EXPECT_FALSE(chipSilenced(false, false, false));
    EXPECT_TRUE(chipSilenced(true, false, false));
    EXPECT_TRUE(chipSilenced(false, false, true));   // someone else is soloed
    EXPECT_FALSE(chipSilenced(false, true, true));
    EXPECT_TRUE(chipSilenced(true, true, true));     // muted beats solo
}

TEST(DetailStripText, RateText) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0k"}, {1000, "1k"}, {48000, "48k"}, {96000, "96k"}, {44100, "44.1k"},
        {88200, "88.2k"}, {22050, "22.1k"}, {999, "1.0k"}, {384000, "384k"}, {11025, "11.0k"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(DetailStrip::rateText(rate), text) << rate;
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
