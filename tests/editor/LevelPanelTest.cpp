// The room-channel level panel: which channels get a row, the panel's columns,
// size and place, what the sliders show, what a finished gesture stores (once,
// and only when it changed something), closing with a value still being
// typed, and the panel going away while one of its own callbacks runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editing/StructureEdits.h"
#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/strips/ChannelLevelPanel.h"
#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit {
namespace {

using Panel = ZovEditOverlay::ChannelLevelPanel;
namespace lg = logic;

struct ChannelSpec {
    std::string name;
    std::optional<std::uint64_t> kind;
    std::optional<double> level;
};

// A library with one sample per channel, named and typed as given.
fmt::Zov6Model libraryWith(const std::vector<ChannelSpec>& channels) {
    fmt::Zov6Model m = test::spreadLibrary(channels.size() * 2, channels.size(), 1, 2);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        m.mtad.layers[i].name = channels[i].name;
        m.mtad.layers[i].kind = channels[i].kind;
        m.mtad.layers[i].level = channels[i].level;
    }
    return m;
}

const std::vector<ChannelSpec> kThree = {{"Close", 0, 0.5}, {"Room A", 1, 2.0}, {"Room B", 2, {}}};

void gesture(juce::Slider& s, std::initializer_list<double> values) {
    const juce::Slider::ScopedDragNotification g(s);
    for (double v : values) s.setValue(v, juce::sendNotificationSync);
}

int undoSteps(ZovEditOverlay& o) {
    int n = 0;
    while (o.undoManager().canUndo() && o.undoManager().undo()) ++n;
    for (int i = 0; i < n; ++i) o.undoManager().redo();
    return n;
}

// ---------------------------------------------------------------------------
// Rules

TEST(LevelPanelRules, ValueTextTooltipAndSliderValue) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Text {
        double v;
        const char* text;
    };
    for (const Text& c : std::initializer_list<Text>{{0, "0 %"}, {49.5, "50 %"}, {49.4, "49 %"}, {100, "100 %"},
                                                     {130, "100 %"}, {-3, "0 %"}, {nan, "0 %"}, {inf, "0 %"}})
        EXPECT_EQ(lg::levelValueText(c.v), c.text) << c.v;

    struct Level {
        double level, slider;
        const char* tip;
    };
    const char* plain = "The level this channel starts at when the zov is loaded";
    for (const Level& c : std::initializer_list<Level>{
             {0.5, 50, plain},
             {1.0, 100, plain},
             {2.0, 100, "Stored above the full recorded level (+6.0 dB). Moving the slider replaces it."},
             {1.5, 100, "Stored above the full recorded level (+3.5 dB). Moving the slider replaces it."},
             {-0.2, 0, plain},
             {nan, 0, plain},
             {inf, 0, plain},  // not finite: neither a slider value nor "stored above"
             {0.0, 0, plain}}) {
        EXPECT_EQ(lg::sliderValueForLevel(c.level), c.slider) << c.level;
        EXPECT_EQ(lg::levelTooltip(c.level), c.tip) << c.level;
    }
}

TEST(LevelPanelRules, ColumnsSizeAndPlace) {
    EXPECT_EQ(lg::levelLabelWidth(10.0f), 64);
    EXPECT_EQ(lg::levelLabelWidth(59.9f), 64);
    EXPECT_EQ(lg::levelLabelWidth(60.2f), 65);
    EXPECT_EQ(lg::levelLabelWidth(200.0f), 160);  // a long name is cut to the column
    EXPECT_EQ(lg::levelValueWidth(35.2f), 40);

    // Rows 1 to 4: 88, 122, 156, 190 high; none still leaves one row's space.
    const int heights[] = {58, 88, 122, 156, 190};
    for (std::size_t n = 0; n <= 4; ++n) EXPECT_EQ(lg::levelPanelSize(100, 64, 40, n).y, heights[n]) << n;
    EXPECT_EQ(lg::levelPanelSize(100, 64, 40, 1).x, 332);  // 64 + 40 + 228
    EXPECT_EQ(lg::levelPanelSize(320.2f, 64, 40, 1).x, 349);  // the title decides
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lg::levelSliderBounds(64, i), juce::Rectangle<int>(88, 44 + 34 * i, 180, 30));

    struct Place {
        const char* name;
        juce::Rectangle<int> button;
        int w, h, pw, ph;
        juce::Point<int> at;
    };
    const Place cases[] = {
        {"under the button", {300, 60, 28, 28}, 1200, 760, 332, 122, {300, 92}},
        {"left edge would pass the right side", {1000, 60, 28, 28}, 1200, 760, 332, 122, {858, 92}},
        {"too low: moved up", {300, 700, 28, 28}, 1200, 760, 332, 122, {300, 628}},
        {"button left of the margin", {2, 60, 28, 28}, 1200, 760, 332, 122, {10, 92}},
        {"overlay smaller than the panel", {300, 60, 28, 28}, 200, 100, 332, 122, {10, 10}},
    };
    for (const Place& c : cases) EXPECT_EQ(lg::levelPanelPosition(c.button, c.w, c.h, c.pw, c.ph), c.at) << c.name;
}

