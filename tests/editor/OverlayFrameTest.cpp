// The overlay's frame as a user meets it: children where the layout puts
// them, columns and handles from the bounds, the zoomed and scrolled canvas,
// the detail strip, boundary drags through the handle's own mouse events,
// the keys, the wheel, background clicks and the teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include "editing/DynamicsArithmetic.h"
#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/columns/CanvasLayout.h"
#include "ui/editor/overlay/FrameLayout.h"
#include "ui/editor/strips/ChannelLevelPanel.h"
#include "ui/kit/T6VizService.h"

namespace tw6::ui::zovedit {
namespace {

using test::currentAlert;

using test::overlayOn;

// An overlay 1312 px wide has a canvas of 1270 px at zoom 1.
constexpr int kWide = 1312;

std::unique_ptr<ZovEditOverlay> fourGroups(int w = kWide, int h = 760) {
    auto o = overlayOn(test::spreadLibrary(40, 1, 1, 4), w, h);
    o->model().bounds = {32, 64, 96};
    o->refreshVisible();
    return o;
}

TEST(OverlayFrame, ChildrenGoWhereTheLayoutPutsThem) {
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{640, 420}, std::pair{kWide, 900}}) {
        auto o = overlayOn(test::spreadLibrary(8, 1, 2, 4), w, h);
        const logic::FrameRects f = logic::frameLayout(w, h, o->frameMeasures());
        EXPECT_EQ(o->drumTypeCaption.getBounds(), f.drumCaption);
        EXPECT_EQ(o->drumTypeChip.getBounds(), f.drumBox);
        EXPECT_EQ(o->channelStrip.getBounds(), f.channelStrip);
        EXPECT_EQ(o->levelsButton.getBounds(), f.levelsButton);
        EXPECT_EQ(o->channelCaption.getBounds(), f.channelCaption);
        EXPECT_EQ(o->articulationCaption.getBounds(), f.articulationCaption);
        EXPECT_EQ(o->articulationViewport.getBounds(), f.articulationViewport);
        EXPECT_EQ(o->articulationStrip.getWidth(), f.articulationStrip.getWidth());
        EXPECT_EQ(o->detailStrip.getBounds(), f.detailStrip);
        EXPECT_EQ(o->zoomOutButton.getBounds(), f.zoomOut);
        EXPECT_EQ(o->zoomLabel.getBounds(), f.zoomReadout);
        EXPECT_EQ(o->zoomInButton.getBounds(), f.zoomIn);
        EXPECT_EQ(o->sessionHitsAxis.getBounds(), f.hitsAxis);
        EXPECT_EQ(o->hScrollBar.getBounds(), f.hScrollBar);
        EXPECT_EQ(o->vScrollBar.getBounds(), f.vScrollBar);
        EXPECT_EQ(o->columnsBounds, f.viewport);
        EXPECT_EQ(o->columnsArea.getBounds(), f.viewport);
        EXPECT_EQ(o->panelBounds, f.card);
        // The header row is laid out inside its own rectangle.
        EXPECT_TRUE(f.header.contains(o->closeButton.getBounds().getCentre()));
        // The measured widths are the texts' own.
        EXPECT_EQ(o->frameMeasures().drumCaptionWidth,
                  static_cast<int>(std::ceil(widgets::textWidth(o->drumTypeCaption.getFont(), "DRUM TYPE"))));
    }
}

TEST(OverlayFrame, ColumnsAndHandlesFollowTheBounds) {
    auto o = fourGroups();
    ASSERT_EQ(o->canvas.getWidth(), 1270);
    const int expectX[] = {0, 320, 640, 960}, expectW[] = {320, 320, 320, 310};
    const int lower[] = {0, 32, 64, 96}, upper[] = {32, 64, 96, 127};
    ASSERT_EQ(o->columns.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const BandColumn& c = *o->columns[i];
        EXPECT_EQ(c.getX(), expectX[i]);
        EXPECT_EQ(c.getWidth(), expectW[i]);
        EXPECT_EQ(c.getHeight(), o->canvas.getHeight());
        EXPECT_EQ(c.rangeText, logic::bandRangeText(lower[i], upper[i], 10));
    }
    EXPECT_EQ(o->columns[0]->rangeText, " 0\xe2\x80\x93" "32 \xc2\xb7 10 SAMPLES ");
    const int handleX[] = {313, 633, 953};
    ASSERT_EQ(o->boundaryEditors.size(), 3);
    for (int j = 0; j < 3; ++j) {
        const BoundaryEditor& b = *o->boundaryEditors[j];
        EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(handleX[j], 0, 14, o->canvas.getHeight()));
        EXPECT_EQ(b.value, upper[j]);
        EXPECT_EQ(b.getTitle(), "Dynamics boundary " + juce::String(upper[j]));
        // In front of every column.
        EXPECT_GT(o->canvas.getIndexOfChildComponent(&b), o->canvas.getIndexOfChildComponent(o->columns[3]));
    }
    EXPECT_EQ(o->sessionHitsAxis.boundaryFractions, (std::vector<double>{32 / 127.0, 64 / 127.0, 96 / 127.0}));
}

