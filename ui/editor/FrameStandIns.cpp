// STAND-INS, to be deleted when the branches that build these land: the
// header row's layout and the zoom (header verbs), the level panel (level
// panel branch) and the deletion of the selection with its confirmation
// (chip events branch). Each keeps only what the frame's keys, wheel and
// teardown need to run.
#include <algorithm>
#include <cmath>

#include "ui/editor/ZovEditOverlay.h"

namespace tw6::ui::zovedit {

void ZovEditOverlay::deleteSelectedSamples() {
    // Stand-in: the real one asks first; this one only refuses an empty selection.
}

}  // namespace tw6::ui::zovedit