TEST(LevelPanelRules, GestureAndLevelVerb) {
    EXPECT_FALSE(lg::gestureLevel(50, 50));
    EXPECT_EQ(*lg::gestureLevel(50, 70), 0.7);
    EXPECT_EQ(*lg::gestureLevel(50, 130), 1.0);
    EXPECT_EQ(*lg::gestureLevel(50, -4), 0.0);
    EXPECT_EQ(*lg::gestureLevel(50, std::numeric_limits<double>::quiet_NaN()), 0.0);

    lg::ZovEditModel m;
    test::openModel(m, libraryWith(kThree));
    const std::uint64_t id1 = m.channels[1].id;
    struct Case {
        const char* name;
        std::uint32_t index;
        std::uint64_t id;
        double level;
        lg::LevelVerb::Kind kind;
    };
    const Case cases[] = {
        {"index past the list", 7, id1, 0.5, lg::LevelVerb::Ignore},
        {"index holds another id", 1, id1 + 100, 0.5, lg::LevelVerb::Ignore},
        {"negative", 1, id1, -0.1, lg::LevelVerb::RefreshOnly},
        {"above 1", 1, id1, 1.01, lg::LevelVerb::RefreshOnly},
        {"not a number", 1, id1, std::nan(""), lg::LevelVerb::RefreshOnly},
        {"the current level (stored 2.0 is above 1: no)", 1, id1, 1.0, lg::LevelVerb::Run},
        {"new", 1, id1, 0.25, lg::LevelVerb::Run},
    };
    for (const Case& c : cases) EXPECT_EQ(lg::levelVerbFor(m, c.index, c.id, c.level).kind, c.kind) << c.name;
    const auto same = lg::levelVerbFor(m, 0, m.channels[0].id, 0.5);  // stored 0.5
    EXPECT_EQ(same.kind, lg::LevelVerb::RefreshOnly);
    const auto run = lg::levelVerbFor(m, 1, id1, 0.25);
    EXPECT_EQ(run.oldLevel, 2.0);
    EXPECT_EQ(run.newLevel, 0.25);
    EXPECT_FALSE(std::signbit(lg::levelVerbFor(m, 1, id1, -0.0).newLevel));  // -0 is stored as 0

    // The current level: edited, else 1.0 for a channel made here, else stored, else 1.0.
    lg::ZovEditModel::NamedDef def;
    def.sourceIndex = 0;
    EXPECT_EQ(lg::currentChannelLevel(def), 1.0);
    def.storedLevel = 0.3;
    EXPECT_EQ(lg::currentChannelLevel(def), 0.3);
    def.editedLevel = 0.6;
    EXPECT_EQ(lg::currentChannelLevel(def), 0.6);
    def.editedLevel.reset();
    def.sourceIndex = -1;
    EXPECT_EQ(lg::currentChannelLevel(def), 1.0);
}

// ---------------------------------------------------------------------------
// Rows and the panel