TEST(OverlayFrame, ZoomedAndScrolledCanvas) {
    {   // Zoom 2.0 with a column area 600 px wide: a canvas of 1200 px.
        auto o = overlayOn(test::spreadLibrary(8, 1, 1, 4), 642, 600);
        ASSERT_EQ(o->columnsBounds.getWidth(), 600);
        o->zoom = 2.0;
        o->layoutCanvas();
        EXPECT_EQ(o->canvas.getWidth(), 1200);
        EXPECT_EQ(o->hScrollBar.getRangeLimit(), juce::Range<double>(0.0, 1200.0));
        EXPECT_EQ(o->hScrollBar.getCurrentRangeSize(), 600.0);
        o->hScrollBar.setCurrentRangeStart(300.0, juce::dontSendNotification);
        o->layoutCanvas();
        EXPECT_EQ(o->canvas.getX(), -300);
        EXPECT_EQ(o->sessionHitsAxis.scrollX, 300);
        EXPECT_EQ(o->sessionHitsAxis.contentWidth, 1200);
        // Scrolling past the end is clamped into the range on the next layout.
        o->zoom = 1.0;
        o->layoutCanvas();
        EXPECT_EQ(o->hScrollBar.getCurrentRangeStart(), 0.0);
        EXPECT_EQ(o->canvas.getX(), 0);
    }
    {   // A column area taller than every column: the canvas is the view.
        auto o = overlayOn(test::spreadLibrary(8, 1, 1, 4), 1280, 720);
        EXPECT_EQ(o->canvas.getHeight(), o->columnsBounds.getHeight());
        EXPECT_EQ(o->vScrollBar.getRangeLimit(), juce::Range<double>(0.0, o->columnsBounds.getHeight()));
        EXPECT_EQ(o->vScrollBar.getCurrentRange(), o->vScrollBar.getRangeLimit());
    }
    {   // A column taller than the view: the canvas holds its rows.
        auto o = overlayOn(test::spreadLibrary(400, 1, 1, 1), 1280, 720);
        const int rows = logic::laneLayout(400, o->columnsBounds.getHeight()).rowsPerLane;
        EXPECT_EQ(o->canvas.getHeight(), 26 * rows + 18);
        EXPECT_EQ(o->vScrollBar.getRangeLimit().getEnd(), 26.0 * rows + 18);
    }
    {   // Nothing to lay out in: the canvas is empty, the columns keep 1 px.
        auto o = overlayOn(test::spreadLibrary(8, 1, 1, 4), 20, 20);
        EXPECT_EQ(o->canvas.getWidth(), 0);
        for (auto* c : o->columns) EXPECT_EQ(c->getWidth(), 1);
        EXPECT_EQ(o->sessionHitsAxis.contentWidth, 1);
    }
}

