/*
 * Checks the kit's horizontal slider from pure geometry up to painted pixels. Free functions for
 * layout, menu presses and gesture keys are tested alone, with tables of inputs and results. The
 * fixture then puts one slider in a parent, feeds it synthetic mouse, wheel and key events, and
 * compares the value with the order of the recorded callbacks. Further tests cover the touch
 * surface, a sibling component that extends the slider's reach by a margin and hands presses on to
 * it. The paint test changes the theme mode that all tests share, so it has to set it back.
 */
#include "ui/kit/T6HSlider.h"
#include "ui/kit/T6LookAndFeel.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tw6::ui::widgets;
using tw6::ui::Tok;
using Surface = SliderTouchTarget::Surface;

// The track keeps 7 px free at both ends, and the value maps linearly between them. For width 214
// it runs from 7 to 207, so 0 in -24..24 is halfway: 7 + 200 / 2 = 107. Values outside the range
// are clamped to its ends.
TEST(HSlider, Geometry) {
    struct Case {
        const char* name;
        float w;
        double v, lo, hi;
        float left, right, thumbX, thumbCx, fill;
        bool drawsFill;
    };
    // An equal minimum and maximum puts the thumb at the left end instead of dividing by a zero
    // range. In the last row the track is 93 px long, so 0.25 of 100 gives a fill of 0.2325 px,
    // which is reported in fill but not drawn.
    const Case cases[] = {
        {"middle", 214, 0, -24, 24, 7, 207, 107, 107, 100, true},
        {"minimum", 214, -24, -24, 24, 7, 207, 7, 7, 0, false},
        {"maximum", 214, 24, -24, 24, 7, 207, 207, 207, 200, true},
        {"above the range", 214, 99, -24, 24, 7, 207, 207, 207, 200, true},
        {"below the range", 214, -99, -24, 24, 7, 207, 7, 7, 0, false},
        {"narrower than 15", 10, 50, 0, 100, 5, 5, 5, 7, 0, false},  // zero-length track at the centre, thumb at 7
        {"equal min and max", 100, 3, 3, 3, 7, 93, 7, 7, 0, false},
        {"fill under half a pixel", 107, 0.25, 0, 100, 7, 100, 7.2325f, 7.2325f, 0.2325f, false},
    };
    for (const Case& c : cases) {
        const SliderGeometry g = sliderGeometry(c.w, 20, c.v, c.lo, c.hi);
        EXPECT_NEAR(g.left, c.left, 1e-4) << c.name;
        EXPECT_NEAR(g.right, c.right, 1e-4) << c.name;
        EXPECT_NEAR(g.thumbX, c.thumbX, 1e-4) << c.name;
        // thumbCx differs from thumbX just in the 10 px row: the track shrinks to the point 5,
        // while the thumb's centre stays at 7, one thumb radius from the left edge.
        EXPECT_NEAR(g.thumbCx, c.thumbCx, 1e-4) << c.name;
        EXPECT_NEAR(g.fillWidth, c.fill, 1e-4) << c.name;
        EXPECT_EQ(g.drawsFill, c.drawsFill) << c.name;
        // The height passed in is 20, so the centre line is at 10 and the 4 px track around it
        // spans y 8 to 12 at each width tested.
        EXPECT_FLOAT_EQ(g.cy, 10) << c.name;
        EXPECT_NEAR(g.track.getY(), 8, 1e-4) << c.name;
        EXPECT_NEAR(g.track.getHeight(), 4, 1e-4) << c.name;
        EXPECT_NEAR(g.track.getWidth(), std::max(c.right - c.left, 0.0f), 1e-4) << c.name;
    }
}