TEST(LevelPanel, RowsFollowKindAndDisplayOrder) {
    auto o = test::overlayOn(libraryWith({{"Close", 0, 0.5}, {"Room A", 1, {}}, {"Spot", 6, 0.3}, {"Room B", 2, 0.9}}));
    std::vector<lg::LevelRow> rows = o->levelRows();
    ASSERT_EQ(rows.size(), 3u);  // the custom channel has no row
    EXPECT_EQ(rows[0].name, "Direct");  // whatever the definition is called
    EXPECT_EQ(rows[0].level, 0.5);
    EXPECT_EQ(rows[1].name, "Room A");
    EXPECT_EQ(rows[1].level, 1.0);
    EXPECT_EQ(rows[2].name, "Room B");
    EXPECT_EQ(rows[2].channelIndex, 3u);
    EXPECT_EQ(rows[2].channelId, o->model().channels[3].id);
    EXPECT_TRUE(o->levelsButton.isEnabled());
    EXPECT_EQ(o->levelsButton.getTooltip(), "Room channel default levels");

    // Display order follows the ids.
    o->model().reorderDef(true, 3, 0, false);
    o->afterEdit();
    rows = o->levelRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Room B");
    EXPECT_EQ(rows[1].name, "Direct");

    // Only custom channels: no rows, the button is disabled and opens nothing.
    auto custom = test::overlayOn(libraryWith({{"Spot", 6, {}}, {"Far", 6, {}}}));
    EXPECT_TRUE(custom->levelRows().empty());
    EXPECT_FALSE(custom->levelsButton.isEnabled());
    EXPECT_EQ(custom->levelsButton.getTooltip(), "No channel of this zov carries a default level");
    custom->toggleLevelPanel();
    EXPECT_EQ(custom->levelPanel, nullptr);
}

TEST(LevelPanel, OpensUnderTheButtonWithOneSliderPerRow) {
    auto o = test::overlayOn(libraryWith({{"Close", 0, 0.5}, {"Room A", 1, 2.0}, {"Room B", 2, {}}, {"Room C", 3, 1.0}}));
    o->levelsButton.setBounds(300, 60, 28, 28);
    o->toggleLevelPanel();
    ASSERT_NE(o->levelPanel, nullptr);
    Panel& p = *o->levelPanel;
    EXPECT_EQ(p.getName(), "Room Channel Default Levels");
    EXPECT_EQ(p.getTitle(), "Room Channel Default Levels");
    EXPECT_EQ(p.getParentComponent(), o.get());
    EXPECT_EQ(o->getChildComponent(o->getNumChildComponents() - 1), &p);  // on top
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(o->levelsButton.active);
    EXPECT_EQ(p.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::group);

    EXPECT_EQ(p.labelWidth, 64);
    EXPECT_EQ(p.getHeight(), 190);
    EXPECT_EQ(p.getPosition(), juce::Point<int>(300, 92));
    ASSERT_EQ(p.sliders.size(), 4u);
    const int ys[] = {44, 78, 112, 146};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.sliders[i]->getBounds(), juce::Rectangle<int>(88, ys[i], 180, 30));

    widgets::T6HSlider& direct = *p.sliders[0];
    EXPECT_EQ(direct.getName(), "Direct default level");
    EXPECT_EQ(direct.getMinimum(), 0.0);
    EXPECT_EQ(direct.getMaximum(), 100.0);
    EXPECT_EQ(direct.getInterval(), 1.0);
    EXPECT_EQ(direct.getValue(), 50.0);
    EXPECT_EQ(direct.getTextValueSuffix(), " %");
    EXPECT_EQ(direct.unit, "%");
    EXPECT_EQ(direct.accentIndex, 1);
    EXPECT_TRUE(direct.getWantsKeyboardFocus());
    EXPECT_EQ(direct.formatValue(49.5), "50 %");
    EXPECT_EQ(direct.getTooltip(), "The level this channel starts at when the zov is loaded");
    EXPECT_EQ(p.sliders[1]->getValue(), 100.0);
    EXPECT_EQ(p.sliders[1]->getTooltip(),
              "Stored above the full recorded level (+6.0 dB). Moving the slider replaces it.");

    // Paints without complaint, the card in the popup colour.
    const juce::Image image = test::paintToImage(p);
    EXPECT_TRUE(test::near(image.getPixelAt(p.getWidth() / 2, p.getHeight() - 6), colourOf(Tok::popup), 6));

    // A second click closes it.
    o->toggleLevelPanel();
    EXPECT_EQ(o->levelPanel, nullptr);
    EXPECT_FALSE(o->levelsButton.active);
    EXPECT_EQ(o->getIndexOfChildComponent(&p), -1);
}

