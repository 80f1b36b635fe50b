// The auto-sort progress card over the library editor, part way through
// analysing an imported library.
#include <cmath>

#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace {

using tw6::ui::zovedit::ZovEditOverlay;

std::vector<float> hit(float peak) {
    std::vector<float> s(4410);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = peak * std::exp(-static_cast<float>(i) / 500.0f) * std::sin(static_cast<float>(i) * 0.21f);
    return s;
}

std::unique_ptr<juce::Component> progressCard() {
    tw6::maker::Setup setup;
    setup.name = "Tom Floor";
    setup.dynamics = 4;
    setup.rooms = 0;
    setup.articulations = 1;
    auto overlay = std::make_unique<ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    // The scene shows the card as it stands; no run moves it on.
    overlay->analysisPoll.stopTimer();
    overlay->viewModel.openLegacyModel(std::make_shared<const tw6::fmt::Zov6Model>(tw6::maker::emptyModel(setup, {})), "");
    overlay->model().filter = {0, 0};
    for (int i = 0; i < 12; ++i)
        overlay->viewModel.addExtractedSample("Tom " + std::to_string(i + 1), hit(0.1f + 0.07f * static_cast<float>(i)), 1,
                                              44100, 0.1, 0, 0, 0, tw6::lib::hitsort::Measurement{}, false);
    overlay->setSize(1280, 720);
    overlay->rebuildStructure();
    overlay->showHitSortProgress();
    overlay->hitSortProgress->progress = 5.0 / 12.0;
    return tw6::scenes::onBackdrop(std::move(overlay));
}

const tw6::scenes::Registration kProgressCard("editor-analysis-progress", progressCard);

}  // namespace
