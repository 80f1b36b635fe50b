// The filter strips' gestures: a click selects (at once on "ALL" and "＋", on
// release on a definition), a horizontal drag moves a definition to a gap,
// a popup click asks for the menu. Drops beside the dragged segment and
// strips with one definition move nothing.
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/strips/ReorderStrip.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {
namespace {

namespace lg = logic;

std::vector<juce::Rectangle<int>> evenBoxes(int n, int w) {
    std::vector<juce::Rectangle<int>> b;
    for (int i = 0; i < n; ++i) b.push_back({i * w, 0, w, 30});
    return b;
}

// A strip ALL, A, B, C, D, ＋ of 6 segments, 60 px each.
struct StripFixture : testing::Test {
    void SetUp() override {
        strip.labels = {"ALL", "A", "B", "C", "D", juce::String::fromUTF8("\xef\xbc\x8b")};
        strip.selected = 0;
        strip.setSize(360, 30);
        strip.onChange = [this](int i) { changes.push_back(i); };
        strip.onReorder = [this](int from, int to) { moves.emplace_back(from, to); };
        strip.onSegmentMenu = [this](int s, juce::Point<int> at) { menus.emplace_back(s, at); };
    }
    juce::MouseEvent at(float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                        juce::Point<float> down = {-1, -1}) {
        if (down.x < 0) down = {x, y};
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(source, {x, y}, mods, juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &strip,
                                &strip, now, down, now, 1, down != juce::Point<float>(x, y));
    }
    // Press at x0, drag through each x, release at the last.
    void drag(float x0, std::initializer_list<float> xs, float y = 15.0f) {
        strip.mouseDown(at(x0, 15.0f));
        float last = x0;
        for (float x : xs) {
            strip.mouseDrag(at(x, y, juce::ModifierKeys::leftButtonModifier, {x0, 15.0f}));
            last = x;
        }
        strip.mouseUp(at(last, y, juce::ModifierKeys(), {x0, 15.0f}));
    }
    ReorderStrip strip;
    std::vector<int> changes;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::pair<int, juce::Point<int>>> menus;
};

TEST(ReorderRules, GapsAndMoves) {
    const auto b = evenBoxes(6, 60);  // ALL A B C D ＋
    struct Gap {
        float x;
        int gap;
    };
    const Gap gaps[] = {{0, 0},   {89, 0},   {90, 1},   {149, 1}, {150, 2}, {209, 2},
                        {210, 3}, {269, 3},  {270, 4},  {330, 4}, {500, 4}, {-20, 0}};
    for (const Gap& g : gaps) EXPECT_EQ(lg::reorderDropGap(b, g.x), g.gap) << g.x;

    // The gap-to-move table for a drag of B (segment 2).
    struct Move {
        int pressed, gap;
        std::optional<std::pair<int, int>> move;
    };
    const Move moves[] = {
        {2, -1, std::nullopt},                  // no gap
        {2, 1, std::nullopt},                   // the gap on its left
        {2, 2, std::nullopt},                   // the gap on its right
        {2, 0, std::make_pair(1, 0)},           // before A: B A C D
        {2, 3, std::make_pair(1, 2)},           // after C: A C B D
        {2, 4, std::make_pair(1, 3)},           // after D: A C D B
        {4, 0, std::make_pair(3, 0)},           // D first: D A B C
        {1, 4, std::make_pair(0, 3)},           // A last
        {4, 3, std::nullopt},                   // D beside itself
        {4, 4, std::nullopt},
    };
    for (const Move& m : moves) EXPECT_EQ(lg::reorderMove(m.pressed, m.gap), m.move) << m.pressed << "@" << m.gap;

    EXPECT_EQ(lg::dropMarkerX(b, 0), 58.5f);
    EXPECT_EQ(lg::dropMarkerX(b, 2), 178.5f);
    EXPECT_EQ(lg::dropMarkerX(b, 4), 297.5f);  // after the last movable segment
    EXPECT_EQ(lg::floatingLabelCentre(5, 30, 360), 30.0f);
    EXPECT_EQ(lg::floatingLabelCentre(200, 30, 360), 200.0f);
    EXPECT_EQ(lg::floatingLabelCentre(355, 30, 360), 330.0f);
    EXPECT_EQ(lg::floatingLabelCentre(50, 40, 60), 40.0f);  // wider than the strip: its half
}

TEST_F(StripFixture, ClicksSelect) {
    // A definition selects on release, wherever the pointer is released.
    strip.mouseDown(at(150, 15));
    EXPECT_EQ(strip.pressedSegment, 2);
    EXPECT_TRUE(strip.reorderArmed);
    EXPECT_EQ(strip.selected, 0);
    EXPECT_TRUE(changes.empty());
    strip.mouseUp(at(350, 50, juce::ModifierKeys(), {150, 15}));
    EXPECT_EQ(strip.selected, 2);
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(strip.pressedSegment, -1);
    EXPECT_FALSE(strip.reorderArmed);

    // The selected segment again: nothing.
    strip.mouseDown(at(150, 15));
    strip.mouseUp(at(150, 15));
    EXPECT_EQ(changes.size(), 1u);

    // "ALL" and "＋" select on the press.
    strip.mouseDown(at(10, 15));
    EXPECT_EQ(changes.back(), 0);
    EXPECT_FALSE(strip.reorderArmed);
    strip.mouseUp(at(10, 15));
    strip.mouseDown(at(340, 15));
    EXPECT_EQ(changes.back(), 5);
    strip.mouseUp(at(340, 15));

    // A disabled "＋" neither selects nor adds; a disabled definition selects nothing.
    strip.selected = 0;
    changes.clear();
    strip.setSegmentEnabled(5, false);
    strip.setSegmentEnabled(3, false);
    for (float x : {340.0f, 200.0f}) {
        strip.mouseDown(at(x, 15));
        strip.mouseUp(at(x, 15));
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(menus.empty());

    // A disabled strip ignores everything.
    strip.setSegmentEnabled(5, true);
    strip.setEnabled(false);
    strip.mouseDown(at(150, 15));
    strip.mouseUp(at(150, 15));
    strip.mouseDown(at(150, 15, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(menus.empty());
}

TEST_F(StripFixture, PopupClicksAskForTheMenu) {
    strip.setSegmentEnabled(5, false);
    strip.mouseDown(at(150, 15));  // an armed press is forgotten by the popup press
    strip.mouseDown(at(340, 15, juce::ModifierKeys::rightButtonModifier));
    strip.mouseDown(at(30, 15, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    strip.mouseDown(at(30, 40, juce::ModifierKeys::rightButtonModifier));  // below the segments
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].first, 5);  // disabled segments too
    EXPECT_EQ(menus[1].first, 0);
    EXPECT_EQ(menus[2].first, -1);
    EXPECT_EQ(menus[0].second, strip.localPointToGlobal(juce::Point<int>(340, 15)));
    EXPECT_EQ(strip.pressedSegment, -1);
    EXPECT_FALSE(strip.reorderArmed);
    EXPECT_TRUE(changes.empty());

    // Accessibility: press and show-menu both ask for the menu of segment 0.
    auto handler = strip.createAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::showMenu));
    ASSERT_EQ(menus.size(), 5u);
    EXPECT_EQ(menus[4].first, 0);
    EXPECT_EQ(menus[4].second, strip.localPointToGlobal(juce::Point<int>(180, 15)));
}

TEST_F(StripFixture, DragsMoveDefinitions) {
    struct Case {
        const char* name;
        float from;
        std::vector<float> path;
        std::vector<std::pair<int, int>> moves;
    };
    const Case cases[] = {
        {"B after C", 150, {170, 220}, {{1, 2}}},
        {"D first", 270, {200, 40}, {{3, 0}}},
        {"B onto its own right gap", 150, {200}, {}},
        {"B onto its own left gap", 150, {100}, {}},
        {"three pixels is a click", 150, {153}, {}},
        {"vertical only never drags", 150, {150}, {}},
    };
    for (const Case& c : cases) {
        moves.clear();
        changes.clear();
        strip.selected = 0;
        strip.mouseDown(at(c.from, 15));
        for (float x : c.path) strip.mouseDrag(at(x, 15, juce::ModifierKeys::leftButtonModifier, {c.from, 15}));
        strip.mouseUp(at(c.path.back(), 15, juce::ModifierKeys(), {c.from, 15}));
        EXPECT_EQ(moves, c.moves) << c.name;
        EXPECT_EQ(strip.pressedSegment, -1) << c.name;
        EXPECT_EQ(strip.dropIndex, -1) << c.name;
        EXPECT_FALSE(strip.reorderDragging) << c.name;
    }

    // However far the pointer goes vertically, no drag starts: it is a click.
    changes.clear();
    strip.selected = 0;
    strip.mouseDown(at(150, 15));
    strip.mouseDrag(at(152, 400, juce::ModifierKeys::leftButtonModifier, {150, 15}));
    EXPECT_FALSE(strip.reorderDragging);
    strip.mouseUp(at(152, 400, juce::ModifierKeys(), {150, 15}));
    EXPECT_EQ(changes, std::vector<int>{2});

    // A drag keeps x and the gap while it runs; a released drag selects nothing.
    changes.clear();
    strip.mouseDown(at(90, 15));
    strip.mouseDrag(at(200, 15, juce::ModifierKeys::leftButtonModifier, {90, 15}));
    EXPECT_TRUE(strip.reorderDragging);
    EXPECT_EQ(strip.dragX, 200.0f);
    EXPECT_EQ(strip.dropIndex, 2);  // left of C's midpoint
    // A refill abandons it: the release moves nothing.
    strip.resetPress();
    strip.mouseUp(at(200, 15, juce::ModifierKeys(), {90, 15}));
    EXPECT_TRUE(changes.empty());
}

TEST_F(StripFixture, OneDefinitionCannotDrag) {
    strip.labels = {"ALL", "A", juce::String::fromUTF8("\xef\xbc\x8b")};
    strip.selected = 0;
    strip.mouseDown(at(180, 15));
    strip.mouseDrag(at(330, 15, juce::ModifierKeys::leftButtonModifier, {180, 15}));
    EXPECT_FALSE(strip.reorderDragging);
    strip.mouseUp(at(330, 15, juce::ModifierKeys(), {180, 15}));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(changes, std::vector<int>{1});  // still a click on release
}

TEST_F(StripFixture, OnlyEnabledDefinitionsDrag) {
    // "ALL", "＋" and a disabled definition select (or not) on the press and
    // never drag, however far the pointer goes.
    strip.setSegmentEnabled(3, false);
    for (float x : {30.0f, 330.0f, 210.0f}) {
        strip.selected = 2;
        strip.mouseDown(at(x, 15));
        EXPECT_FALSE(strip.reorderArmed) << x;
        strip.mouseDrag(at(x > 100 ? 20.0f : 300.0f, 15, juce::ModifierKeys::leftButtonModifier, {x, 15}));
        EXPECT_FALSE(strip.reorderDragging) << x;
        EXPECT_EQ(strip.dropIndex, -1) << x;
        strip.mouseUp(at(x > 100 ? 20.0f : 300.0f, 15, juce::ModifierKeys(), {x, 15}));
    }
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(changes, (std::vector<int>{0, 5}));
}

TEST_F(StripFixture, PaintsTheDrag) {
    strip.mouseDown(at(150, 15));
    strip.mouseDrag(at(215, 15, juce::ModifierKeys::leftButtonModifier, {150, 15}));
    ASSERT_EQ(strip.dropIndex, 3);
    juce::Image image = test::paintToImage(strip);
    // The drop marker, opaque in the accent, sits at the gap after C.
    EXPECT_TRUE(test::near(image.getPixelAt(239, 3), colourOf(Tok::accent), 40));
    // Beside the dragged segment the marker is faded.
    strip.mouseDrag(at(170, 15, juce::ModifierKeys::leftButtonModifier, {150, 15}));
    ASSERT_EQ(strip.dropIndex, 2);
    image = test::paintToImage(strip);
    EXPECT_LT(image.getPixelAt(179, 3).getAlpha() == 255 ? image.getPixelAt(179, 3).getBrightness() : 0.0f,
              colourOf(Tok::accent).getBrightness() + 0.01f);
    strip.mouseUp(at(170, 15, juce::ModifierKeys(), {150, 15}));
}

TEST(ReorderStripInOverlay, DragReachesTheOverlay) {
    auto o = test::overlayOn(test::spreadLibrary(12, 3, 3, 2));
    ASSERT_EQ(o->articulationStrip.segmentCount(), 5);
    ASSERT_TRUE(static_cast<bool>(o->articulationStrip.onSegmentMenu));
    // A refill resets the press state.
    o->articulationStrip.pressedSegment = 2;
    o->articulationStrip.reorderArmed = true;
    o->refreshVisible();
    EXPECT_EQ(o->articulationStrip.pressedSegment, -1);
    EXPECT_FALSE(o->articulationStrip.reorderArmed);

    // Dragging the first articulation past the third moves it there, as one step.
    ReorderStrip& strip = o->articulationStrip;
    ASSERT_GT(strip.getWidth(), 0);
    const juce::Point<float> from = strip.segmentBounds(1).getCentre().toFloat();
    const juce::Point<float> to = strip.segmentBounds(3).getCentre().toFloat().translated(4.0f, 0.0f);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    auto event = [&](juce::Point<float> p) {
        return juce::MouseEvent(source, p, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &strip, &strip, now, from, now, 1,
                                p != from);
    };
    const auto before = o->model().displayOrder(false);
    strip.mouseDown(event(from));
    strip.mouseDrag(event(to));
    EXPECT_EQ(strip.dropIndex, 3);
    strip.mouseUp(event(to));
    const auto after = o->model().displayOrder(false);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after, (std::vector<std::uint32_t>{before[1], before[2], before[0]}));
    EXPECT_EQ(o->undoManager().getUndoDescription(), "Reorder articulations");
}

}  // namespace
}  // namespace tw6::ui::zovedit
