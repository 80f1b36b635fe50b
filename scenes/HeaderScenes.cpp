// The editor's header at its limits: a long library name, all four channels
// (the channel strip's "＋" disabled), more articulations than fit (the
// strip scrolls in its viewport), an unknown drum type and zoom 2.5.
#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace {

using tw6::ui::zovedit::ZovEditOverlay;

std::unique_ptr<ZovEditOverlay> crowdedHeader() {
    tw6::maker::Setup setup;
    setup.name = "Vintage Maple Floor Tom With Felt Beater, Close And Far Rooms";
    setup.dynamics = 5;
    setup.rooms = 3;
    setup.articulations = 9;
    auto model = std::make_shared<const tw6::fmt::Zov6Model>(tw6::maker::emptyModel(setup, {}));
    auto overlay = std::make_unique<ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    // As the shell mounts a new library.
    overlay->viewModel.openLegacyModel(model, "");
    overlay->model().filter = {2, 1};
    overlay->model().drumType = 5;
    overlay->setSize(1280, 520);
    overlay->rebuildStructure();
    overlay->setZoom(2.5, -1.0f);
    return overlay;
}

const tw6::scenes::Registration kCrowdedHeader("editor-header-crowded",
                                                [] { return tw6::scenes::onBackdrop(crowdedHeader()); });

}  // namespace
