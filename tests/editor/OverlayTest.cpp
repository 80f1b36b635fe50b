// The editor overlay as the shell builds it: what it opens for each record,
// its audition callbacks, its structure rebuild, its columns and chips.
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit {
namespace {

using test::overlayOn;
using test::RecordingPreview;

class OverlayTest : public testing::Test {
protected:
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("overlay", "", false);
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder;
};

TEST_F(OverlayTest, OpensWhatTheRecordNames) {
    EXPECT_EQ(openKindFor("/a.zov", true), OpenKind::LegacyModel);
    EXPECT_EQ(openKindFor("/a.zov", false), OpenKind::File);
    EXPECT_EQ(openKindFor("", true), OpenKind::Placeholder);
    EXPECT_EQ(openKindFor("", false), OpenKind::Placeholder);

    {   // Neither: the placeholder, even with a model (the shell opens that itself).
        ZovEditDeps deps;
        deps.model = std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(8, 1, 1, 2));
        ZovEditOverlay o(std::move(deps));
        EXPECT_EQ(o.getName(), "Zov editor");
        EXPECT_EQ(o.viewModel.openState, logic::ZovEditViewModel::kOpened);
        EXPECT_EQ(o.model().name, "Untitled");
        ASSERT_EQ(o.columns.size(), 4);
        EXPECT_EQ(o.boundaryEditors.size(), 3);
        EXPECT_EQ(o.model().sink, &o.history);
        EXPECT_EQ(o.builtStructureGen, o.model().structureCount);
        EXPECT_EQ(o.analysisSampleStamp, ~std::uint64_t{0});
        EXPECT_TRUE(o.analysisPoll.isTimerRunning());
        EXPECT_EQ(o.analysisPoll.getTimerInterval(), 100);
    }
    {   // Path and model: the model, the file never read.
        ZovEditDeps deps;
        deps.sourcePath = folder.getChildFile("missing.zov").getFullPathName().toStdString();
        deps.model = std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(8, 1, 1, 2));
        ZovEditOverlay o(std::move(deps));
        EXPECT_EQ(o.viewModel.openState, logic::ZovEditViewModel::kOpened);
        EXPECT_EQ(o.model().liveCount, 8u);
        EXPECT_EQ(o.columns.size(), 2);
        EXPECT_EQ(o.boundaryEditors.size(), 1);
    }
    {   // Path alone: the zov 6 file.
        const juce::File file = test::writeFixtureLibrary(folder, 5);
        ZovEditDeps deps;
        deps.sourcePath = file.getFullPathName().toStdString();
        ZovEditOverlay o(std::move(deps));
        EXPECT_EQ(o.viewModel.openState, logic::ZovEditViewModel::kOpened);
        EXPECT_EQ(o.model().liveCount, 5u);
        EXPECT_GE(o.columns.size(), 1);
    }
    {   // A file that is not a zov 6 library: the failed state, no columns.
        const juce::File junk = folder.getChildFile("junk.zov");
        ASSERT_TRUE(junk.replaceWithText("not a library"));
        ZovEditDeps deps;
        deps.sourcePath = junk.getFullPathName().toStdString();
        ZovEditOverlay o(std::move(deps));
        EXPECT_EQ(o.viewModel.openState, logic::ZovEditViewModel::kOpenFailed);
        EXPECT_EQ(o.columns.size(), 0);
        EXPECT_EQ(o.boundaryEditors.size(), 0);
        EXPECT_TRUE(ZovEditOverlay::failureText().startsWith("This zov could not be opened in the editor."));
        EXPECT_TRUE(ZovEditOverlay::failureText().endsWith("420)"));
        o.setSize(600, 400);
        const juce::Image image = test::paintToImage(o);
        EXPECT_TRUE(image.isValid());
    }
}

TEST_F(OverlayTest, MovingTheRecordLeavesTheSourceEmpty) {
    ZovEditDeps deps;
    deps.sourcePath = "/x.zov";
    deps.model = std::make_shared<const fmt::Zov6Model>();
    deps.sessionHits = {0.5f};
    deps.onQuit = [] {};
    deps.accentHue = 3;
    ZovEditDeps moved(std::move(deps));
    EXPECT_TRUE(deps.sourcePath.empty());
    EXPECT_EQ(deps.model, nullptr);
    EXPECT_TRUE(deps.sessionHits.empty());
    EXPECT_FALSE(static_cast<bool>(deps.onQuit));
    EXPECT_EQ(moved.accentHue, 3);
    EXPECT_EQ(moved.captureRate, 44100.0);
}

