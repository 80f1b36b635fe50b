// Scenes of the editor's strip gestures and floating panel: the room-channel
// level panel open under its button (one level stored above full, one
// lowered), and a definition being dragged along the articulation strip.
#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/editor/strips/ChannelLevelPanel.h"

namespace {

using tw6::ui::zovedit::ZovEditOverlay;

// Builds an editor that is ready to be measured and clicked. The model is finished before it is
// shared as const, and the structure is rebuilt last, once the library, filter and size are in
// place.
std::unique_ptr<ZovEditOverlay> editorWithRooms(int rooms) {
    tw6::maker::Setup setup;
    setup.name = "Studio Snare";
    setup.dynamics = 4;
    setup.rooms = rooms;
    setup.articulations = 4;
    tw6::fmt::Zov6Model built = tw6::maker::emptyModel(setup, {});
    const char* names[] = {"CENTER", "EDGE", "RIMSHOT", "SIDESTICK"};
    // Bounded by both the library's articulations and the four names, so neither list is read past
    // its end.
    for (std::size_t i = 0; i < built.mtad.articulations.size() && i < 4; ++i) built.mtad.articulations[i].name = names[i];
    if (built.mtad.layers.size() > 1) built.mtad.layers[1].level = 1.5;  // stored above full
    auto model = std::make_shared<const tw6::fmt::Zov6Model>(std::move(built));
    auto overlay = std::make_unique<ZovEditOverlay>(tw6::ui::zovedit::ZovEditDeps{});
    overlay->viewModel.openLegacyModel(model, "");
    overlay->model().filter = {0, 0};
    overlay->setSize(1280, 720);
    overlay->rebuildStructure();
    return overlay;
}

const tw6::scenes::Registration kLevelPanel("editor-level-panel", [] {
    auto overlay = editorWithRooms(3);
    auto& m = overlay->model();
    // Committed before the panel is opened, so the panel comes up with the lowered level already
    // in the model.
    if (m.channels.size() > 2) overlay->commitChannelLevel(2, m.channels[2].id, 0.62);
    overlay->toggleLevelPanel();
    return tw6::scenes::onBackdrop(std::move(overlay));
});

const tw6::scenes::Registration kReorderDrag("editor-reorder-drag", [] {
    auto overlay = editorWithRooms(1);
    auto& strip = overlay->articulationStrip;
    const auto from = strip.segmentBounds(2).getCentre().toFloat();  // EDGE
    // Segment 4 is SIDESTICK, as the names start at segment 1; 8 px more puts the pointer just
    // past its middle.
    const auto to = strip.segmentBounds(4).getCentre().toFloat().translated(8.0f, 0.0f);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The press position stays at the start for both events, and the last argument is true only
    // once the pointer has left it.
    auto event = [&](juce::Point<float> p) {
        return juce::MouseEvent(source, p, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &strip, &strip, now, from, now, 1,
                                p != from);
    };
    // No mouse-up follows, so the strip is pictured with the drag still under way.
    strip.mouseDown(event(from));
    strip.mouseDrag(event(to));
    return tw6::scenes::onBackdrop(std::move(overlay));
});

}  // namespace