// A press opens the menu with the right button, or with the left one while ctrl is held; shift
// does not count. An arrow key is a gesture just when no modifier is held, so combinations such as
// shift with right are left for other handlers.
TEST(HSlider, MouseAndKeyRules) {
    EXPECT_FALSE(opensValueMenu(juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(opensValueMenu(juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(opensValueMenu(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE(opensValueMenu(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    struct Case {
        int key;
        int mods;
        bool gesture;
    };
    const Case cases[] = {
        {juce::KeyPress::leftKey, 0, true},
        {juce::KeyPress::rightKey, 0, true},
        {juce::KeyPress::upKey, 0, true},
        {juce::KeyPress::downKey, 0, true},
        {juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, false},
        {juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, false},
        {juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, false},
        {juce::KeyPress::rightKey, juce::ModifierKeys::commandModifier, false},
        {juce::KeyPress::homeKey, 0, false},
        {'a', 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isGestureKey(juce::KeyPress(c.key, juce::ModifierKeys(c.mods), 0)), c.gesture) << c.key << " " << c.mods;
}

// The kit slider with its menu recorded instead of shown: tests never open a
// popup.
struct MenuRecordingSlider : T6HSlider {
    using T6HSlider::T6HSlider;
    int menus = 0;
    void showValueMenu() override { ++menus; }
};

// The parent is declared before the slider, so it is destroyed after it and the slider never
// outlives the component it sits in.
struct SliderFixture : ::testing::Test {
    juce::Component parent;
    MenuRecordingSlider slider{"Room A default level"};
    std::vector<std::string> events;

    // With these bounds a slider-local x maps to the value (x - 7) / 2: 7 is 0, 107 is 50 and 207
    // is 100. The mouse tests rely on this. The callbacks are attached last, so nothing done
    // during setup reaches events.
    SliderFixture() {
        parent.setSize(400, 200);
        parent.setVisible(true);
        slider.setRange(0.0, 100.0, 1.0);
        slider.setValue(50.0, juce::dontSendNotification);
        slider.setBounds(20, 50, 214, 20);
        parent.addAndMakeVisible(slider);
        slider.onDragStart = [this] { events.push_back("start"); };
        slider.onValueChange = [this] { events.push_back("value"); };
        slider.onDragEnd = [this] { events.push_back("end"); };
    }
    // The destructor body runs before the members are destroyed, so messages delivered here still
    // find the slider, its callbacks and the event list alive.
    ~SliderFixture() override { tw6::test::pumpMessages(5); }
};

TEST_F(SliderFixture, ConstructionAndNames) {
    EXPECT_EQ(slider.getName(), "Room A default level");
    EXPECT_EQ(slider.getTitle(), "Room A default level");
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(slider.variant, T6HSlider::Gradient);
    EXPECT_EQ(slider.accentIndex, -1);
    // The expected text starts with the Unicode minus sign U+2212, not an ASCII hyphen. The
    // literal is split in two because a hex escape takes in every hex digit that follows, so the 3
    // of 3.5 would become part of the last byte.
    EXPECT_EQ(slider.formatValue(-3.5), juce::String::fromUTF8("\xE2\x88\x92" "3.5"));
    // Once valueText is set it replaces the default format completely, including the minus sign
    // handling.
    slider.valueText = [](double v) { return std::to_string(static_cast<int>(v)) + "%"; };
    EXPECT_EQ(slider.formatValue(42.0), "42%");
}

// One key press has to give a full start, value, end sequence, so that listeners can treat it like
// a short drag. The step is the range's interval of 1, hence 50 to 51. With shift the key is
// refused by returning false, and neither the value nor the callbacks move.
TEST_F(SliderFixture, ArrowKeyIsOneGesture) {
    EXPECT_TRUE(slider.keyPressed(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_EQ(slider.getValue(), 51.0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "value", "end"}));
    events.clear();
    EXPECT_FALSE(slider.keyPressed(juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(slider.getValue(), 51.0);
    slider.setEnabled(false);
    // The return value is not checked for a disabled slider; what matters is that no gesture
    // starts.
    slider.keyPressed(juce::KeyPress(juce::KeyPress::leftKey));
    EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 0);
}

// A wheel move is wrapped in the same three callbacks as a key press. The test checks the
// direction and not the distance, so it does not depend on how the toolkit scales deltaY.
TEST_F(SliderFixture, WheelIsOneGesture) {
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f;
    slider.mouseWheelMove(tw6::test::mouseAt(slider, {100, 10}, juce::ModifierKeys()), wheel);
    EXPECT_GT(slider.getValue(), 50.0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "value", "end"}));
}

TEST_F(SliderFixture, RightOrControlClickOpensTheMenuAndNeverMovesTheValue) {
    const juce::ModifierKeys menuPresses[] = {
        juce::ModifierKeys::rightButtonModifier,
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier),
    };
    int expectedMenus = 0;
    for (const auto mods : menuPresses) {
        // The points are chosen so that a leak would show: x 210 lies past the track's end and
        // would give 100, and the drag to x 5 would give 0. The value must stay 50 through the
        // whole press, not just at mouseDown.
        slider.mouseDown(tw6::test::mouseAt(slider, {210, 10}, mods));
        slider.mouseDrag(tw6::test::mouseAt(slider, {5, 10}, mods));
        slider.mouseUp(tw6::test::mouseAt(slider, {5, 10}, mods));
        EXPECT_EQ(slider.getValue(), 50.0);
        EXPECT_TRUE(events.empty());
        // The count goes up by exactly one for a press, drag and release together, so neither the
        // drag nor the release may ask for a second menu.
        EXPECT_EQ(slider.menus, ++expectedMenus);
    }
    // A plain press after a menu press is the slider's again.
    slider.mouseDown(tw6::test::mouseAt(slider, {107, 10}));
    slider.mouseDrag(tw6::test::mouseAt(slider, {207, 10}));
    slider.mouseUp(tw6::test::mouseAt(slider, {207, 10}));
    EXPECT_EQ(slider.getValue(), 100.0);
    EXPECT_EQ(slider.menus, expectedMenus);
}

TEST_F(SliderFixture, PressAndDragMoveTheValueOnlyWhileEnabled) {
    slider.mouseDown(tw6::test::mouseAt(slider, {107, 10}));
    slider.mouseDrag(tw6::test::mouseAt(slider, {207, 10}));
    slider.mouseUp(tw6::test::mouseAt(slider, {207, 10}));
    EXPECT_EQ(slider.getValue(), 100.0);
    slider.setValue(50.0, juce::dontSendNotification);
    slider.mouseDown(tw6::test::mouseAt(slider, {107, 10}));
    // The slider is disabled in the middle of a drag. The press at x 107 left the value at 50, and
    // the later drag to x 7 would make it 0, so the drag has to check the enabled state itself and
    // not rely on the press having been accepted.
    slider.setEnabled(false);
    slider.mouseDrag(tw6::test::mouseAt(slider, {7, 10}));
    slider.mouseUp(tw6::test::mouseAt(slider, {7, 10}));
    EXPECT_EQ(slider.getValue(), 50.0);
    // A double click normally returns to 20, so the value staying at 50 while disabled and then
    // becoming 20 shows that the enabled state alone decides.
    slider.setDoubleClickReturnValue(true, 20.0);
    slider.mouseDoubleClick(tw6::test::mouseAt(slider, {107, 10}));
    EXPECT_EQ(slider.getValue(), 50.0);
    slider.setEnabled(true);
    slider.mouseDoubleClick(tw6::test::mouseAt(slider, {107, 10}));
    EXPECT_EQ(slider.getValue(), 20.0);
}

TEST_F(SliderFixture, TouchSurfaceFollowsTheSlider) {
    Surface& s = slider.touchTarget.surface;
    EXPECT_EQ(s.getParentComponent(), &parent);
    // The surface has to be the last child, which is the front one, or siblings added earlier
    // would cover the margin.
    EXPECT_EQ(parent.getIndexOfChildComponent(&s), parent.getNumChildComponents() - 1);
    // The surface is the slider's bounds grown by 5 px on each side: 20 - 5, 50 - 5, 214 + 10, 20
    // + 10. It must be recomputed at each move or resize, as the next bounds show.
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(15, 45, 224, 30));
    EXPECT_TRUE(s.isVisible());
    slider.setBounds(30, 60, 100, 10);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(25, 55, 110, 20));
    slider.setVisible(false);
    EXPECT_FALSE(s.isVisible());
    slider.setVisible(true);
    EXPECT_TRUE(s.isVisible());
    // This parent is local and dies before the fixture's slider, so the slider is taken out again
    // below. Until then the surface has to leave the old parent and join the new one along with
    // the slider.
    juce::Component other;
    other.addAndMakeVisible(slider);
    EXPECT_EQ(s.getParentComponent(), &other);
    EXPECT_EQ(parent.getIndexOfChildComponent(&s), -1);
    other.removeChildComponent(&slider);
    EXPECT_EQ(s.getParentComponent(), nullptr);
    {
        // A slider without a parent keeps its surface unattached and hidden; adding the slider
        // later is what attaches it.
        T6HSlider loose("Loose");
        EXPECT_EQ(loose.touchTarget.surface.getParentComponent(), nullptr);
        EXPECT_FALSE(loose.touchTarget.surface.isVisible());
        parent.addAndMakeVisible(loose);
        EXPECT_EQ(loose.touchTarget.surface.getParentComponent(), &parent);
    }
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
        EXPECT_EQ(dynamic_cast<Surface*>(parent.getChildComponent(i)), nullptr);  // gone with its slider
}

// Whether the surface of `slider` takes a point given in the parent's coordinates.
bool claims(T6HSlider& slider, juce::Point<int> p) {
    Surface& s = slider.touchTarget.surface;
    // hitTest expects coordinates local to the surface, so its position is subtracted: the
    // parent's (100, 46) becomes (85, 1) for a surface at (15, 45).
    return s.hitTest(p.x - s.getX(), p.y - s.getY());
}

TEST_F(SliderFixture, SurfaceClaimsOnlyTheMargin) {
    // Slider at (20, 50, 214, 20).
    struct Case {
        const char* name;
        juce::Point<int> p;
        bool claimed;
    };
    const Case cases[] = {
        {"above", {100, 46}, true},
        {"left", {16, 60}, true},
        {"corner of the margin", {15, 45}, true},
        {"inside the slider", {100, 60}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(claims(slider, c.p), c.claimed) << c.name;
    // The margin is given up when the slider is disabled, whether directly or through a disabled
    // parent, since the toolkit counts a component as enabled only if its parents are too.
    slider.setEnabled(false);
    EXPECT_FALSE(claims(slider, {100, 46}));
    slider.setEnabled(true);
    parent.setEnabled(false);
    EXPECT_FALSE(claims(slider, {100, 46}));
}

// Each point is checked against both surfaces, so exactly one of them may take it. The distance is
// counted from the nearest row of each slider, and the result must not depend on which surface
// lies in front.
TEST_F(SliderFixture, NearerSliderWinsAndTiesGoToTheFirstSurface) {
    T6HSlider below("Below");
    below.setRange(0, 100);
    below.setBounds(20, 78, 214, 20);  // 8 px gap: the margins overlap from y 73 to 74
    parent.addAndMakeVisible(below);
    EXPECT_TRUE(claims(slider, {100, 72}));   // 3 px from the first, 6 from the second
    EXPECT_FALSE(claims(below, {100, 72}));
    EXPECT_FALSE(claims(slider, {100, 76}));  // 7 px from the first, 2 from the second
    EXPECT_TRUE(claims(below, {100, 76}));
    // y 74: the first slider's bottom row is 69, so 5 px; the second's top is 78: 4 px.
    EXPECT_TRUE(claims(below, {100, 74}));
    below.setBounds(20, 79, 214, 20);         // now 74 is 5 px from each
    EXPECT_TRUE(claims(slider, {100, 74}));   // the first surface added wins the tie
    EXPECT_FALSE(claims(below, {100, 74}));
}

TEST_F(SliderFixture, AControlInTheMarginTakesItsPoints) {
    juce::TextButton button("Mute");
    // The slider ends at x 234 and its margin covers 234 to 238, so the button takes the columns
    // from 236 on. Column 235 is still the slider's, and hiding the button gives column 237 back.
    button.setBounds(236, 50, 40, 20);
    parent.addAndMakeVisible(button);
    EXPECT_FALSE(claims(slider, {237, 60}));
    EXPECT_TRUE(claims(slider, {235, 60}));
    button.setVisible(false);
    EXPECT_TRUE(claims(slider, {237, 60}));
}

TEST_F(SliderFixture, SurfaceForwardsPressesToTheSlider) {
    Surface& s = slider.touchTarget.surface;
    // A press 3 px above the slider's right end sets the value there.
    const juce::Point<float> atEnd(5.0f + 214 - 7, 2);
    // The surface starts 5 px left of and above the slider, so its local (212, 2) is (207, -3) for
    // the slider. Forwarding without that conversion would aim past the track's end.
    s.mouseDown(tw6::test::mouseAt(s, atEnd));
    s.mouseDrag(tw6::test::mouseAt(s, atEnd));
    s.mouseUp(tw6::test::mouseAt(s, atEnd));
    EXPECT_EQ(slider.getValue(), 100.0);
    EXPECT_EQ(parent.getComponentAt(100, 46), &s);
    // The surface is in front here too, but its hitTest refuses the point, so the toolkit's search
    // goes on to the slider behind it.
    EXPECT_EQ(parent.getComponentAt(100, 60), &slider);
}

TEST_F(SliderFixture, PaintsTrackFillAndThumbInTheTheme) {
    // At value 50 the thumb's centre is at x 107 and its radius is 7, so x 95 is still fill, and a
    // point 8 px above the centre lies just outside the disc, where the halo shows.
    slider.setBounds(0, 0, 214, 20);
    const juce::Image img = tw6::test::paintToImage(slider);
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(107, 10), tw6::ui::colourOf(Tok::thumb), 4));  // thumb disc
    EXPECT_TRUE(tw6::test::near(img.getPixelAt(95, 10), tw6::ui::colourOf(Tok::accent), 30));  // fill near its end
    EXPECT_EQ(img.getPixelAt(150, 2).getAlpha(), 0);  // above the track
    EXPECT_GT(img.getPixelAt(107, 10 - 8).getAlpha(), 0);  // the halo ring
    tw6::ui::Theme::instance().mode = 1;
    const juce::Image paper = tw6::test::paintToImage(slider);
    // The mode is reset before anything is compared, because Theme is one shared instance and
    // colourOf in the checks below must read the same mode as the painting.
    tw6::ui::Theme::instance().mode = 0;
    EXPECT_EQ(paper.getPixelAt(107, 10 - 8).getAlpha(), 0);  // no halo on Paper
    slider.variant = T6HSlider::Plain;
    const juce::Image plain = tw6::test::paintToImage(slider);
    EXPECT_TRUE(tw6::test::near(plain.getPixelAt(50, 10), tw6::ui::colourOf(Tok::textDim), 4));
    slider.variant = T6HSlider::Gradient;
    slider.accentIndex = 4;
    const juce::Image hue = tw6::test::paintToImage(slider);
    EXPECT_TRUE(tw6::test::near(hue.getPixelAt(95, 10), tw6::ui::colourOf(Tok::hue4), 30));
    slider.setEnabled(false);
    // A disabled slider is painted at 0.35 opacity: 0.35 * 255 is about 89.
    EXPECT_NEAR(tw6::test::paintToImage(slider).getPixelAt(107, 10).getAlpha(), 89, 2);
}

}  // namespace
