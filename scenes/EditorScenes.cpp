// The library editor's scenes: the editor on a small fixture library whose
// chips show every state (selected, misplaced, soloed, silenced), and the
// same editor scrolled through a large library.
#include <cmath>

#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

namespace {

using tw6::ui::zovedit::ZovEditOverlay;

// A short decaying hit at `peak`, so the sample is a real sound.
std::vector<float> hit(float peak) {
    std::vector<float> s(2205);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = peak * std::exp(-static_cast<float>(i) / 300.0f) * std::sin(static_cast<float>(i) * 0.31f);
    return s;
}

std::unique_ptr<ZovEditOverlay> editorOn(int groups, int samples, bool states) {
    tw6::maker::Setup setup;
    setup.name = states ? "Studio Snare" : "Large Kick";
    setup.dynamics = groups;
    setup.rooms = 1;
    setup.articulations = 3;
    auto model = std::make_shared<const tw6::fmt::Zov6Model>(tw6::maker::emptyModel(setup, {}));
    auto overlay = std::make_unique<ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    // As the shell mounts a new library.
    overlay->viewModel.openLegacyModel(model, "");
    auto& m = overlay->model();
    m.filter = {0, 0};
    m.drumType = 1;
    tw6::lib::hitsort::Measurement unmeasured;
    for (int i = 0; i < samples; ++i) {
        const int group = i % groups;
        const std::string name = (states ? "Snare center " : "Kick ") + std::to_string(i + 1);
        overlay->viewModel.addExtractedSample(name, hit(0.1f + 0.2f * static_cast<float>(group)), 1, 44100,
                                              0.05 + 0.1 * group, 0, 0, group, unmeasured, false);
    }
    if (states) {
        // Measured levels that put two soft-group samples among the loud
        // ones: their chips are ringed as misplaced.
        for (const auto& [uid, at] : m.liveIndex) {
            const int group = m.bandPosition(m.chips[at].band);
            auto measurement = unmeasured;
            measurement.ok = true;
            measurement.hasValue = true;
            measurement.status = 1;
            double level = -40.0 + 12.0 * group - 0.01 * static_cast<double>(uid);
            if (group == 0 && (uid == 1 || uid == 5)) level = -2.0;
            measurement.level = level;
            measurement.window10Db = measurement.window25Db = measurement.window50Db = level;
            m.setHitMeasurement(uid, measurement);
        }
        m.selection = {2, 6};
        m.anchorUid = 2;
        m.chips[m.liveIndex.at(3)].solo = true;
        m.chips[m.liveIndex.at(7)].solo = true;
        m.chips[m.liveIndex.at(4)].mute = true;
    }
    overlay->setSize(1280, 720);
    overlay->rebuildStructure();
    if (!states) {
        overlay->vScrollBar.setCurrentRangeStart(26 * 40);
        overlay->refreshVisible();
    }
    return overlay;
}

const tw6::scenes::Registration kEditorChips("editor-chips",
                                             [] { return tw6::scenes::onBackdrop(editorOn(4, 22, true)); });
// One selected sample: the detail strip's full face under the canvas.
const tw6::scenes::Registration kEditorDetail("editor-detail-single", [] {
    auto overlay = editorOn(4, 22, true);
    overlay->model().selection = {4};
    overlay->model().anchorUid = 4;
    overlay->refreshVisible();
    return tw6::scenes::onBackdrop(std::move(overlay));
});
const tw6::scenes::Registration kEditorLarge("editor-large-scrolled",
                                             [] { return tw6::scenes::onBackdrop(editorOn(6, 3000, false)); });

}  // namespace
