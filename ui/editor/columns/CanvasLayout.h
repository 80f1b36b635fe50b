// The geometry of the column canvas, as pure functions: how wide the zoomed
// canvas is, how tall its tallest column makes it, where each dynamic
// group's column and each boundary handle sit for a list of dynamics
// bounds, and which dynamics value an x on the canvas stands for. The
// overlay only applies these results to its components.
#pragma once

#include <cstdint>
#include <vector>

namespace tw6::ui::zovedit::logic {

inline constexpr int kDynamicsTop = 127;       // the scale runs 0..127; the last group ends at 127
inline constexpr int kHandleWidth = 14;        // a boundary handle, centred on its bound
inline constexpr int kCanvasRowPitch = 26;     // one chip row of a column
inline constexpr int kCanvasRowExtra = 18;     // header row and margin under the last chip row
inline constexpr int kMinColumnWidth = 1;      // a column never vanishes, however narrow its range

// Canvas width for a view `viewWidth` px wide at `zoom`: lround(view × zoom).
int canvasWidth(int viewWidth, double zoom);

// Canvas height: the view's height, or the tallest column's rows when more.
int canvasHeight(int viewHeight, const std::vector<int>& rowsPerLane);

// The x at which dynamics value v sits on a canvas `canvasW` px wide.
int dynamicsX(int value, int canvasW);

// One column's horizontal extent and the dynamics range it covers.
struct ColumnSpan {
    int x = 0;
    int width = 0;
    int lower = 0;
    int upper = 0;
    bool operator==(const ColumnSpan&) const = default;
};
// The columns for `columns` groups over `bounds` (one fewer than the groups
// in a consistent model); a column without a bound of its own ends at 127.
std::vector<ColumnSpan> columnSpans(const std::vector<int>& bounds, int columns, int canvasW);

// The left edge of the handle on bound v: centred on the bound's x.
int handleX(int value, int canvasW);

// The dynamics value under x on a canvas `canvasW` px wide: left of the
// canvas gives 0, right of it 127.
int valueForX(float x, int canvasW);

// Moves bound `b` of a boundary drag's working copy towards `value`,
// keeping 6 levels to each neighbour (and the first bound at or above 6,
// the last at or below 121). When the neighbours leave no room (less than
// 12 apart) the bound stays where it is: moving it past a neighbour would
// break the rising order every later step relies on. False when `b` names
// no bound.
bool dragBoundTo(std::vector<int>& bounds, int b, int value);

// Where a scroll bar's view starts after a wheel movement over the bar: the
// larger of the two wheel axes moves it, so a plain wheel also scrolls the
// horizontal bar; wheel up (positive) scrolls back. Not clamped: the bar
// keeps its range inside its limits.
double wheelScrollStart(double start, float deltaX, float deltaY);
// Pixels per unit of wheel movement: one notch of an X11 wheel (50 / 256)
// moves the view 50 px, about two chip rows.
inline constexpr double kWheelScrollPixels = 256.0;

inline constexpr int kBoundGap = 6;      // levels kept between neighbouring bounds
inline constexpr int kLowestBound = 6;   // the first bound's floor
inline constexpr int kHighestBound = 121;  // the last bound's ceiling

}  // namespace tw6::ui::zovedit::logic