TEST(LevelPanel, LongNamesAndNarrowOverlays) {
    const std::string longName = "Room with a very long and descriptive name";
    auto o = test::overlayOn(libraryWith({{"Close", 0, {}}, {longName, 1, {}}}), 600, 500);
    o->levelsButton.setBounds(560, 60, 28, 28);
    o->toggleLevelPanel();
    ASSERT_NE(o->levelPanel, nullptr);
    const float w = widgets::textWidth(widgets::designFont(type::body), juce::String(longName));
    ASSERT_GT(w, 156.0f);
    EXPECT_EQ(o->levelPanel->labelWidth, 160);
    EXPECT_EQ(o->levelPanel->getHeight(), 122);
    // Moved left so that it ends 10 px inside the overlay.
    EXPECT_EQ(o->levelPanel->getRight(), 590);
}

TEST(LevelPanel, OneGestureOneStep) {
    auto o = test::overlayOn(libraryWith({{"Close", 0, 0.7}, {"Room A", 1, 1.5}}));
    o->toggleLevelPanel();
    ASSERT_NE(o->levelPanel, nullptr);
    Panel& p = *o->levelPanel;
    juce::Slider& direct = *p.sliders[0];
    const auto before = o->model().editCount;

    // Out and back: nothing.
    gesture(direct, {90, 70});
    EXPECT_EQ(o->model().editCount, before);
    EXPECT_FALSE(o->undoManager().canUndo());

    // 70 to 90: one step, 0.7 before, 0.9 after.
    gesture(direct, {80, 90});
    EXPECT_EQ(o->model().channels[0].editedLevel, 0.9);
    EXPECT_EQ(o->undoManager().getUndoDescription(), "Set room channel default level");
    EXPECT_EQ(undoSteps(*o), 1);
    EXPECT_EQ(p.dragRow, -1);
    ASSERT_TRUE(o->undoManager().undo());
    test::pumpMessages(5);
    EXPECT_EQ(lg::currentChannelLevel(o->model().channels[0]), 0.7);
    ASSERT_NE(o->levelPanel, nullptr);
    EXPECT_EQ(o->levelPanel->sliders[0]->getValue(), 70.0);  // the refresh brings it back

    // A stored 1.5 stays until a gesture on its row replaces it.
    EXPECT_EQ(lg::currentChannelLevel(o->model().channels[1]), 1.5);
    gesture(*p.sliders[1], {80});
    EXPECT_EQ(o->model().channels[1].editedLevel, 0.8);

    // An arrow key is one gesture of one step.
    juce::Slider& room = *p.sliders[1];
    ASSERT_TRUE(room.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_EQ(o->model().channels[1].editedLevel, 0.79);
    direct.setValue(50, juce::dontSendNotification);
    o->model().channels[0].editedLevel = 0.5;
    ASSERT_TRUE(direct.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(o->model().channels[0].editedLevel, 0.51);
}

TEST(LevelPanel, RefreshLeavesTheDraggedRowAlone) {
    auto o = test::overlayOn(libraryWith(kThree));
    o->toggleLevelPanel();
    Panel& p = *o->levelPanel;
    widgets::T6HSlider* first = p.sliders[0].get();
    auto held = std::make_unique<juce::Slider::ScopedDragNotification>(*p.sliders[0]);
    p.sliders[0]->setValue(70, juce::sendNotificationSync);
    EXPECT_EQ(p.dragRow, 0);

    // Another row changes meanwhile: its slider follows, the dragged one stays.
    o->commitChannelLevel(2, o->model().channels[2].id, 0.25);
    ASSERT_EQ(o->levelPanel.get(), &p);
    EXPECT_EQ(p.sliders[0].get(), first);  // same channels: the sliders are kept
    EXPECT_EQ(p.sliders[0]->getValue(), 70.0);
    EXPECT_EQ(p.sliders[2]->getValue(), 25.0);

    held.reset();
    EXPECT_EQ(o->model().channels[0].editedLevel, 0.7);
    EXPECT_EQ(undoSteps(*o), 2);

    // A stale report (the channel moved on) stores nothing.
    const auto count = o->model().editCount;
    o->commitChannelLevel(0, o->model().channels[1].id, 0.1);
    o->commitChannelLevel(9, 1, 0.1);
    EXPECT_EQ(o->model().editCount, count);

    // A new channel rebuilds every slider.
    auto add = std::make_unique<lg::AddDefCmd>();
    add->isChannel = true;
    add->defName = "Room C";
    add->id = 99;
    add->editorKind = 3;
    ASSERT_TRUE(o->model().runCmd(std::move(add)));
    o->afterEdit();
    ASSERT_EQ(o->levelPanel.get(), &p);
    ASSERT_EQ(p.sliders.size(), 4u);
    EXPECT_NE(p.sliders[0].get(), first);
    EXPECT_EQ(p.getHeight(), 190);
    test::pumpMessages(5);
}

TEST(LevelPanel, ClosesWhenNoRowIsLeft) {
    // Deleting the last room keeps the panel for the Direct row...
    auto o = test::overlayOn(libraryWith({{"Close", 0, {}}, {"Room A", 1, {}}}));
    o->toggleLevelPanel();
    ASSERT_TRUE(o->model().deleteDef(true, 1));
    o->afterEdit();
    ASSERT_NE(o->levelPanel, nullptr);
    EXPECT_EQ(o->levelPanel->sliders.size(), 1u);
    EXPECT_EQ(o->levelPanel->getHeight(), 88);

    // ...a library left with no Direct or room channel closes it.
    auto c = test::overlayOn(libraryWith({{"Close", 0, {}}, {"Spot", 6, {}}}));
    c->toggleLevelPanel();
    ASSERT_NE(c->levelPanel, nullptr);
    ASSERT_TRUE(c->model().deleteDef(true, 0));
    c->afterEdit();
    EXPECT_EQ(c->levelPanel, nullptr);
    EXPECT_FALSE(c->levelsButton.active);
    EXPECT_FALSE(c->levelsButton.isEnabled());
}

TEST(LevelPanel, ClosingCommitsATypedValue) {
    auto o = test::overlayOn(libraryWith(kThree));
    struct Case {
        const char* name;
        const char* typed;
        std::optional<double> stored;
    };
    const Case cases[] = {{"a number", "80", 0.8}, {"clamped", "250 %", 1.0}, {"not a number", "abc", {}},
                          {"unchanged", "50 %", {}}};
    for (const Case& c : cases) {
        o->toggleLevelPanel();
        ASSERT_NE(o->levelPanel, nullptr) << c.name;
        widgets::T6HSlider& s = *o->levelPanel->sliders[0];
        s.setValue(50, juce::dontSendNotification);
        o->model().channels[0].editedLevel = 0.5;
        s.valueEntry.open(s, "50 %", s.getTitle(), "%");
        ASSERT_TRUE(s.valueEntry.isOpen()) << c.name;
        s.valueEntry.field()->setText(c.typed, juce::dontSendNotification);
        const auto count = o->model().editCount;
        o->toggleLevelPanel();  // the button closes through closeLevelPanel
        EXPECT_EQ(o->levelPanel, nullptr) << c.name;
        if (c.stored) {
            EXPECT_EQ(o->model().channels[0].editedLevel, *c.stored) << c.name;
        } else {
            EXPECT_EQ(o->model().editCount, count) << c.name;
        }
        test::pumpMessages(5);
    }
}

TEST(LevelPanel, APressOutsideCloses) {
    auto o = test::overlayOn(libraryWith(kThree));
    o->toggleLevelPanel();
    Panel* p = o->levelPanel.get();
    ASSERT_NE(p, nullptr);

    // Presses on the panel, a slider, the levels button or the typed field keep it.
    for (juce::Component* c : std::initializer_list<juce::Component*>{p, p->sliders[1].get(), &o->levelsButton}) {
        o->levelPanelDismisser.mouseDown(test::mouseAt(*c, {2, 2}));
        EXPECT_EQ(o->levelPanel.get(), p);
    }
    widgets::T6HSlider& s = *p->sliders[0];
    s.valueEntry.open(s, "50 %", s.getTitle(), "%");
    ASSERT_TRUE(s.valueEntry.isOpen());
    o->levelPanelDismisser.mouseDown(test::mouseAt(*s.valueEntry.field(), {2, 2}));
    EXPECT_EQ(o->levelPanel.get(), p);

    // A press on the columns closes it, recording the typed value first.
    s.valueEntry.field()->setText("30", juce::dontSendNotification);
    o->levelPanelDismisser.mouseDown(test::mouseAt(o->columnsArea, {5, 5}));
    EXPECT_EQ(o->levelPanel, nullptr);
    EXPECT_EQ(o->model().channels[0].editedLevel, 0.3);
    test::pumpMessages(5);
}

// ---------------------------------------------------------------------------
// The panel going away while its own callbacks run. Under the sanitizers
// these show that neither the slider nor the typed field is touched after
// it was deleted.

// Opens the level panel and makes its commit press Escape right after the
// level is set: Escape closes the panel while its own callback still runs.
Panel& panelClosingOnCommit(ZovEditOverlay& overlay) {
    overlay.toggleLevelPanel();
    Panel& p = *overlay.levelPanel;
    auto verb = p.onCommit;
    p.onCommit = [&overlay, verb](std::uint32_t c, std::uint64_t id, double level) {
        verb(c, id, level);
        overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));  // Escape, mid-commit
    };
    return p;
}

