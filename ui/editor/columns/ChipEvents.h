// What the editor does with the clicks, drags and typed names its columns
// report: the selection rules, the samples a gesture acts on, the drop target
// under the pointer, the drag ghost's look, the move on a drop, group renames
// and the commit of a dragged dynamics boundary. Pure functions of the
// editable model, so every rule is tested without a mouse; the overlay only
// forwards events here and refreshes afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// A click on a sample (no command, no undo step). `toggle` (Command/Ctrl)
// flips the sample in the selection and makes it the anchor, and wins over
// `extend` (Shift). `extend` with a live anchor in the same group selects
// every visible sample ranked between the two, both included, and keeps the
// anchor. Anything else selects just the sample and makes it the anchor. A
// uid that is not live changes nothing; false then.
bool clickSample(ZovEditModel& model, std::uint64_t uid, bool toggle, bool extend);

// Empties the selection and the anchor; false when nothing was selected.
bool clearSelection(ZovEditModel& model);

// The samples a drag or menu on `uid` acts on: the whole selection, in the
// selection's own order, when `uid` is selected and at least two are; else
// just `uid`.
std::vector<std::uint64_t> gestureTargets(const ZovEditModel& model, std::uint64_t uid);

// The group under canvas x: the last column whose [x, x + width) holds it;
// past the ends, the first (left of everything) or the last column; -1 when
// there is no column. Columns are given as (x, width) in group order.
int dropTargetAt(const std::vector<std::pair<int, int>>& columns, int x);

// What the drag ghost shows for a dragged sample.
struct GhostLook {
    std::string name;     // the sample's name; "Sample" when it has none
    int colourIndex = 0;  // entry of the group colours: group position & 15; 15 for an unknown group
    int count = 1;        // samples the drop will act on
    bool operator==(const GhostLook&) const = default;
};
GhostLook ghostLook(const ZovEditModel& model, std::uint64_t uid);

constexpr int kGhostHeight = 22;
// min(max(first column width, 126) - 6, 220).
int ghostWidth(int firstColumnWidth);

// The drop of a dragged sample on group `target`. Nothing moves when the
// drop was cancelled, there is no target, the sample is not live or already
// in the target group; false then. Otherwise the gesture's targets go to the
// end of the target group, locked against auto-sort, as one "Move samples"
// step (samples already there stay put); true.
bool dropSamples(ZovEditModel& model, std::uint64_t uid, int target, bool commit);

// A typed group name (normalised first): one "Rename dynamic" step when the
// position names a group and the normalised name is not empty and differs
// from the current one; true when the command ran.
bool renameGroup(ZovEditModel& model, int position, const std::string& typed);
// The command renameGroup runs, or nothing when it would run none.
std::unique_ptr<RenameBandCmd> renameGroupCmd(const ZovEditModel& model, int position, const std::string& typed);

// Ends a boundary drag: the working bounds become one "Move dynamics
// boundary" step with re-solved impulses (the bounds those impulses give
// when they cannot reproduce the dragged ones exactly), unless they equal
// the model's bounds. The drag state is cleared either way; true when the
// command ran. Nothing happens while no drag is in progress.
bool commitBoundaryDrag(ZovEditModel& model);

}  // namespace tw6::ui::zovedit::logic
