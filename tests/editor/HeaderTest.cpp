// The editor's header as the overlay builds and refreshes it: the chrome's
// z-order, texts and tooltips, the header row's order, the strips' contents,
// the zoom controls, and the verbs each control starts, down to the undo
// step it records and the hook it calls.
#include <gtest/gtest.h>

#include <map>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/GlyphsApart.h"
#include "editing/NewLibraryModel.h"
#include "editing/SampleEdits.h"
#include "ui/editor/overlay/HeaderTexts.h"
#include "ui/editor/overlay/HeaderVerbs.h"
#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit {
namespace {

using test::overlayOn;

juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

juce::StringArray strings(std::initializer_list<juce::String> list) {
    juce::StringArray a;
    for (const juce::String& s : list) a.add(s);
    return a;
}

// A library with Direct, Room A and Room B, three articulations and four
// groups, its samples spread over all of them.
fmt::Zov6Model threeChannels() { return test::spreadLibrary(24, 3, 3, 4); }

// Hooks that count their calls; the save hook keeps its continuation.
struct Hooks {
    int news = 0, imports = 0, reopens = 0, saves = 0, quits = 0;
    std::function<void()> pendingSave;
    bool lastSaveHadContinuation = false;

    void install(ZovEditDeps& d) {
        d.onNewLibrary = [this] { ++news; };
        d.onImport = [this] { ++imports; };
        d.onReopen = [this] { ++reopens; };
        d.onSave = [this](std::function<void()> then) {
            ++saves;
            lastSaveHadContinuation = static_cast<bool>(then);
            pendingSave = std::move(then);
        };
        d.onQuit = [this] { ++quits; };
    }
};

std::unique_ptr<ZovEditOverlay> overlayWithHooks(const fmt::Zov6Model& model, Hooks& hooks) {
    ZovEditDeps deps;
    deps.sourcePath = "/nonexistent/converted.zov";
    deps.model = std::make_shared<const fmt::Zov6Model>(model);
    hooks.install(deps);
    auto o = std::make_unique<ZovEditOverlay>(std::move(deps));
    o->model().filter = {0, 0};
    o->setSize(1200, 760);
    o->rebuildStructure();
    return o;
}

void click(juce::Button& b) {
    b.triggerClick();
    test::pumpMessages(20);
}

juce::String undoName(ZovEditOverlay& o) { return o.undoManager().getUndoDescription(); }

TEST(HeaderChrome, ChildrenLieInTheirFixedOrder) {
    auto o = overlayOn(threeChannels());
    const std::vector<juce::Component*> expected = {
        &o->titleLabel,       &o->summaryLabel,        &o->autoSortButton,  &o->addGroupButton,
        &o->newButton,        &o->resetButton,         &o->importButton,    &o->saveButton,
        &o->closeButton,      &o->channelCaption,      &o->articulationCaption, &o->drumTypeCaption,
        &o->drumTypeChip,     &o->channelStrip,        &o->levelsButton,    &o->articulationViewport,
        &o->zoomOutButton,    &o->zoomInButton,        &o->zoomLabel,       &o->vScrollBar,
        &o->sessionHitsAxis,  &o->hScrollBar,          &o->columnsArea,     &o->detailStrip,
    };
    ASSERT_GE(o->getNumChildComponents(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(o->getChildComponent(static_cast<int>(i)), expected[i]) << "child " << i;
        // The vertical scroll bar hides itself while the whole range shows.
        if (expected[i] != &o->vScrollBar) {
            EXPECT_TRUE(expected[i]->isVisible()) << "child " << i;
        }
    }
    EXPECT_TRUE(o->vScrollBar.autoHides());
    EXPECT_FALSE(o->hScrollBar.autoHides());
    // The articulation strip lives in its viewport; the canvas in the column area.
    EXPECT_EQ(o->articulationViewport.getViewedComponent(), &o->articulationStrip);
    EXPECT_EQ(o->articulationStrip.findParentComponentOfClass<juce::Viewport>(), &o->articulationViewport);
    EXPECT_EQ(o->canvas.getParentComponent(), &o->columnsArea);
    bool self = true, children = false;
    o->columnsArea.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
    o->titleLabel.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_EQ(o->sessionHitsAxis.histogram, &o->hitHistogram);
    EXPECT_EQ(o->sessionHitsAxis.accentHue, o->deps.accentHue);
}

TEST(HeaderChrome, TextsTooltipsAndNames) {
    auto o = overlayOn(threeChannels());
    struct Tip {
        juce::SettableTooltipClient* control;
        const char* tip;
    };
    const Tip tips[] = {
        {&o->autoSortButton, "Sort by recorded attack strength within each articulation; preserve manual placements"},
        {&o->addGroupButton, "Add a dynamic \xe2\x80\x94 splits the widest band"},
        {&o->newButton, "Start an empty zov"},
        {&o->resetButton, "Discard every edit and reload the zov as it was opened"},
        {&o->importButton, "Import audio into the selected room channel and articulation"},
        {&o->saveButton, "Write and verify a Thwackle 6 zov, preserving native sample rate and stereo audio"},
        {&o->closeButton, ""},
        {&o->drumTypeChip, "The kind of drum this zov is"},
        {&o->levelsButton, "Room channel default levels"},
        {&o->zoomOutButton, "Zoom out"},
        {&o->zoomInButton, "Zoom in"},
        {&o->channelStrip, "Click to filter; drag to reorder; right-click to delete a room channel"},
        {&o->articulationStrip, "Click to filter; drag to reorder; right-click to delete an articulation"},
    };
    for (const Tip& t : tips) EXPECT_EQ(t.control->getTooltip(), u8(t.tip)) << t.tip;

    EXPECT_EQ(o->autoSortButton.getButtonText(), "AUTO-SORT");
    EXPECT_EQ(o->addGroupButton.getButtonText(), logic::plusLabel());
    EXPECT_EQ(o->newButton.getButtonText(), "NEW ZOV");
    EXPECT_EQ(o->newButton.getName(), "NEW ZOV");
    EXPECT_EQ(o->newButton.getTitle(), "NEW ZOV");
    EXPECT_EQ(o->resetButton.getButtonText(), "RESET");
    EXPECT_EQ(o->importButton.getButtonText(), "IMPORT SAMPLES");
    EXPECT_EQ(o->importButton.getTitle(), "IMPORT SAMPLES");
    EXPECT_EQ(o->saveButton.getButtonText(), "SAVE");
    EXPECT_EQ(o->channelCaption.getText(), "ROOM CHANNELS");
    EXPECT_EQ(o->articulationCaption.getText(), "ARTICULATION");
    EXPECT_EQ(o->drumTypeCaption.getText(), "DRUM TYPE");
    EXPECT_EQ(o->channelCaption.getJustificationType(), juce::Justification::bottomLeft);
    EXPECT_EQ(o->channelStrip.getTitle(), "Room channel filters");
    EXPECT_EQ(o->articulationStrip.getTitle(), "Articulation filters");
    EXPECT_EQ(o->channelStrip.variant, widgets::T6SegmentGroup::strip);

    ASSERT_EQ(o->drumTypeChip.getNumItems(), 6);
    const char* items[] = {"KICK", "SNARE", "HI-HAT", "TOM", "CYMBAL", "UNKNOWN"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(o->drumTypeChip.getItemText(i), items[i]);
        EXPECT_EQ(o->drumTypeChip.getItemId(i), i + 1);
    }
    EXPECT_EQ(o->drumTypeChip.getTooltip(), "The kind of drum this zov is");
    EXPECT_EQ(o->articulationViewport.getScrollBarThickness(), 10);
    EXPECT_FALSE(o->articulationViewport.isVerticalScrollBarShown());
}

TEST(HeaderChrome, TitleSummaryAndTheirOrderInTheRow) {
    auto o = overlayOn(threeChannels());
    EXPECT_EQ(o->titleLabel.getText(), "Spread");
    EXPECT_EQ(o->summaryLabel.getText(), u8("24 SAMPLES \xc2\xb7 4 DYNAMIC GROUPS"));
    EXPECT_EQ(o->titleLabel.findColour(juce::Label::textColourId), colourOf(Tok::textStrong));
    EXPECT_EQ(o->summaryLabel.findColour(juce::Label::textColourId), colourOf(Tok::textDim));
    // The title is a name the user reads: its "i" must not draw as an "l".
    const juce::Font title = o->titleLabel.getFont();
    EXPECT_TRUE(tw6::test::drawsApart(title, 'i', 'l')) << title.getTypefaceName();
    EXPECT_FLOAT_EQ(title.getHeight(), type::laneName.size);
    EXPECT_TRUE(title.isBold());

    // Left to right: title, summary, "＋", AUTO-SORT; from the right edge
    // leftwards: close, SAVE, IMPORT SAMPLES, RESET, NEW ZOV.
    auto x = [](juce::Component& c) { return c.getX(); };
    EXPECT_EQ(x(o->titleLabel), 10);
    EXPECT_LT(x(o->titleLabel), x(o->summaryLabel));
    EXPECT_LT(x(o->summaryLabel), x(o->addGroupButton));
    EXPECT_LT(x(o->addGroupButton), x(o->autoSortButton));
    EXPECT_LT(o->autoSortButton.getRight(), x(o->newButton));
    EXPECT_LT(x(o->newButton), x(o->resetButton));
    EXPECT_LT(x(o->resetButton), x(o->importButton));
    EXPECT_LT(x(o->importButton), x(o->saveButton));
    EXPECT_LT(x(o->saveButton), x(o->closeButton));
    EXPECT_EQ(o->closeButton.getBounds(), juce::Rectangle<int>(1200 - 10 - 34, 11, 34, 34));
    EXPECT_EQ(o->saveButton.getRight(), 1200 - 10 - 34 - 10);
    EXPECT_EQ(o->saveButton.getWidth(), o->saveButton.naturalWidth());
    EXPECT_EQ(o->importButton.getRight(), o->saveButton.getX() - 6);
    EXPECT_EQ(o->addGroupButton.getX() + 34 + 16, x(o->autoSortButton));

    // A removed sample that only remains for undo is not counted.
    auto remove = logic::RemoveSamplesCmd::forSamples(o->model(), {1, 2});
    ASSERT_TRUE(o->model().runCmd(std::move(remove)));
    o->afterEdit();
    EXPECT_EQ(o->summaryLabel.getText(), u8("22 SAMPLES \xc2\xb7 4 DYNAMIC GROUPS"));

    // A long name: the title is at most 348 + 12 wide; a short one at least 108 + 12.
    o->model().name = std::string(200, 'W');
    o->refreshHeader();
    EXPECT_EQ(o->titleLabel.getWidth(), 360);
    o->model().name = "K";
    o->refreshHeader();
    EXPECT_EQ(o->titleLabel.getWidth(), 120);
    o->model().name.clear();
    o->refreshHeader();
    EXPECT_EQ(o->titleLabel.getText(), "No zov loaded");

    // A header row narrower than the buttons: widths cut, never negative.
    o->setSize(120, 300);
    o->refreshHeader();
    for (juce::Component* c : {(juce::Component*)&o->saveButton, (juce::Component*)&o->newButton,
                               (juce::Component*)&o->titleLabel, (juce::Component*)&o->autoSortButton})
        EXPECT_GE(c->getWidth(), 0);
}

TEST(HeaderChrome, StripsShowTheModelsDefinitions) {
    auto o = overlayOn(test::spreadLibrary(8, 4, 2, 2));
    const juce::String plus = logic::plusLabel();
    EXPECT_EQ(o->channelStrip.labels,
              strings({"ALL", "DIRECT", "ROOM CHANNEL A", "ROOM CHANNEL B", "ROOM CHANNEL C", plus}));
    EXPECT_FALSE(o->channelStrip.isSegmentEnabled(5));
    EXPECT_EQ(o->channelStrip.selected, 1);
    EXPECT_EQ(o->articulationStrip.labels, strings({"ALL", "Art1", "Art2", plus}));
    EXPECT_TRUE(o->articulationStrip.isSegmentEnabled(3));
    EXPECT_EQ(o->channelOrder, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(o->articulationOrder, (std::vector<int>{0, 1}));
    // The "＋" segment is measured as the "+" it is drawn as.
    widgets::T6SegmentGroup plain({"ALL", "+"});
    plain.variant = widgets::T6SegmentGroup::strip;
    EXPECT_EQ(o->articulationStrip.naturalSegW(3), plain.naturalSegW(1));

    // A refresh ends a strip press in progress and follows the filter.
    o->channelStrip.pressedSegment = 2;
    o->channelStrip.reorderArmed = true;
    o->channelStrip.dropIndex = 3;
    o->model().filter.channel = -1;
    o->refreshFilters();
    EXPECT_EQ(o->channelStrip.pressedSegment, -1);
    EXPECT_FALSE(o->channelStrip.reorderArmed);
    EXPECT_EQ(o->channelStrip.dropIndex, -1);
    EXPECT_EQ(o->channelStrip.selected, 0);
    EXPECT_EQ(o->drumTypeChip.getSelectedId(), o->model().drumType + 1);
}

TEST(HeaderChrome, LevelsButtonFollowsTheChannels) {
    auto o = overlayOn(threeChannels());
    EXPECT_TRUE(o->levelsButton.isEnabled());
    EXPECT_EQ(o->levelsButton.getTooltip(), "Room channel default levels");

    fmt::Zov6Model custom = test::spreadLibrary(2, 1, 1, 1);
    custom.mtad.layers[0] = test::layerDef(1, "Odd", 6);
    auto c = overlayOn(custom);
    EXPECT_FALSE(c->levelsButton.isEnabled());
    EXPECT_EQ(c->levelsButton.getTooltip(), "No channel of this zov carries a default level");
}

TEST(HeaderVerbs, ZoomButtonsSnapAndReadOut) {
    auto o = overlayOn(threeChannels());
    EXPECT_EQ(o->zoomLabel.getText(), u8("1\xc3\x97"));
    EXPECT_EQ(o->zoomLabel.getJustificationType(), juce::Justification::centred);
    EXPECT_FALSE(o->zoomOutButton.isEnabled());
    EXPECT_TRUE(o->zoomInButton.isEnabled());

    o->setZoom(1.37, -1.0f);
    EXPECT_DOUBLE_EQ(o->zoom, 1.25);
    EXPECT_EQ(o->zoomLabel.getText(), u8("1.25\xc3\x97"));
    EXPECT_TRUE(o->zoomOutButton.isEnabled());

    o->setZoom(3.75, -1.0f);
    click(o->zoomInButton);
    EXPECT_DOUBLE_EQ(o->zoom, 4.0);
    EXPECT_EQ(o->zoomLabel.getText(), u8("4\xc3\x97"));
    EXPECT_FALSE(o->zoomInButton.isEnabled());
    const int viewW = o->columnsBounds.getWidth();
    EXPECT_EQ(o->canvas.getWidth(), static_cast<int>(std::lround(viewW * 4.0)));

    o->setZoom(1.25, -1.0f);
    click(o->zoomOutButton);
    EXPECT_DOUBLE_EQ(o->zoom, 1.0);
    EXPECT_EQ(o->hScrollBar.getCurrentRangeStart(), 0.0);
}

TEST(HeaderVerbs, ZoomKeepsTheMiddleOfTheView) {
    auto o = overlayOn(threeChannels());
    const double viewW = o->columnsBounds.getWidth();
    o->setZoom(2.0, -1.0f);
    // The middle of the canvas stays in the middle of the view.
    EXPECT_NEAR(o->hScrollBar.getCurrentRangeStart(), viewW * 0.5, 1.0);
    EXPECT_NEAR(o->hScrollBar.getCurrentRangeSize(), viewW, 0.5);
    // An anchor at the view's left edge keeps that canvas point in place.
    const double before = o->hScrollBar.getCurrentRangeStart();
    o->setZoom(3.0, 0.0f);
    EXPECT_NEAR(o->hScrollBar.getCurrentRangeStart(), before * 1.5, 1.0);
    // An unchanged zoom changes nothing.
    const double start = o->hScrollBar.getCurrentRangeStart();
    o->setZoom(3.1, 0.0f);
    EXPECT_EQ(o->hScrollBar.getCurrentRangeStart(), start);
}

TEST(HeaderVerbs, AddGroupRecordsOneStepAndRebuilds) {
    auto o = overlayOn(threeChannels());
    const int columns = o->columns.size();
    click(o->addGroupButton);
    EXPECT_EQ(o->columns.size(), columns + 1);
    EXPECT_EQ(undoName(*o), "Add dynamic");
    EXPECT_EQ(o->summaryLabel.getText(), u8("24 SAMPLES \xc2\xb7 5 DYNAMIC GROUPS"));
    EXPECT_EQ(o->builtStructureGen, o->model().structureCount);
}

TEST(HeaderVerbs, DrumTypeChoicesAreUndoSteps) {
    fmt::Zov6Model lib = threeChannels();
    auto o = overlayOn(lib);
    o->model().drumType = 0;  // a kick library
    o->refreshFilters();
    EXPECT_EQ(o->drumTypeChip.getSelectedId(), 1);
    EXPECT_FALSE(o->undoManager().canUndo());  // showing the type records nothing

    o->drumTypeChip.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(o->model().drumType, 1);
    EXPECT_EQ(undoName(*o), "Set drum type");
    o->drumTypeChip.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(o->model().drumType, 0);
    o->undoManager().undo();
    EXPECT_EQ(o->model().drumType, 1);
    o->undoManager().undo();
    EXPECT_EQ(o->model().drumType, 0);
    EXPECT_FALSE(o->undoManager().canUndo());

    // The same type again, or no item: no step.
    o->chooseDrumType(1);
    o->chooseDrumType(0);
    EXPECT_FALSE(o->undoManager().canUndo());
}

TEST(HeaderVerbs, StripSegmentsFilterOrAdd) {
    auto o = overlayOn(threeChannels());
    auto& m = o->model();
    const std::uint64_t edits = m.editCount;

    // Segment 3 is Room B: a filter change, not an edit.
    o->chooseSegment(true, 3);
    EXPECT_EQ(m.filter.channel, 2);
    EXPECT_EQ(m.filter.articulation, 0);
    EXPECT_EQ(o->channelStrip.selected, 3);
    o->chooseSegment(false, 0);
    EXPECT_EQ(m.filter.articulation, -1);
    EXPECT_EQ(o->articulationStrip.selected, 0);
    o->chooseSegment(false, 0);  // "ALL" again: only a refresh
    EXPECT_EQ(m.filter.articulation, -1);
    EXPECT_EQ(m.editCount, edits);
    EXPECT_FALSE(o->undoManager().canUndo());

    // The channel "＋" adds Room C; the articulation "＋" adds EDGE.
    o->chooseSegment(true, 4);
    ASSERT_EQ(m.channels.size(), 4u);
    EXPECT_EQ(m.channels[3].name, "Room C");
    EXPECT_EQ(m.channels[3].id, 4u);
    EXPECT_EQ(undoName(*o), "Add layer");
    EXPECT_EQ(o->channelStrip.labels[4], "ROOM CHANNEL C");
    EXPECT_FALSE(o->channelStrip.isSegmentEnabled(5));
    o->chooseSegment(false, 4);
    EXPECT_EQ(m.articulations.back().name, "EDGE");
    EXPECT_EQ(undoName(*o), "Add articulation");
    EXPECT_EQ(o->articulationStrip.labels.size(), 6);

    // The name follows the count, not the names in use.
    ASSERT_TRUE(m.deleteDef(true, 1));  // Room A
    o->afterEdit();
    o->chooseSegment(true, static_cast<int>(m.channels.size()) + 1);
    EXPECT_EQ(m.channels.back().name, "Room C");
}

TEST(HeaderVerbs, StripDragsReorderDefinitions) {
    auto o = overlayOn(threeChannels());
    o->reorderDefs(true, 0, 2);
    EXPECT_EQ(o->channelOrder, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(undoName(*o), "Reorder room channels");
    EXPECT_EQ(o->channelStrip.labels[3], "DIRECT");
    o->reorderDefs(false, 2, 0);
    EXPECT_EQ(o->articulationOrder, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(undoName(*o), "Reorder articulations");

    o->undoManager().clearUndoHistory();
    for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 3}})
        o->reorderDefs(true, from, to);
    EXPECT_FALSE(o->undoManager().canUndo());
}

TEST(HeaderVerbs, DetailStripActions) {
    test::RecordingPreview preview;
    auto o = overlayOn(threeChannels(), 1200, 760, &preview);
    auto& m = o->model();
    const logic::ZChip* chip = nullptr;
    for (const auto& c : m.chips)
        if (c.articulation == 2) chip = &c;
    ASSERT_NE(chip, nullptr);
    const std::uint64_t uid = chip->uid;
    const std::uint32_t channel = chip->channel;
    // Audition plays the sample through the shell's output and edits nothing.
    o->detailStrip.onAudition(uid);
    ASSERT_EQ(preview.plays.size(), 1u);
    EXPECT_EQ(preview.plays[0].second, static_cast<int>(m.articulations[2].id));
    EXPECT_FALSE(o->undoManager().canUndo());
    o->detailStrip.onField(uid, 'a');
    EXPECT_EQ(m.liveChip(uid)->articulation, 0u);
    EXPECT_EQ(undoName(*o), "Reassign sample");
    o->detailStrip.onField(uid, 'l');
    EXPECT_EQ(m.liveChip(uid)->channel, (channel + 1) % 3);
    o->detailStrip.onMute(uid, true);
    EXPECT_TRUE(m.liveChip(uid)->mute);
    EXPECT_EQ(undoName(*o), "Mute sample");
    o->detailStrip.onSolo(uid, true);
    EXPECT_TRUE(m.liveChip(uid)->solo);
    EXPECT_EQ(undoName(*o), "Solo sample");

    const int steps = o->undoManager().getUndoDescriptions().size();
    o->detailStrip.onField(424242, 'a');
    o->detailStrip.onField(uid, 'q');
    EXPECT_EQ(o->undoManager().getUndoDescriptions().size(), steps);
}

// How many samples an AUTO-SORT click moves, with or without the Option
// (Alt) key held: two soft-group samples measured loud are misplaced.
int samplesAutoSortMoves(bool option) {
    // Samples added in this edit: the sort keeps a library's own placements.
    maker::Setup setup;
    setup.name = "Sorted";
    setup.dynamics = 4;
    setup.articulations = 1;
    auto o = overlayOn(maker::emptyModel(setup, {}));
    auto& m = o->model();
    for (int i = 0; i < 8; ++i)
        o->viewModel.addExtractedSample("Hit " + std::to_string(i), std::vector<float>(64, 0.1f), 1, 44100, 0.1, 0, 0,
                                        i % 4, lib::hitsort::Measurement{}, false);
    std::map<std::uint64_t, std::uint32_t> before;
    for (const auto& [uid, at] : m.liveIndex) {
        const int group = m.bandPosition(m.chips[at].band);
        double level = -40.0 + 12.0 * group - 0.01 * static_cast<double>(uid);
        if (group == 0) level = -2.0;
        auto measurement = test::measured(level);
        measurement.status = 1;
        m.setHitMeasurement(uid, measurement);
        before[uid] = m.chips[at].band;
    }
    juce::ModifierKeys::currentModifiers = option ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys();
    o->autoSortButton.triggerClick();
    // The sort may finish on the message thread later.
    int moved = 0;
    for (int tries = 0; tries < 100 && moved == 0; ++tries) {
        test::pumpMessages(20);
        moved = 0;
        for (const auto& [uid, band] : before)
            if (m.liveChip(uid)->band != band) ++moved;
    }
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    return moved;
}

TEST(HeaderVerbs, AutoSortHandsTheOptionKeyToTheSort) {
    EXPECT_GE(samplesAutoSortMoves(false), 2);
    // Held: one step, the first unit that has a move.
    EXPECT_EQ(samplesAutoSortMoves(true), 1);
}

TEST(HeaderVerbs, ButtonsCallTheShellsHooks) {
    Hooks hooks;
    auto o = overlayWithHooks(threeChannels(), hooks);
    click(o->newButton);
    click(o->resetButton);
    click(o->importButton);
    click(o->saveButton);
    EXPECT_EQ(hooks.news, 1);
    EXPECT_EQ(hooks.reopens, 1);
    EXPECT_EQ(hooks.imports, 1);
    EXPECT_EQ(hooks.saves, 1);
    EXPECT_FALSE(hooks.lastSaveHadContinuation);
    EXPECT_EQ(hooks.quits, 0);
}

// Answers the close question that is showing.
void answer(int result) {
    test::pumpMessages(20);
    auto* box = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(box, nullptr);
    box->exitModalState(result);
    test::pumpMessages(20);
}

TEST(HeaderVerbs, CloseAsksOnlyWithUnsavedChanges) {
    Hooks hooks;
    auto o = overlayWithHooks(threeChannels(), hooks);
    // Nothing unsaved: the quit hook at once, no question.
    click(o->closeButton);
    EXPECT_EQ(hooks.quits, 1);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);

    o->addGroup();
    ASSERT_TRUE(o->model().hasUnsavedChanges());
    // Cancel keeps everything.
    click(o->closeButton);
    answer(static_cast<int>(logic::CloseAnswer::Cancel));
    EXPECT_EQ(hooks.quits, 1);
    EXPECT_EQ(hooks.saves, 0);
    // Discard quits without saving.
    click(o->closeButton);
    answer(static_cast<int>(logic::CloseAnswer::Discard));
    EXPECT_EQ(hooks.quits, 2);
    EXPECT_EQ(hooks.saves, 0);
    // Save quits only once the save succeeded: a failed save never runs
    // its continuation, a successful one does.
    click(o->closeButton);
    answer(static_cast<int>(logic::CloseAnswer::Save));
    EXPECT_EQ(hooks.saves, 1);
    ASSERT_TRUE(hooks.lastSaveHadContinuation);
    EXPECT_EQ(hooks.quits, 2);
    hooks.pendingSave();
    EXPECT_EQ(hooks.quits, 3);
}

TEST(HeaderVerbs, CloseAnswersAfterTheOverlayOrTheEditMovedDoNothing) {
    Hooks hooks;
    auto o = overlayWithHooks(threeChannels(), hooks);
    o->addGroup();
    // An edit lands while the question is open: the answer is stale.
    click(o->closeButton);
    o->addGroup();
    answer(static_cast<int>(logic::CloseAnswer::Discard));
    EXPECT_EQ(hooks.quits, 0);

    // The overlay goes while the question is open.
    click(o->closeButton);
    o.reset();
    answer(static_cast<int>(logic::CloseAnswer::Discard));
    EXPECT_EQ(hooks.quits, 0);

    // A save continuation that runs after the overlay went quits nothing.
    auto p = overlayWithHooks(threeChannels(), hooks);
    p->addGroup();
    click(p->closeButton);
    answer(static_cast<int>(logic::CloseAnswer::Save));
    ASSERT_TRUE(hooks.pendingSave);
    p.reset();
    hooks.pendingSave();
    EXPECT_EQ(hooks.quits, 0);
}

}  // namespace
}  // namespace tw6::ui::zovedit