TEST(LevelPanelLifetime, ReturnInTheFieldWhoseCommitClosesThePanel) {
    auto o = test::overlayOn(libraryWith(kThree));
    Panel& p = panelClosingOnCommit(*o);
    widgets::T6HSlider& s = *p.sliders[0];
    s.valueEntry.open(s, "50 %", s.getTitle(), "%");
    juce::TextEditor* field = s.valueEntry.field();
    field->setText("20", juce::dontSendNotification);
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    test::pumpMessages(10);  // the field reports Return asynchronously
    EXPECT_EQ(o->levelPanel, nullptr);
    EXPECT_EQ(o->model().channels[0].editedLevel, 0.2);
    test::pumpMessages(10);  // retired components go now
}

TEST(LevelPanelLifetime, MouseGestureWhoseCommitClosesThePanel) {
    auto o = test::overlayOn(libraryWith(kThree));
    Panel& p = panelClosingOnCommit(*o);
    widgets::T6HSlider& s = *p.sliders[1];
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    auto event = [&](float x, bool dragged) {
        return juce::MouseEvent(source, {x, 15.0f}, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &s, &s, now, {20.0f, 15.0f}, now,
                                1, dragged);
    };
    s.mouseDown(event(20.0f, false));
    s.mouseDrag(event(120.0f, true));
    s.mouseUp(event(120.0f, true));  // the slider's own code runs on after the commit
    EXPECT_EQ(o->levelPanel, nullptr);
    ASSERT_TRUE(o->model().channels[1].editedLevel.has_value());
    test::pumpMessages(10);
}

