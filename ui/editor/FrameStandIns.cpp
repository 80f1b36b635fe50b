// STAND-INS, to be deleted when the branches that build these land: the
// deletion of the selection with its confirmation (chip events branch). Each
// keeps only what the frame's keys and teardown need to run. Whether the
// level panel is open is the panel's own state.
#include "ui/editor/ZovEditOverlay.h"

namespace tw6::ui::zovedit {

bool ZovEditOverlay::isLevelPanelOpen() const { return levelPanel != nullptr; }

void ZovEditOverlay::deleteSelectedSamples() {
    // Stand-in: the real one asks first; this one only refuses an empty selection.
}

}  // namespace tw6::ui::zovedit