TEST(EditorDeps, SessionHistogramAndPlayhead) {
    const SessionHistogram h = sessionHistogram({0.0f, 0.003f, 0.5f, 1.0f, 1.2f, -0.3f});
    EXPECT_EQ(h.counts[0], 3u);
    EXPECT_EQ(h.counts[64], 1u);
    EXPECT_EQ(h.counts[127], 2u);
    EXPECT_EQ(h.largest, 3u);
    EXPECT_EQ(sessionHistogram({0.996f}).counts[126], 1u);
    EXPECT_EQ(sessionHistogram({}).largest, 0u);

    struct Case {
        bool playing;
        std::int64_t pos, len;
        double rate;
        std::int32_t p44, l44;
    };
    const Case cases[] = {
        {false, 0, 0, 0.0, 0, 0},             // nothing loaded
        {true, 500, 1000, 0.0, 0, 0},         // no rate: both 0
        {true, 0, 48000, 48000.0, 0, 44100},  // one second of 48 kHz
        {true, 24000, 48000, 48000.0, 22050, 44100},
        {true, 1, 3, 96000.0, 0, 1},          // truncated toward zero
        {false, 44100, 44100, 44100.0, 44100, 44100},
    };
    for (const Case& c : cases) {
        const auto p = playheadAt44k(c.playing, c.pos, c.len, c.rate);
        EXPECT_EQ(p.playing, c.playing);
        EXPECT_EQ(p.position, c.p44) << c.pos << "@" << c.rate;
        EXPECT_EQ(p.length, c.l44) << c.len << "@" << c.rate;
    }
    EXPECT_EQ(playheadFromSeconds(true, 0.5, 1.0).position, 22050);
    EXPECT_EQ(playheadFromSeconds(true, 0.5, 1.0).length, 44100);
    EXPECT_EQ(playheadFromSeconds(true, 1e12, 1e12).length, 2147483647);
}

TEST_F(OverlayTest, AuditionGoesThroughTheShell) {
    RecordingPreview preview;
    std::vector<std::pair<std::string, int>> hits;
    ZovEditDeps deps;
    deps.sourcePath = "/lib.zov";
    deps.model = std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(4, 1, 1, 2));
    deps.preview = &preview;
    deps.playHit = [&](const std::string& path, int row) { hits.emplace_back(path, row); };
    ZovEditOverlay o(std::move(deps));
    const float pcm[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    o.viewModel.auditionPcm(pcm, 2, 48000);
    ASSERT_EQ(preview.pcms.size(), 1u);
    EXPECT_EQ(preview.pcms[0].samples, 4u);
    EXPECT_EQ(preview.pcms[0].channels, 2);
    EXPECT_EQ(preview.pcms[0].rate, 48000);
    // A sample of the opened file plays by its 1-based row.
    const logic::ZChip* chip = o.model().liveChip(3);
    ASSERT_NE(chip, nullptr);
    o.viewModel.auditionFile("/lib.zov", 3);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].second, static_cast<int>(chip->sourceRow) + 1);
    // An unknown uid asks the output for the articulation -1.
    o.viewModel.auditionFile("/lib.zov", 999);
    ASSERT_EQ(preview.plays.size(), 1u);
    EXPECT_EQ(preview.plays[0].second, -1);
    // Without an output nothing plays at all.
    o.deps.preview = nullptr;
    o.viewModel.auditionFile("/lib.zov", 3);
    o.viewModel.auditionPcm(pcm, 1, 44100);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(preview.pcms.size(), 1u);
}

TEST_F(OverlayTest, SampleEditsRefreshStructureEditsRebuild) {
    auto o = overlayOn(test::spreadLibrary(40, 1, 2, 4));
    std::vector<BandColumn*> before(o->columns.begin(), o->columns.end());
    // A mute is not structural: the same columns, refreshed.
    o->model().setChipMute(1, true);
    test::pumpMessages(30);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), o->columns.begin()));
    // A reorder of articulations is: new columns, one per group, handles above them.
    const auto gen = o->model().structureCount;
    o->model().reorderDef(false, 0, 1, true);
    ASSERT_NE(o->model().structureCount, gen);
    test::pumpMessages(30);
    EXPECT_EQ(o->builtStructureGen, o->model().structureCount);
    ASSERT_EQ(o->columns.size(), 4);
    EXPECT_EQ(o->boundaryEditors.size(), 3);
    for (int b = 0; b < o->boundaryEditors.size(); ++b) EXPECT_EQ(o->boundaryEditors[b]->index, b);
    EXPECT_GT(o->canvas.getIndexOfChildComponent(o->boundaryEditors[0]),
              o->canvas.getIndexOfChildComponent(o->columns[3]));
    // Undo counts as a change of structure too.
    const auto gen2 = o->model().structureCount;
    ASSERT_TRUE(o->undoManager().undo());
    test::pumpMessages(30);
    EXPECT_NE(o->model().structureCount, gen2);
    EXPECT_EQ(o->builtStructureGen, o->model().structureCount);
}

