// Moving a channel or an articulation to another place in its strip, shared
// by the move-channel and move-articulation steps.
#pragma once

#include "editing/ZovEditModel.h"
#include "tool/StepParams.h"

#include <cstdint>

namespace tw6::maker::cli {

// Moves definition `index` of the channels (or articulations) to the 1-based
// display position `position` with one reorder command, after which the order
// keys run 1 to n in display order. A move to where it already is runs
// nothing and succeeds. On false the failure is "refused".
bool moveDef(ui::zovedit::logic::ZovEditModel& model, bool channels, std::uint32_t index, std::int64_t position,
             Failure& failure);

}  // namespace tw6::maker::cli