TEST(OverlayFrame, DetailStripTellsTheSelection) {
    auto o = fourGroups();
    auto& m = o->model();
    m.selection = {3};
    logic::ZChip& chip = m.chips[m.liveIndex.at(3)];
    chip.rate = 44100;
    chip.bits = 24;
    chip.channels = 1;
    chip.level = 0.5;
    o->refreshVisible();
    EXPECT_EQ(o->detailStrip.uid, 3u);
    EXPECT_TRUE(o->detailStrip.selectionText.empty());
    EXPECT_EQ(o->detailStrip.name, m.displayName(chip, m.rankOf(chip)));
    EXPECT_EQ(o->detailStrip.channelName, m.channels[chip.channel].name);
    EXPECT_NEAR(o->detailStrip.powerDb, -6.0206, 1e-3);
    EXPECT_EQ(o->detailStrip.formatText, "44.1k \xc2\xb7 24-bit \xc2\xb7 1 mic");
    chip.channels = 2;
    chip.rate = 48000;
    o->refreshVisible();
    EXPECT_EQ(o->detailStrip.formatText, "48k \xc2\xb7 24-bit \xc2\xb7 2 mics");

    m.selection = {3, 4};
    o->refreshVisible();
    EXPECT_EQ(o->detailStrip.uid, 0u);
    EXPECT_EQ(o->detailStrip.selectionText, "2 selected");

    // A click on the overlay's own background clears the selection.
    o->mouseDown(test::mouseAt(*o, {5.0f, 5.0f}));
    EXPECT_TRUE(m.selection.empty());
    EXPECT_EQ(m.anchorUid, 0u);
    EXPECT_TRUE(o->detailStrip.selectionText.empty());
}

// Drags handle `b` through its own mouse events, to each canvas x in turn.
struct HandleDrag {
    ZovEditOverlay& o;
    int b;
    BoundaryEditor& handle() { return *o.boundaryEditors[b]; }
    juce::MouseEvent at(float canvasX) {
        return test::mouseAt(handle(), {canvasX - static_cast<float>(handle().getX()), 20.0f});
    }
    void press() { handle().mouseDown(at(static_cast<float>(handle().getX() + 7))); }
    void moveTo(float canvasX) { handle().mouseDrag(at(canvasX)); }
    void release() { handle().mouseUp(at(static_cast<float>(handle().getX() + 7))); }
};

float xOfValue(const ZovEditOverlay& o, int v) { return static_cast<float>(v) / 127.0f * static_cast<float>(o.canvas.getWidth()); }

TEST(OverlayFrame, BoundaryDragIsOneStepAndNoneWithoutMovement) {
    auto o = overlayOn(test::spreadLibrary(40, 1, 1, 4), kWide, 760);
    auto& m = o->model();
    auto& undo = o->undoManager();
    undo.clearUndoHistory();
    const std::vector<int> start = m.bounds;
    ASSERT_EQ(start.size(), 3u);
    HandleDrag drag{*o, 1};

    // Press and release: nothing recorded.
    drag.press();
    EXPECT_EQ(m.draggedDivider, 1);
    drag.release();
    EXPECT_EQ(m.draggedDivider, -1);
    EXPECT_FALSE(undo.canUndo());

    // Away and back to where it started: nothing recorded either.
    drag.press();
    drag.moveTo(xOfValue(*o, start[1] + 5));
    drag.moveTo(xOfValue(*o, start[1]));
    drag.release();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(m.bounds, start);

    // Many drag events: the columns follow live, the model only on release.
    const std::uint64_t edits = m.editCount;
    drag.press();
    const int target = (start[0] + start[2]) / 2 == start[1] ? start[1] + 3 : (start[0] + start[2]) / 2;
    for (int step = 1; step <= 10; ++step)
        drag.moveTo(xOfValue(*o, start[1] + (target - start[1]) * step / 10));
    EXPECT_EQ(m.bounds, start);
    EXPECT_EQ(m.editCount, edits);
    EXPECT_EQ(m.dragBounds[1], target);
    EXPECT_EQ(o->columns[2]->getX(), logic::dynamicsX(target, o->canvas.getWidth()));
    EXPECT_EQ(o->boundaryEditors[1]->getTitle(), "Dynamics boundary " + juce::String(target));
    drag.release();
    test::pumpMessages(20);
    EXPECT_EQ(m.bounds[1], target);
    EXPECT_EQ(undo.getUndoDescription(), "Move dynamics boundary");
    EXPECT_EQ(o->columns[2]->getX(), logic::dynamicsX(target, o->canvas.getWidth()));
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(m.bounds, start);
    EXPECT_FALSE(undo.canUndo());  // the ten drag events made one step
    test::pumpMessages(20);
    EXPECT_EQ(o->columns[2]->getX(), logic::dynamicsX(start[1], o->canvas.getWidth()));
}

