// The canvas geometry: columns and handles from the bounds, zoomed widths,
// the tallest column, the value under an x and the clamps of a dragged bound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/editor/columns/CanvasLayout.h"

namespace tw6::ui::zovedit::logic {
namespace {

TEST(CanvasLayout, ColumnsAndHandlesFromTheBounds) {
    // Bounds 32, 64 and 96 on a canvas 1270 px wide.
    const auto spans = columnSpans({32, 64, 96}, 4, 1270);
    const std::vector<ColumnSpan> expected = {
        {0, 320, 0, 32}, {320, 320, 32, 64}, {640, 320, 64, 96}, {960, 310, 96, 127}};
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(handleX(32, 1270), 313);
    EXPECT_EQ(handleX(64, 1270), 633);
    EXPECT_EQ(handleX(96, 1270), 953);

    // More columns than bounds + 1: the extra ones end at 127 and keep 1 px.
    const auto extra = columnSpans({64}, 3, 254);
    EXPECT_EQ(extra[1], (ColumnSpan{128, 126, 64, 127}));
    EXPECT_EQ(extra[2], (ColumnSpan{254, 1, 127, 127}));
    // A canvas of no width: every column still 1 px wide.
    for (const ColumnSpan& s : columnSpans({32, 64, 96}, 4, 0)) EXPECT_EQ(s.width, 1);
    EXPECT_TRUE(columnSpans({}, 0, 500).empty());
}

TEST(CanvasLayout, ZoomedWidthAndTallestColumn) {
    EXPECT_EQ(canvasWidth(600, 2.0), 1200);
    EXPECT_EQ(canvasWidth(601, 1.25), 751);  // 751.25
    EXPECT_EQ(canvasWidth(0, 4.0), 0);
    // A view taller than every column is the canvas height.
    EXPECT_EQ(canvasHeight(400, {1, 3, 14}), 400);
    EXPECT_EQ(canvasHeight(400, {1, 20, 3}), 26 * 20 + 18);
    EXPECT_EQ(canvasHeight(400, {}), 400);
}

TEST(CanvasLayout, ValueUnderAnX) {
    struct Row {
        float x;
        int canvasW;
        int value;
    } rows[] = {
        {-5.0f, 1270, 0},   {0.0f, 1270, 0},    {635.0f, 1270, 64},  // 63.5 rounds away from zero
        {10.0f, 1270, 1},   {1270.0f, 1270, 127}, {5000.0f, 1270, 127},
        {0.5f, 0, 64},      {0.5f, 1, 64},      // a canvas under 2 px counts as 1 px
        {std::numeric_limits<float>::quiet_NaN(), 1270, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(valueForX(r.x, r.canvasW), r.value) << r.x << " on " << r.canvasW;
}

TEST(CanvasLayout, WheelOverAScrollBarMovesItsView) {
    constexpr float kNotch = 50.0f / 256.0f;  // one wheel notch under X11
    struct Row {
        double start;
        float dx, dy;
        double next;
    };
    const Row rows[] = {
        {0.0, 0.0f, -kNotch, 50.0},     // wheel down: further into the content
        {100.0, 0.0f, kNotch, 50.0},    // wheel up: back
        {100.0, -kNotch, 0.0f, 150.0},  // a sideways wheel moves either bar too
        {100.0, -kNotch, 2 * kNotch, 0.0},  // the larger axis wins
        {100.0, 0.0f, 0.0f, 100.0},
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(wheelScrollStart(r.start, r.dx, r.dy), r.next) << r.dx << ", " << r.dy;
}

TEST(CanvasLayout, DraggedBoundKeepsItsNeighboursAtBay) {
    struct Row {
        const char* what;
        std::vector<int> bounds;
        int b;
        int value;
        std::vector<int> expected;
    } rows[] = {
        {"free move", {32, 64, 96}, 1, 50, {32, 50, 96}},
        {"6 above the lower neighbour", {32, 64, 96}, 1, 10, {32, 38, 96}},
        {"6 below the upper neighbour", {32, 64, 96}, 1, 200, {32, 90, 96}},
        {"the first bound stays at or above 6", {32, 64, 96}, 0, 0, {6, 64, 96}},
        {"the last bound stays at or below 121", {32, 64, 96}, 2, 127, {32, 64, 121}},
        {"a single bound", {64}, 0, 127, {121}},
        // Neighbours less than 12 apart leave no room: the bound stays put
        // rather than passing a neighbour.
        {"no room between neighbours", {10, 14, 20}, 1, 0, {10, 14, 20}},
        {"no room between neighbours, upwards", {10, 14, 20}, 1, 127, {10, 14, 20}},
        {"no room under the first", {5, 10}, 0, 50, {5, 10}},
        {"exactly 12 apart: one place", {10, 16, 22}, 1, 100, {10, 16, 22}},
    };
    for (Row& r : rows) {
        std::vector<int> bounds = r.bounds;
        EXPECT_TRUE(dragBoundTo(bounds, r.b, r.value)) << r.what;
        EXPECT_EQ(bounds, r.expected) << r.what;
    }
    std::vector<int> bounds = {32, 64};
    EXPECT_FALSE(dragBoundTo(bounds, 2, 50));
    EXPECT_FALSE(dragBoundTo(bounds, -1, 50));
    EXPECT_EQ(bounds, (std::vector<int>{32, 64}));
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
