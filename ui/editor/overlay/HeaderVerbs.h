// What the library editor's header verbs decide, apart from any component:
// where "＋" splits the dynamics, which drum type a chip item stands for, how
// a zoom request snaps and where the view then starts, what the strips' "＋"
// adds, what a strip click or drag asks for, and how the detail strip cycles
// a sample's channel or articulation. Each creator returns the command the
// verb runs, or nothing when the verb ends silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/SampleEdits.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// A group narrower than this many levels is not split: both halves would be
// too narrow to tell their hits apart.
inline constexpr int kMinSplitWidth = 12;
// The zoom steps in quarters between these limits.
inline constexpr double kZoomStep = 0.25;
inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 4.0;
// The zoom buttons move two steps, the wheel one.
inline constexpr double kZoomButtonStep = 0.5;

// Where "＋" puts a new group: with no group, one group at position 0 with
// impulse 0.5; otherwise the first widest group w (of `groups`, its span
// lo..hi with 0 and 127 at the ends) is cut at lround((lo + hi) / 2), the new
// group taking the upper half at position w + 1, and the impulses are solved
// for the new dividers (the dividers they give when not exactly). Nothing
// when the widest group is narrower than kMinSplitWidth.
struct GroupSplit {
    std::int32_t position = 0;
    std::vector<int> bounds;
    std::vector<double> impulses;
};
std::optional<GroupSplit> planGroupSplit(const std::vector<int>& bounds, std::size_t groups);

// The add-group command, a new group "New" with the next group id (the
// counter grows only when a command is made).
std::unique_ptr<AddBandCmd> addGroupCmd(ZovEditModel& model);

// The drum-type command for chip item `itemId` (1 KICK .. 6 UNKNOWN stand for
// drum types 0 .. 5); nothing for an id outside 1..6 or the current type.
std::unique_ptr<SetDrumTypeCmd> drumTypeCmd(const ZovEditModel& model, int itemId);

// A zoom request rounded to the nearest quarter (halves away from zero) and
// held within 1..4.
double snapZoom(double zoom);

// The new start of the horizontal view after zooming from `oldZoom` to
// `newZoom`, keeping the canvas point under `anchor` (an x in the view,
// negative for its middle) in place; `start` when the view or the old zoom
// is not positive. Not limited to the scroll range.
double zoomedViewStart(double start, double anchor, double viewWidth, double oldZoom, double newZoom);

// The name "＋" gives the next channel: "Room " and the letter that follows
// the number of channels (A with one channel, B with two, C with three);
// plain "Room" for a list without any channel.
std::string newChannelName(std::size_t channelCount);
// The name "＋" gives the next articulation: the first of EDGE, SIDESTICK,
// FLAM and RUFF that no articulation has as its exact name, else "ART " and
// the number of articulations + 1.
std::string newArticulationName(const std::vector<ZovEditModel::NamedDef>& articulations);

// The command of a strip's "＋": the next name, id = the largest id + 1.
std::unique_ptr<AddDefCmd> addDefCmd(const ZovEditModel& model, bool isChannel);

// What a click on strip segment `segment` asks for: "＋" adds a definition;
// any other segment asks for filter value -1 ("ALL" and anything before it)
// or the definition behind it.
struct SegmentChoice {
    bool add = false;
    std::int32_t filterValue = -1;
};
SegmentChoice segmentChoice(const std::vector<int>& order, int segment);

// The model's reorder for a strip drag from display position `from` to `to`
// (both among the definitions, from 0); nothing for a position out of range
// or equal positions.
struct ReorderRequest {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool after = false;

    bool operator==(const ReorderRequest&) const = default;
};
std::optional<ReorderRequest> reorderRequest(const std::vector<int>& order, int from, int to);

// The detail strip's cycle: the sample moves to the next channel ('l') or
// articulation ('a'), wrapping after the last, and to the end of its group
// (the model's next position key is taken). Nothing for a uid that is not a
// live sample, another field, or an empty definition list.
std::unique_ptr<AssignFieldCmd> cycleFieldCmd(ZovEditModel& model, std::uint64_t uid, char field);

// The answers of the close question, as its buttons return them.
enum class CloseAnswer : int { Cancel = 0, Save = 1, Discard = 2 };

}  // namespace tw6::ui::zovedit::logic