TEST(OverlayFrame, BoundaryDragClamps) {
    auto o = overlayOn(test::spreadLibrary(40, 1, 1, 4), kWide, 760);
    auto& m = o->model();
    const std::vector<int> start = m.bounds;
    {   // Far left of the canvas: 0, then the lower neighbour's limit.
        HandleDrag drag{*o, 1};
        drag.press();
        drag.moveTo(-500.0f);
        EXPECT_EQ(m.dragBounds[1], start[0] + 6);
        drag.moveTo(5000.0f);  // far right: 127, then the upper neighbour's
        EXPECT_EQ(m.dragBounds[1], start[2] - 6);
        drag.moveTo(xOfValue(*o, start[1]));
        drag.release();
    }
    {   // The first and last bounds keep 6 from the ends of the scale.
        HandleDrag first{*o, 0};
        first.press();
        first.moveTo(-500.0f);
        EXPECT_EQ(m.dragBounds[0], 6);
        first.moveTo(xOfValue(*o, start[0]));
        first.release();
        HandleDrag last{*o, 2};
        last.press();
        last.moveTo(5000.0f);
        EXPECT_EQ(m.dragBounds[2], 121);
        last.moveTo(xOfValue(*o, start[2]));
        last.release();
    }
    EXPECT_EQ(m.bounds, start);
    {   // Neighbours less than 12 apart: the bound does not move at all, and
        // the release records nothing.
        m.bounds = {10, 14, 20};
        o->refreshVisible();
        o->undoManager().clearUndoHistory();
        HandleDrag drag{*o, 1};
        drag.press();
        for (float x : {-500.0f, 0.0f, xOfValue(*o, 60), 5000.0f}) {
            drag.moveTo(x);
            EXPECT_EQ(m.dragBounds, (std::vector<int>{10, 14, 20}));
        }
        drag.release();
        EXPECT_FALSE(o->undoManager().canUndo());
        EXPECT_EQ(m.bounds, (std::vector<int>{10, 14, 20}));
    }
}

juce::KeyPress key(int code, juce::ModifierKeys mods = {}) { return juce::KeyPress(code, mods, 0); }

TEST(OverlayFrame, KeysTheEditorHandles) {
    using logic::FrameKey;
    using M = juce::ModifierKeys;
    const int esc = juce::KeyPress::escapeKey;
    struct Row {
        juce::KeyPress key;
        bool panelOpen;
        FrameKey expected;
    } rows[] = {
        {key(esc), true, FrameKey::CloseLevelPanel},
        {key(esc), false, FrameKey::None},
        {key(esc, M::shiftModifier), true, FrameKey::None},
        {key(esc, M::ctrlModifier), true, FrameKey::None},
        {key(esc, M::altModifier), true, FrameKey::None},
        {key(esc, M::commandModifier), true, FrameKey::None},
        {key('Z', M::commandModifier), false, FrameKey::Undo},
        {key('z', M::commandModifier), true, FrameKey::Undo},
        {key('Z', M::commandModifier | M::shiftModifier), false, FrameKey::Redo},
        {key('Z'), false, FrameKey::None},
        {key('Z', M::shiftModifier), false, FrameKey::None},
        {key(juce::KeyPress::deleteKey), false, FrameKey::DeleteSelection},
        {key(juce::KeyPress::backspaceKey), true, FrameKey::DeleteSelection},
        {key('S', M::commandModifier), false, FrameKey::None},
        {key(juce::KeyPress::returnKey), true, FrameKey::None},
    };
    for (const Row& r : rows)
        EXPECT_EQ(logic::frameKeyFor(r.key, r.panelOpen), r.expected) << r.key.getTextDescription();
}

