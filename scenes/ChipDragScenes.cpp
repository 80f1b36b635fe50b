// A chip drag in progress: three selected samples dragged from the first
// dynamic group over the third, whose column shows the drop wash, with the
// ghost under the pointer.
#include <cmath>

#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace {

using tw6::ui::zovedit::ZovEditOverlay;

std::unique_ptr<juce::Component> chipDrag() {
    auto overlay = std::make_unique<ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    auto& m = overlay->model();
    m.filter = {0, 0};
    std::vector<float> hit(2205);
    for (std::size_t i = 0; i < hit.size(); ++i)
        hit[i] = 0.4f * std::exp(-static_cast<float>(i) / 300.0f) * std::sin(static_cast<float>(i) * 0.31f);
    tw6::lib::hitsort::Measurement unmeasured;
    for (int i = 0; i < 16; ++i) {
        const int group = i % 4;
        overlay->viewModel.addExtractedSample("Tom hit " + std::to_string(i + 1), hit, 1, 44100, 0.1 + 0.1 * group, 0,
                                              0, group, unmeasured, false);
    }
    overlay->setSize(1280, 720);
    overlay->rebuildStructure();
    m.selection = {1, 5, 9};
    m.anchorUid = 1;
    overlay->refreshVisible();
    auto& column = *overlay->columns[2];
    overlay->columns[0]->callbacks.onChipDrag(1, column.localPointToGlobal(juce::Point<int>(60, 120)));
    return tw6::scenes::onBackdrop(std::move(overlay));
}

const tw6::scenes::Registration kChipDrag("editor-chip-drag", chipDrag);

}  // namespace
