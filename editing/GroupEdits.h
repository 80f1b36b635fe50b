// Edits of dynamic groups that the desktop editor and the recipe tool share:
// the normal form of a typed group name, the group that takes over a deleted
// group's samples, and the one command that deletes a group. Both callers
// must give the same name and move the same samples for the same request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// Spaces and tabs stripped at both ends (no other blank: a name may keep
// them), then an ASCII lower-case first letter made upper-case. Empty when
// nothing but spaces and tabs was typed.
std::string normaliseGroupName(const std::string& typed);

// Position of the group that receives group `position`'s samples when it is
// deleted: its left neighbour, or the second group when it is the first.
std::int32_t deletionDestination(std::int32_t position);

// The command that deletes the group at `position`: every sample of the group
// on every channel and articulation, in the group's order, moves to the end
// of the destination's order (sort locks kept); the divider between the two
// goes, so the destination takes over the range; impulses are re-solved and,
// when they cannot give the remaining dividers exactly, the dividers they do
// give are stored. Null when the position is not a group or fewer than two
// groups exist: a library always keeps one group. Takes fresh position keys
// from the model, nothing else.
std::unique_ptr<DeleteBandCmd> deleteBandCommand(ZovEditModel& model, std::int32_t position);

}  // namespace tw6::ui::zovedit::logic
