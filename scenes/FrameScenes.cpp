// The editor's frame as a new library opens: the placeholder's four empty
// dynamic groups, at the window's usual size and at a cramped one.
#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace {

std::unique_ptr<juce::Component> emptyGroups(int w, int h) {
    // No path and no model: the placeholder library with Ghost, Soft,
    // Medium and Hard and no sample.
    auto overlay = std::make_unique<tw6::ui::zovedit::ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    overlay->model().filter = {0, 0};
    overlay->setSize(w, h);
    overlay->rebuildStructure();
    return tw6::scenes::onBackdrop(std::move(overlay));
}

const tw6::scenes::Registration kEmptyGroups("editor-empty-groups", [] { return emptyGroups(1280, 720); });
const tw6::scenes::Registration kEmptyGroupsSmall("editor-empty-groups-small", [] { return emptyGroups(640, 420); });

}  // namespace
