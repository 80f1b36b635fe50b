// STAND-IN, to be deleted when the background hit analysis lands (it defines
// ZovEditOverlay::startHitAnalysis itself): AUTO-SORT sorts what is measured
// already; the model moves nothing while a sample is unmeasured.
#include "ui/editor/ZovEditOverlay.h"

namespace tw6::ui::zovedit {

void ZovEditOverlay::startHitAnalysis(bool sort, bool option) {
    if (!sort || viewModel.openState != logic::ZovEditViewModel::kOpened) return;
    viewModel.model.autoSort(option);
    afterEdit();
}

}  // namespace tw6::ui::zovedit
