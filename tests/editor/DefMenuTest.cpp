// The strips' context menus: which definitions may be deleted, the items and
// their texts, the confirmation's text, and the answers that arrive after the
// library changed or the overlay went away.
#include <gtest/gtest.h>

#include "editing/StructureEdits.h"
#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/menus/DefMenu.h"

namespace tw6::ui::zovedit {
namespace {

namespace lg = logic;
using Item = lg::DefMenuItem;

// Channels Direct, Room A, Room B; articulations CENTER, EDGE; 12 samples.
fmt::Zov6Model roomsLibrary() {
    fmt::Zov6Model m = test::spreadLibrary(12, 3, 2, 2);
    m.mtad.articulations[0].name = "CENTER";
    m.mtad.articulations[1].name = "EDGE";
    return m;
}

// The modal confirmation box, if one is open.
juce::AlertWindow* openBox() {
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

void answerBox(int result) {
    juce::AlertWindow* box = openBox();
    ASSERT_NE(box, nullptr);
    box->exitModalState(result);
    test::pumpMessages(10);
}

TEST(DefMenu, ChannelLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"Room A", "Room channel A"}, {"ROOM", "Room channel"}, {"Roomy", "Room channely"},
        {"room b", "Room channel b"}, {"Direct", "Direct"},     {"Overheads", "Overheads"},
        {"Roo", "Roo"},               {"", ""},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(lg::channelLabelText(name), label) << name;
        EXPECT_EQ(ZovEditOverlay::channelLabel(name), juce::String(label));
    }
}

TEST(DefMenu, DeletableRule) {
    lg::ZovEditModel m;
    test::ModelDataSource source(roomsLibrary());
    test::openModel(m, source.model());
    EXPECT_FALSE(lg::defDeletable(m, &source, true, 0));  // Direct
    EXPECT_TRUE(lg::defDeletable(m, &source, true, 1));
    EXPECT_TRUE(lg::defDeletable(m, &source, true, 2));
    EXPECT_FALSE(lg::defDeletable(m, &source, true, 3));  // past the list
    EXPECT_TRUE(lg::defDeletable(m, &source, false, 0));
    EXPECT_TRUE(lg::defDeletable(m, &source, false, 1));

    // A channel whose stored kind is absent counts as Direct, wherever it is.
    fmt::Zov6Model noKind = roomsLibrary();
    noKind.mtad.layers[0].kind = 1;
    noKind.mtad.layers[2].kind.reset();
    test::ModelDataSource noKindSource(noKind);
    lg::ZovEditModel k;
    test::openModel(k, noKind);
    EXPECT_TRUE(lg::defDeletable(k, &noKindSource, true, 0));
    EXPECT_FALSE(lg::defDeletable(k, &noKindSource, true, 2));

    // Without the opened library, channel 0 is the Direct one.
    EXPECT_FALSE(lg::defDeletable(m, nullptr, true, 0));
    EXPECT_TRUE(lg::defDeletable(m, nullptr, true, 1));

    // A channel made in the editor is never Direct.
    auto add = std::make_unique<lg::AddDefCmd>();
    add->isChannel = true;
    add->defName = "Room C";
    add->id = 50;
    ASSERT_TRUE(m.runCmd(std::move(add)));
    EXPECT_TRUE(lg::defDeletable(m, &source, true, 3));

    // One of a kind is never deletable.
    lg::ZovEditModel one;
    test::ModelDataSource oneSource(test::spreadLibrary(2, 1, 1, 1));
    test::openModel(one, oneSource.model());
    EXPECT_FALSE(lg::defDeletable(one, &oneSource, false, 0));
    EXPECT_FALSE(lg::defDeletable(one, &oneSource, true, 0));
}

TEST(DefMenu, Items) {
    lg::ZovEditModel m;
    test::ModelDataSource source(roomsLibrary());
    test::openModel(m, source.model());
    const std::vector<int> channels = {0, 1, 2};
    const std::vector<int> arts = {0, 1};

    struct Case {
        const char* name;
        bool isChannel;
        int segment;
        std::vector<Item> items;
    };
    const Case cases[] = {
        {"Direct's segment", true, 1,
         {{1, "Delete room channel...", false, false},
          {0, "Keep the Direct channel and at least one channel", false, true}}},
        {"a room's segment", true, 2, {{2, "Delete room channel...", true, false}}},
        {"ALL of channels", true, 0,
         {{1, "Delete Direct...", false, false},
          {2, "Delete Room channel A...", true, false},
          {3, "Delete Room channel B...", true, false}}},
        {"＋ of articulations", false, 3,
         {{1, "Delete CENTER...", true, false}, {2, "Delete EDGE...", true, false}}},
        {"ALL of articulations", false, 0,
         {{1, "Delete CENTER...", true, false}, {2, "Delete EDGE...", true, false}}},
        {"an articulation's segment", false, 2, {{2, "Delete articulation...", true, false}}},
        {"no segment", false, -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lg::defMenuItems(m, &source, c.isChannel, c.segment, c.isChannel ? channels : arts), c.items)
            << c.name;

    // Display order, not list order; the strip's list maps its segments.
    m.reorderDef(false, 1, 0, false);
    EXPECT_EQ(lg::defMenuItems(m, &source, false, 0, {1, 0}),
              (std::vector<Item>{{2, "Delete EDGE...", true, false}, {1, "Delete CENTER...", true, false}}));
    EXPECT_EQ(lg::defMenuItems(m, &source, false, 1, {1, 0}),
              (std::vector<Item>{{2, "Delete articulation...", true, false}}));

    lg::ZovEditModel one;
    test::ModelDataSource oneSource(test::spreadLibrary(2, 1, 1, 1));
    test::openModel(one, oneSource.model());
    EXPECT_EQ(lg::defMenuItems(one, &oneSource, false, 1, {0}),
              (std::vector<Item>{{1, "Delete articulation...", false, false},
                                 {0, "Keep at least one articulation", false, true}}));
}

TEST(DefMenu, ConfirmationText) {
    EXPECT_EQ(lg::defDeleteTitle(true), "Delete room channel");
    EXPECT_EQ(lg::defDeleteTitle(false), "Delete articulation");
    EXPECT_EQ(lg::defDeleteMessage(false, "FLAM", 12),
              "Delete \"FLAM\" and its 12 samples from this ZOV? This includes samples on every room channel page. "
              "You can undo this.");
    EXPECT_EQ(lg::defDeleteMessage(true, "Room channel A", 1),
              "Delete \"Room channel A\" and its 1 sample from this ZOV? This includes samples on every articulation "
              "page. You can undo this.");
    EXPECT_EQ(lg::defMenuPlacement({320, 240}).getTargetScreenArea(), juce::Rectangle<int>(320, 240, 1, 1));
    EXPECT_NE(lg::defDeleteMessage(false, "EDGE", 0).find("and its 0 samples from"), std::string::npos);
}

TEST(DefMenu, SamplesCountWhateverTheFilterAndNotTheRemoved) {
    auto o = test::overlayOn(roomsLibrary());
    o->model().filter.articulation = 1;
    EXPECT_EQ(lg::samplesOnDef(o->model(), true, 1), 4u);
    EXPECT_EQ(lg::samplesOnDef(o->model(), false, 0), 6u);
    ASSERT_TRUE(o->model().deleteDef(false, 1));  // EDGE's samples go
    EXPECT_EQ(lg::samplesOnDef(o->model(), true, 1), 2u);
}

TEST(DefMenu, ConfirmedDeletionIsOneUndoStep) {
    auto o = test::overlayOn(roomsLibrary());
    o->model().filter.articulation = 1;  // shows EDGE
    const std::uint64_t counter = o->model().editCount;
    o->defMenuChosen(false, counter, 2);  // EDGE
    juce::AlertWindow* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Delete articulation");
    EXPECT_EQ(box->getNumButtons(), 2);
    answerBox(1);
    EXPECT_EQ(o->model().articulations.size(), 1u);
    EXPECT_EQ(o->model().liveCount, 6u);
    EXPECT_EQ(o->model().filter.articulation, -1);  // it showed the deleted one
    EXPECT_EQ(o->undoManager().getUndoDescription(), "Delete articulation");
    EXPECT_EQ(o->articulationOrder.size(), 1u);      // the strips were refilled
    ASSERT_TRUE(o->undoManager().undo());
    test::pumpMessages(5);
    EXPECT_EQ(o->model().articulations.size(), 2u);
    EXPECT_EQ(o->model().liveCount, 12u);
    EXPECT_EQ(o->model().filter.articulation, 1);

    // A later definition shown keeps being shown under its new index.
    o->defMenuChosen(false, o->model().editCount, 1);  // CENTER
    answerBox(1);
    EXPECT_EQ(o->model().articulations.size(), 1u);
    EXPECT_EQ(o->model().articulations[0].name, "EDGE");
    EXPECT_EQ(o->model().filter.articulation, 0);

    // A room channel, through the channel strip's words.
    o->defMenuChosen(true, o->model().editCount, 3);
    box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Delete room channel");
    answerBox(1);
    EXPECT_EQ(o->model().channels.size(), 2u);
    EXPECT_EQ(o->undoManager().getUndoDescription(), "Delete room channel");
}

TEST(DefMenu, AnswersThatNoLongerHold) {
    auto o = test::overlayOn(roomsLibrary());
    const auto before = o->model().liveCount;

    // Dismissed menus, undeletable choices and stale counters open no box.
    o->defMenuChosen(false, o->model().editCount, 0);
    o->defMenuChosen(true, o->model().editCount, 1);   // Direct
    o->defMenuChosen(false, o->model().editCount + 1, 1);
    EXPECT_EQ(openBox(), nullptr);

    // Cancel changes nothing.
    o->defMenuChosen(true, o->model().editCount, 2);
    answerBox(0);
    EXPECT_EQ(o->model().channels.size(), 3u);

    // The library changed while the box was open: Delete does nothing.
    o->defMenuChosen(true, o->model().editCount, 2);
    ASSERT_NE(openBox(), nullptr);
    o->model().setChipMute(o->model().chips[0].uid, true);
    const auto count = o->model().editCount;
    answerBox(1);
    EXPECT_EQ(o->model().channels.size(), 3u);
    EXPECT_EQ(o->model().editCount, count);

    // No longer deletable when confirmed: no command, only the refresh.
    o->confirmDeleteDef(true, 7, o->model().editCount, 1);
    EXPECT_EQ(o->model().editCount, count);
    EXPECT_EQ(o->model().liveCount, before);

    // The overlay goes while the box is open: the answer does nothing.
    o->defMenuChosen(false, o->model().editCount, 1);
    ASSERT_NE(openBox(), nullptr);
    o.reset();
    answerBox(1);
}

TEST(DefMenu, StripsOpenTheMenu) {
    auto o = test::overlayOn(roomsLibrary());
    ASSERT_TRUE(static_cast<bool>(o->channelStrip.onSegmentMenu));
    ASSERT_TRUE(static_cast<bool>(o->articulationStrip.onSegmentMenu));
    o->channelStrip.onSegmentMenu(-1, {100, 100});  // nothing under the pointer: no menu
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    o->articulationStrip.onSegmentMenu(0, {100, 100});
    // The menu opens through the message loop, later on a loaded machine; it
    // is modal while it shows.
    EXPECT_TRUE(test::pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    test::pumpMessages(10);  // the dismissed menu answers 0: nothing happens
    EXPECT_EQ(o->model().articulations.size(), 2u);
}

}  // namespace
}  // namespace tw6::ui::zovedit