TEST(OverlayFrame, KeysReachUndoDeletionAndTheLevelPanel) {
    auto o = overlayOn(test::spreadLibrary(8, 1, 1, 2));
    auto& m = o->model();
    auto& undo = o->undoManager();
    undo.clearUndoHistory();
    const juce::KeyPress undoKey = key('Z', juce::ModifierKeys::commandModifier);
    const juce::KeyPress redoKey = key('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

    // Nothing to undo: still the editor's key.
    EXPECT_TRUE(o->keyPressed(undoKey));
    m.setChipMute(1, true);
    ASSERT_TRUE(m.liveChip(1)->mute);
    EXPECT_TRUE(o->keyPressed(undoKey));
    EXPECT_FALSE(m.liveChip(1)->mute);
    EXPECT_TRUE(o->keyPressed(redoKey));
    EXPECT_TRUE(m.liveChip(1)->mute);

    // Delete without a selection: handled, nothing asked.
    EXPECT_TRUE(o->keyPressed(key(juce::KeyPress::deleteKey)));
    test::pumpMessages(30);
    EXPECT_EQ(currentAlert(), nullptr);
    // With one: the confirmation comes up, and Cancel keeps the samples.
    m.selection = {2, 3};
    EXPECT_TRUE(o->keyPressed(key(juce::KeyPress::backspaceKey)));
    for (int i = 0; i < 50 && currentAlert() == nullptr; ++i) test::pumpMessages(10);
    ASSERT_NE(currentAlert(), nullptr);
    EXPECT_EQ(currentAlert()->getName(), "Delete samples");
    currentAlert()->exitModalState(0);
    for (int i = 0; i < 50 && currentAlert() != nullptr; ++i) test::pumpMessages(10);
    test::pumpMessages(30);  // the alert's callback and deletion run from the message loop
    EXPECT_EQ(m.liveCount, 8u);

    // Escape closes an open level panel, unless a modifier is held.
    EXPECT_FALSE(o->keyPressed(key(juce::KeyPress::escapeKey)));
    o->toggleLevelPanel();
    ASSERT_TRUE(o->isLevelPanelOpen());
    EXPECT_FALSE(o->keyPressed(key(juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier)));
    EXPECT_TRUE(o->isLevelPanelOpen());
    EXPECT_TRUE(o->keyPressed(key(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(o->isLevelPanelOpen());
    EXPECT_FALSE(o->levelsButton.active);
    // Other keys go on to the window.
    EXPECT_FALSE(o->keyPressed(key('S', juce::ModifierKeys::commandModifier)));
}

juce::MouseWheelDetails wheelBy(float dy) {
    juce::MouseWheelDetails w{};
    w.deltaX = 0.0f;
    w.deltaY = dy;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

TEST(OverlayFrame, WheelZoomsInsideTheViewportOnly) {
    auto o = fourGroups();
    const juce::Rectangle<int> view = o->columnsBounds;
    const float ax = 400.0f;
    const juce::Point<float> inside(static_cast<float>(view.getX()) + ax, static_cast<float>(view.getCentreY()));

    o->mouseWheelMove(test::mouseAt(*o, inside), wheelBy(0.5f));
    EXPECT_EQ(o->zoom, 1.25);
    // The canvas point under the pointer stays under it.
    EXPECT_NEAR(o->hScrollBar.getCurrentRangeStart(), 0.25 * ax, 1.0);
    EXPECT_EQ(o->canvas.getWidth(), logic::canvasWidth(view.getWidth(), 1.25));

    // A purely horizontal swipe (vertical delta 0) zooms out.
    o->mouseWheelMove(test::mouseAt(*o, inside), wheelBy(0.0f));
    EXPECT_EQ(o->zoom, 1.0);
    o->mouseWheelMove(test::mouseAt(*o, inside), wheelBy(-1.0f));
    EXPECT_EQ(o->zoom, 1.0);  // never below 1

    // The wheel over a column reaches the overlay through the column.
    BandColumn& column = *o->columns[1];
    column.mouseWheelMove(test::mouseAt(column, {20.0f, 40.0f}), wheelBy(1.0f));
    EXPECT_EQ(o->zoom, 1.25);

    // Over the header, the strips or the detail strip: nothing.
    for (juce::Point<float> outside : {juce::Point<float>(200.0f, 20.0f), juce::Point<float>(100.0f, 100.0f),
                                       o->detailStrip.getBounds().getCentre().toFloat(),
                                       juce::Point<float>(static_cast<float>(view.getRight()), inside.y),
                                       juce::Point<float>(inside.x, static_cast<float>(view.getBottom()))}) {
        o->mouseWheelMove(test::mouseAt(*o, outside), wheelBy(1.0f));
        EXPECT_EQ(o->zoom, 1.25) << outside.toString();
    }
    // Up to 4, never beyond.
    for (int i = 0; i < 20; ++i) o->mouseWheelMove(test::mouseAt(*o, inside), wheelBy(1.0f));
    EXPECT_EQ(o->zoom, 4.0);
}

TEST(OverlayFrame, PaintsTheCardAndTheFailure) {
    auto o = fourGroups(1280, 720);
    const juce::Image image = test::paintToImage(*o);
    // Inside the card, left of the columns: the card's fill.
    const juce::Point<int> inCard(o->panelBounds.getX() + 3, o->panelBounds.getCentreY());
    EXPECT_TRUE(test::near(image.getPixelAt(inCard.x, inCard.y), colourOf(Tok::panel)));

    juce::File junk = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("junk", ".zov");
    ASSERT_TRUE(junk.replaceWithText("not a library"));
    ZovEditDeps deps;
    deps.sourcePath = junk.getFullPathName().toStdString();
    ZovEditOverlay failed(std::move(deps));
    failed.setSize(1280, 400);
    const juce::Image text = test::paintToImage(failed);
    int warnPixels = 0;
    for (int y = 190; y < 210; ++y)
        for (int x = 200; x < 1080; ++x) warnPixels += test::near(text.getPixelAt(x, y), colourOf(Tok::warn), 40) ? 1 : 0;
    EXPECT_GT(warnPixels, 50);
    junk.deleteFile();
}

TEST(OverlayFrame, TickRepaintsChangedSamplesOnce) {
    auto o = fourGroups();
    o->model().changedUids = {3, 3, 999};
    o->vizTick(0.0);
    EXPECT_TRUE(o->model().changedUids.empty());
    EXPECT_FALSE(o->vizVisible());  // not on screen: the service would not tick it
}

// A preview output that runs a probe when the clip editor stops its sound,
// which it does as it is destroyed: the last step of the overlay's teardown.
struct ProbingPreview : test::RecordingPreview {
    std::function<void()> onStop;
    void stop() override {
        RecordingPreview::stop();
        if (onStop) onStop();
    }
};

TEST(OverlayFrame, TeardownLeavesNothingRunningAndCallsNoHook) {
    viz::T6VizService service;
    ProbingPreview preview;
    int hookCalls = 0;
    std::atomic<bool> workerDone{false};
    struct AtClipEditorEnd {
        bool probed = false, panelClosed = false, workerJoined = false, lookAndFeelReset = false,
             unregistered = false;
    } seen;
    {
        ZovEditDeps deps;
        deps.vizService = &service;
        deps.preview = &preview;
        deps.setUndoManager = [&](juce::UndoManager*) { ++hookCalls; };
        auto o = std::make_unique<ZovEditOverlay>(std::move(deps));
        o->setSize(1280, 720);
        ASSERT_EQ(service.registered().size(), 1u);
        // A sample with audio of its own, opened in the clip editor.
        std::vector<float> audio(4000, 0.1f);
        lib::hitsort::Measurement unmeasured;
        const std::uint64_t uid =
            o->viewModel.addExtractedSample("Kick 1", std::move(audio), 1, 44100, 0.1, 0, 0, 0, unmeasured, false);
        o->rebuildStructure();
        o->openSampleEditor(uid);
        ASSERT_NE(o->sampleEditor, nullptr);
        EXPECT_EQ(o->sampleEditor->getBounds(), o->getLocalBounds());
        o->setSize(1000, 600);  // the clip editor follows the overlay
        EXPECT_EQ(o->sampleEditor->getBounds(), juce::Rectangle<int>(0, 0, 1000, 600));
        o->sampleEditor->playing = true;  // so that it stops its sound as it goes
        o->toggleLevelPanel();
        ASSERT_TRUE(o->isLevelPanelOpen());
        ASSERT_EQ(&o->drumTypeChip.getLookAndFeel(), &o->drumTypeLookAndFeel);
        o->analysisThread = fmt::SizedThread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            workerDone = true;
        });
        ZovEditOverlay* const raw = o.get();
        preview.onStop = [&] {
            // The clip editor goes last: everything before it is done.
            seen.probed = true;
            seen.panelClosed = !raw->isLevelPanelOpen();
            seen.workerJoined = workerDone && !raw->analysisThread.joinable();
            seen.lookAndFeelReset = &raw->drumTypeChip.getLookAndFeel() != &raw->drumTypeLookAndFeel;
            seen.unregistered = service.registered().empty();
        };
        const int callsBefore = hookCalls;
        o.reset();
        EXPECT_EQ(hookCalls, callsBefore);  // the shell let go of our undo manager already
    }
    ASSERT_TRUE(seen.probed);
    EXPECT_TRUE(seen.panelClosed);
    EXPECT_TRUE(seen.workerJoined);
    EXPECT_TRUE(seen.lookAndFeelReset);
    EXPECT_TRUE(seen.unregistered);
    EXPECT_TRUE(service.registered().empty());
}

}  // namespace
}  // namespace tw6::ui::zovedit