TEST_F(OverlayTest, RebuildKeepsScrollAndZoom) {
    // 1200 samples in four groups: 300 a group, far taller than the view.
    auto o = overlayOn(test::spreadLibrary(1200, 1, 1, 4));
    o->zoom = 2.0;
    o->resized();
    o->refreshVisible();
    o->vScrollBar.setCurrentRangeStart(780);
    o->hScrollBar.setCurrentRangeStart(300);
    const double v = o->vScrollBar.getCurrentRangeStart(), h = o->hScrollBar.getCurrentRangeStart();
    ASSERT_GT(v, 0.0);
    ASSERT_GT(h, 0.0);
    o->rebuildStructure();
    EXPECT_EQ(o->vScrollBar.getCurrentRangeStart(), v);
    EXPECT_EQ(o->hScrollBar.getCurrentRangeStart(), h);
    EXPECT_EQ(o->zoom, 2.0);
    EXPECT_EQ(o->canvas.getY(), -static_cast<int>(v));
    // The chips laid out are the ones in the scrolled window.
    for (auto* column : o->columns) {
        for (auto* chip : column->chips) {
            if (!chip->isVisible()) continue;
            EXPECT_GE(chip->getBottom(), static_cast<int>(v) - 26);
            EXPECT_LE(chip->getY(), static_cast<int>(v) + o->columnsBounds.getHeight() + 26);
        }
    }
}

TEST_F(OverlayTest, TenThousandSamplesStayWithinTheChipBudget) {
    auto o = overlayOn(test::spreadLibrary(10000, 1, 1, 4));
    EXPECT_EQ(o->model().liveCount, 10000u);
    EXPECT_LE(test::shownChips(*o), static_cast<int>(logic::kChipBudgetPerPass));
    EXPECT_GT(test::shownChips(*o), 0);
    EXPECT_EQ(o->chipBudget, static_cast<int>(logic::kChipBudgetPerPass) - test::shownChips(*o));
}

TEST_F(OverlayTest, ChipsShowTheirSamplesState) {
    auto lib = test::spreadLibrary(16, 1, 1, 2);
    auto o = overlayOn(lib);
    auto& m = o->model();
    m.selection = {2};
    m.chips[m.liveIndex.at(3)].mute = true;
    m.chips[m.liveIndex.at(4)].solo = true;
    // Measurements that put the loudest hits in the softest group.
    for (const auto& [uid, at] : m.liveIndex) {
        m.chips[at].authored = false;  // no templates: placed by level alone
        m.chips[at].sortLocked = false;
        const bool soft = m.bandPosition(m.chips[at].band) == 0;
        auto measurement = test::measured(soft ? -1.0 - 0.01 * static_cast<double>(uid) : -40.0 - 0.01 * static_cast<double>(uid));
        measurement.status = 1;
        m.setHitMeasurement(uid, measurement);
    }
    m.prepareHitSort();
    o->refreshVisible();
    int seen = 0, misplacedSeen = 0;
    for (auto* column : o->columns) {
        for (int i = 0; i < column->shownChips(); ++i) {
            ZovChip& chip = *column->chips[i];
            const logic::ZChip& s = *m.liveChip(chip.uid);
            ++seen;
            EXPECT_EQ(chip.selected, chip.uid == 2);
            EXPECT_EQ(chip.muted, chip.uid == 3);
            EXPECT_EQ(chip.soloed, chip.uid == 4);
            EXPECT_EQ(chip.silenced, chip.uid != 4) << "one soloed sample silences the others";
            EXPECT_EQ(chip.groupIndex, column->bandIndex);
            EXPECT_EQ(chip.label, m.displayName(s, m.rankOf(s)));
            const auto hint = m.hints.find(chip.uid);
            const bool moved = m.hintGeneration == m.sortGeneration && hint != m.hints.end() && hint->second.moved;
            EXPECT_EQ(chip.misplaced, moved);
            EXPECT_EQ(chip.getTooltip().isNotEmpty(), moved);
            misplacedSeen += chip.misplaced ? 1 : 0;
        }
    }
    EXPECT_EQ(seen, 16);
    EXPECT_GT(misplacedSeen, 0);
}

