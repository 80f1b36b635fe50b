/*
 * Converts between dynamics values and canvas pixels and sizes the canvas for its zoom and rows.
 * Columns and handles both get their x from dynamicsX, so a handle stays centred on the edge where
 * two columns meet; valueForX goes the other way for a pointer, and dragBoundTo limits a dragged
 * value. The functions keep no state, and only dragBoundTo changes an argument.
 */
#include "ui/editor/columns/CanvasLayout.h"

#include <algorithm>
#include <cmath>

namespace tw6::ui::zovedit::logic {

int canvasWidth(int viewWidth, double zoom) { return static_cast<int>(std::lround(viewWidth * zoom)); }

int canvasHeight(int viewHeight, const std::vector<int>& rowsPerLane) {
    int h = viewHeight;
    for (int rows : rowsPerLane) h = std::max(h, kCanvasRowPitch * rows + kCanvasRowExtra);
    return h;
}

int dynamicsX(int value, int canvasW) {
    return static_cast<int>(std::lround(value / static_cast<double>(kDynamicsTop) * canvasW));
}

std::vector<ColumnSpan> columnSpans(const std::vector<int>& bounds, int columns, int canvasW) {
    std::vector<ColumnSpan> spans;
    spans.reserve(static_cast<std::size_t>(std::max(columns, 0)));
    int left = 0;
    int lower = 0;
    for (int i = 0; i < columns; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const int upper = at < bounds.size() ? bounds[at] : kDynamicsTop;
        const int right = dynamicsX(upper, canvasW);
        ColumnSpan s;
        s.x = left;
        // The next column starts at right, not at the end of this width, so a widened column
        // overlaps it: bound 6 on a 10 px canvas rounds to x 0, and both columns start there.
        s.width = std::max(right - left, kMinColumnWidth);
        s.lower = lower;
        s.upper = upper;
        spans.push_back(s);
        left = right;
        lower = upper;
    }
    return spans;
}

int handleX(int value, int canvasW) { return dynamicsX(value, canvasW) - kHandleWidth / 2; }

int valueForX(float x, int canvasW) {
    const float w = static_cast<float>(canvasW < 2 ? 1 : canvasW);
    const float v = x / w;
    if (!(v >= 0.0f)) return 0;  // left of the canvas (and a NaN) gives 0
    return static_cast<int>(std::lround(std::min(v, 1.0f) * kDynamicsTop));
}

double wheelScrollStart(double start, float deltaX, float deltaY) {
    const float delta = std::abs(deltaX) > std::abs(deltaY) ? deltaX : deltaY;
    return start - static_cast<double>(delta) * kWheelScrollPixels;
}

bool dragBoundTo(std::vector<int>& bounds, int b, int value) {
    if (b < 0 || static_cast<std::size_t>(b) >= bounds.size()) return false;
    const std::size_t at = static_cast<std::size_t>(b);
    const int lo = at == 0 ? kLowestBound : bounds[at - 1] + kBoundGap;
    const int hi = at + 1 < bounds.size() ? bounds[at + 1] - kBoundGap : kHighestBound;
    if (lo > hi) return true;
    // Between neighbours at 40 and 60 the bound may run from 46 to 54, so a value of 58 gives 54.
    bounds[at] = std::max(lo, std::min(hi, value));
    return true;
}

}  // namespace tw6::ui::zovedit::logic