TEST(LevelPanelLifetime, EscapeAroundAFieldThatDeletesItself) {
    auto o = test::overlayOn(libraryWith(kThree));
    for (int round = 0; round < 3; ++round) {
        o->toggleLevelPanel();
        ASSERT_NE(o->levelPanel, nullptr);
        widgets::T6HSlider& s = *o->levelPanel->sliders[0];
        s.valueEntry.open(s, "50 %", s.getTitle(), "%");
        juce::Component::SafePointer<juce::TextEditor> field(s.valueEntry.field());
        field->setText("10", juce::dontSendNotification);
        const auto count = o->model().editCount;
        if (round == 0) {
            // Escape in the field, the panel dropped before the field's
            // callback is delivered.
            field->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
            EXPECT_TRUE(o->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        } else if (round == 1) {
            // The field loses focus (its commit is on its way), then Escape.
            field->onFocusLost();
            EXPECT_TRUE(o->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        } else {
            // Escape drops the panel while its field is still open.
            EXPECT_TRUE(o->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        }
        test::pumpMessages(10);
        EXPECT_EQ(o->levelPanel, nullptr);
        EXPECT_EQ(field, nullptr) << round;  // the field went with it
        if (round != 1) {
            EXPECT_EQ(o->model().editCount, count) << round;
        }
    }
}

TEST(LevelPanelLifetime, OverlayGoesWithAFieldOpen) {
    auto o = test::overlayOn(libraryWith(kThree));
    o->toggleLevelPanel();
    widgets::T6HSlider& s = *o->levelPanel->sliders[2];
    s.valueEntry.open(s, "100 %", s.getTitle(), "%");
    juce::Component::SafePointer<juce::TextEditor> field(s.valueEntry.field());
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));  // its report still pending
    o.reset();
    test::pumpMessages(10);
    EXPECT_EQ(field, nullptr);
}

}  // namespace
}  // namespace tw6::ui::zovedit