TEST(ZovChipEvents, ZonesClicksDragsAndMenus) {
    ZovChip chip;
    chip.setBounds(0, 0, 100, 22);
    chip.uid = 7;
    std::vector<std::string> events;
    chip.onClick = [&](std::uint64_t uid, const juce::ModifierKeys& m) {
        events.push_back("click " + std::to_string(uid) + (m.isShiftDown() ? " shift" : ""));
    };
    chip.onAudition = [&](std::uint64_t) { events.push_back("audition"); };
    chip.onMute = [&](std::uint64_t, bool on) { events.push_back(on ? "mute on" : "mute off"); };
    chip.onDrag = [&](std::uint64_t, juce::Point<int>) { events.push_back("drag"); };
    chip.onDrop = [&](std::uint64_t, bool commit) { events.push_back(commit ? "drop" : "drop cancel"); };
    chip.onMenu = [&](std::uint64_t, juce::Point<int>) { events.push_back("menu"); };
    chip.onOpen = [&](std::uint64_t) { events.push_back("open"); };
    auto press = [&](float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) {
        chip.mouseDown(test::mouseAt(chip, {x, 10.0f}, mods));
        chip.mouseUp(test::mouseAt(chip, {x, 10.0f}, mods));
    };
    press(20.0f);
    press(20.0f, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    press(85.0f);   // audition zone [79, 93)
    press(70.0f);   // mute zone [65, 79)
    EXPECT_TRUE(chip.muted);
    press(70.0f);
    EXPECT_FALSE(chip.muted);
    press(95.0f);   // the right margin is body
    EXPECT_EQ(events, (std::vector<std::string>{"click 7", "click 7 shift", "audition", "mute on", "mute off", "click 7"}));

    // 8 px (or any distance vertically) is still a click; 8.5 px is a drag,
    // even one that started on a hot zone.
    events.clear();
    chip.mouseDown(test::mouseAt(chip, {20.0f, 10.0f}));
    chip.mouseDrag(test::mouseAt(chip, {28.0f, 40.0f}));
    chip.mouseUp(test::mouseAt(chip, {28.0f, 40.0f}));
    chip.mouseDown(test::mouseAt(chip, {85.0f, 10.0f}));
    chip.mouseDrag(test::mouseAt(chip, {76.5f, 10.0f}));
    chip.mouseDrag(test::mouseAt(chip, {60.0f, 10.0f}));
    chip.mouseUp(test::mouseAt(chip, {85.0f, 10.0f}));
    EXPECT_EQ(events, (std::vector<std::string>{"click 7", "drag", "drag", "drop"}));
    EXPECT_FALSE(chip.dragging);

    // A popup click on an unselected chip selects it first; on a selected one
    // it only opens the menu. Popup releases and double clicks do nothing.
    events.clear();
    const juce::ModifierKeys popup(juce::ModifierKeys::rightButtonModifier);
    press(20.0f, popup);
    chip.selected = true;
    press(20.0f, popup);
    chip.mouseDoubleClick(test::mouseAt(chip, {20.0f, 10.0f}, popup, 2));
    chip.mouseDoubleClick(test::mouseAt(chip, {20.0f, 10.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(events, (std::vector<std::string>{"click 7", "menu", "menu", "open"}));

    // A chip narrower than 15 px has no zones.
    events.clear();
    chip.setBounds(0, 0, 14, 22);
    for (float x : {1.0f, 7.0f, 13.0f}) press(x);
    EXPECT_EQ(events, (std::vector<std::string>{"click 7", "click 7", "click 7"}));
}

TEST(BandColumnEvents, HeaderZonesRenameAndBackground) {
    BandColumn column;
    column.setBounds(0, 0, 120, 300);
    column.bandIndex = 2;
    std::vector<std::string> events;
    column.callbacks.onDeleteBand = [&](int i) { events.push_back("delete " + std::to_string(i)); };
    column.callbacks.onBackgroundClick = [&] { events.push_back("background"); };
    column.callbacks.onBandMenu = [&](int i, juce::Point<int>) { events.push_back("menu " + std::to_string(i)); };
    column.callbacks.onRenameBand = [&](int i, const std::string& n) { events.push_back("rename " + std::to_string(i) + " " + n); };
    column.mouseDown(test::mouseAt(column, {110.0f, 5.0f}));
    column.mouseDown(test::mouseAt(column, {50.0f, 5.0f}));    // header, not the delete zone
    column.mouseDown(test::mouseAt(column, {50.0f, 14.0f}));   // y = 14: nothing
    column.mouseDown(test::mouseAt(column, {50.0f, 100.0f}));
    column.mouseDown(test::mouseAt(column, {50.0f, 100.0f}, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(events, (std::vector<std::string>{"delete 2", "background", "menu 2"}));

    events.clear();
    column.setHeader("Soft", " 0–31 · 2 SAMPLES ", false);
    EXPECT_EQ(column.getTitle(), "Soft");
    column.mouseDoubleClick(test::mouseAt(column, {50.0f, 30.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FALSE(column.renameEditor.isVisible());
    column.mouseDoubleClick(test::mouseAt(column, {50.0f, 14.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_TRUE(column.renameEditor.isVisible());
    EXPECT_EQ(column.renameEditor.getText(), "Soft");
    // As tall as the kit's text fields, in their body text.
    EXPECT_EQ(column.renameEditor.getBounds(), juce::Rectangle<int>(4, 1, 110, widgets::kTextFieldHeight));
    EXPECT_EQ(column.renameEditor.getFont(), widgets::designFont(type::body));
    column.renameEditor.setText("  loud ", false);
    column.finishRename();
    column.finishRename();  // a second end does nothing
    EXPECT_EQ(events, (std::vector<std::string>{"rename 2   loud "}));
}

// The open rename box lies over the first chip row: nothing of the canvas
// is drawn over it, neither the chips laid out before it opened nor those a
// later pass adds to the pool while it is open, nor the boundary handles
// the relayout brings to the front. It lies in the canvas, above the
// columns and all their chips.
TEST(BandColumnEvents, NothingCoversTheOpenRenameBox) {
    // Narrow columns of two lanes: chips of both lanes' first rows lie under the box.
    auto o = overlayOn(test::spreadLibrary(400, 1, 1, 8), 1200, 400);
    ASSERT_TRUE(test::pumpUntil([&] { return o->allChipsLaidOut(); }));
    BandColumn& column = *o->columns[0];
    ASSERT_GT(column.shownChips(), 0);
    column.mouseDoubleClick(test::mouseAt(column, {50.0f, 5.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_TRUE(column.renameEditor.isVisible());
    // The visible components drawn after the box (above it) that overlap it.
    const auto covering = [&column] {
        juce::StringArray above;
        const juce::Component& box = column.renameEditor;
        const juce::Component* holder = box.getParentComponent();
        for (int i = holder->getIndexOfChildComponent(&box) + 1; i < holder->getNumChildComponents(); ++i) {
            const juce::Component* child = holder->getChildComponent(i);
            if (child->isVisible() && child->getBounds().intersects(box.getBounds()))
                above.add(child->getTitle() + " at " + child->getBounds().toString());
        }
        return above;
    };
    const auto boxInColumn = [&column] {
        return column.getLocalArea(&column.renameEditor, column.renameEditor.getLocalBounds());
    };
    ASSERT_EQ(column.renameEditor.getParentComponent(), column.getParentComponent());
    EXPECT_TRUE(covering().isEmpty()) << covering().joinIntoString("; ");
    bool chipUnderTheBox = false;
    for (const ZovChip* chip : column.chips) chipUnderTheBox |= chip->isVisible() && chip->getBounds().intersects(boxInColumn());
    EXPECT_TRUE(chipUnderTheBox);

    // A taller window shows more rows: the pool grows while the box is open,
    // and a chip new to it takes the second lane's first row.
    const int pool = column.chips.size();
    o->setSize(1200, 1500);
    ASSERT_TRUE(test::pumpUntil([&] { return o->allChipsLaidOut(); }));
    bool newChipUnderTheBox = false;
    for (int i = pool; i < column.chips.size(); ++i)
        newChipUnderTheBox |= column.chips[i]->isVisible() && column.chips[i]->getBounds().intersects(boxInColumn());
    ASSERT_TRUE(newChipUnderTheBox);
    ASSERT_TRUE(column.renameEditor.isVisible());
    EXPECT_TRUE(covering().isEmpty()) << covering().joinIntoString("; ");
}

TEST(ReorderStripSetup, StartsIdle) {
    ReorderStrip strip;
    EXPECT_EQ(strip.getName(), "T6SegmentGroup");
    EXPECT_EQ(strip.segmentCount(), 0);
    EXPECT_EQ(strip.pressedSegment, -1);
    EXPECT_FALSE(strip.reorderArmed);
    EXPECT_FALSE(strip.reorderDragging);
    EXPECT_EQ(strip.dropIndex, -1);
    EXPECT_EQ(strip.dragX, 0.0f);
    EXPECT_FALSE(static_cast<bool>(strip.onReorder));
    EXPECT_FALSE(static_cast<bool>(strip.onSegmentMenu));
}

}  // namespace
}  // namespace tw6::ui::zovedit
