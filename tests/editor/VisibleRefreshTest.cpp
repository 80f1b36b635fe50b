// The editor keeps what it shows true to the view: chips beyond one pass's
// budget follow in further passes until the viewport is full, the wheel over
// a scroll bar scrolls it, and a re-enabled editor is drawn afresh.
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"

namespace tw6::ui::zovedit {
namespace {

using test::expectViewportFilled;
using test::overlayOn;
using test::pumpUntil;

constexpr float kNotch = 50.0f / 256.0f;  // one wheel notch under X11

int emptyColumns(ZovEditOverlay& o) {
    int n = 0;
    for (auto* c : o.columns) n += c->shownChips() == 0 ? 1 : 0;
    return n;
}

TEST(VisibleRefresh, EveryGroupGetsItsChipsInFurtherPasses) {
    // 2,000 samples in 8 groups on a full-HD editor: the viewport shows far
    // more chips than one pass may lay out.
    auto o = overlayOn(test::spreadLibrary(2000, 1, 1, 8), 1920, 1000);
    EXPECT_LE(test::shownChips(*o), static_cast<int>(logic::kChipBudgetPerPass)) << "one pass keeps to its budget";
    EXPECT_GT(emptyColumns(*o), 0) << "the first pass cannot serve every group";
    ASSERT_TRUE(pumpUntil([&] { return o->allChipsLaidOut(); }));
    EXPECT_EQ(emptyColumns(*o), 0);
    EXPECT_GT(test::shownChips(*o), static_cast<int>(logic::kChipBudgetPerPass));
    expectViewportFilled(*o, "after the passes");

    // Scrolling starts over: the first pass is again within the budget, and
    // the rest follows for the new viewport.
    o->vScrollBar.setCurrentRangeStart(1300, juce::sendNotificationSync);
    ASSERT_EQ(o->vScrollBar.getCurrentRangeStart(), 1300.0);
    EXPECT_GT(emptyColumns(*o), 0);
    ASSERT_TRUE(pumpUntil([&] { return o->allChipsLaidOut(); }));
    expectViewportFilled(*o, "scrolled");

    // An edit in the middle of the passes starts over too and still ends full.
    o->model().selection = {o->columns[7]->chips[0]->uid};
    o->refreshVisible();
    EXPECT_GT(emptyColumns(*o), 0);
    ASSERT_TRUE(pumpUntil([&] { return o->allChipsLaidOut(); }));
    expectViewportFilled(*o, "after an edit");
}

TEST(VisibleRefresh, TheWheelOverAScrollBarScrollsIt) {
    auto o = overlayOn(test::spreadLibrary(2000, 1, 1, 8), 1400, 800);
    o->setZoom(2.0, -1.0f);
    struct Case {
        const char* name;
        ZovEditOverlay::CanvasScrollBar* bar;
        juce::MouseWheelDetails wheel;
        double moved;
    };
    juce::MouseWheelDetails down{}, up{}, sideways{};
    down.deltaY = -kNotch;
    up.deltaY = kNotch;
    sideways.deltaX = -kNotch;
    const Case cases[] = {
        {"vertical bar, wheel down", &o->vScrollBar, down, 50.0},
        {"vertical bar, wheel up", &o->vScrollBar, up, -50.0},
        {"horizontal bar, wheel down", &o->hScrollBar, down, 50.0},
        {"horizontal bar, sideways wheel", &o->hScrollBar, sideways, 50.0},
        {"horizontal bar, wheel up", &o->hScrollBar, up, -50.0},
    };
    o->vScrollBar.setCurrentRangeStart(200, juce::sendNotificationSync);
    o->hScrollBar.setCurrentRangeStart(200, juce::sendNotificationSync);
    const double zoom = o->zoom;
    for (const Case& c : cases) {
        const double before = c.bar->getCurrentRangeStart();
        c.bar->mouseWheelMove(test::mouseAt(*c.bar, {3.0f, 3.0f}, {}), c.wheel);
        EXPECT_DOUBLE_EQ(c.bar->getCurrentRangeStart(), before + c.moved) << c.name;
        // The canvas follows at once, and the wheel over a bar never zooms.
        EXPECT_EQ(o->canvas.getPosition(), juce::Point<int>(-static_cast<int>(o->hScrollBar.getCurrentRangeStart()),
                                                            -static_cast<int>(o->vScrollBar.getCurrentRangeStart())))
            << c.name;
        EXPECT_EQ(o->zoom, zoom) << c.name;
    }
    ASSERT_TRUE(pumpUntil([&] { return o->allChipsLaidOut(); }));
    expectViewportFilled(*o, "after wheel scrolling");

    // At the end of the content the bar stays inside its range.
    o->vScrollBar.setCurrentRangeStart(0, juce::sendNotificationSync);
    o->vScrollBar.mouseWheelMove(test::mouseAt(o->vScrollBar, {3.0f, 3.0f}, {}), up);
    EXPECT_EQ(o->vScrollBar.getCurrentRangeStart(), 0.0);
}

// A child that counts how often it is painted: it stands for every child of
// the editor that does not repaint itself when its enabled look changes.
struct PaintProbe : juce::Component {
    int paints = 0;
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { ++paints; }
};

TEST(VisibleRefresh, AReEnabledEditorIsDrawnAfresh) {
    auto o = overlayOn(test::spreadLibrary(16, 1, 1, 2), 1200, 700);
    PaintProbe probe;
    o->addAndMakeVisible(probe);
    probe.setBounds(o->articulationViewport.getBounds());
    o->addToDesktop(0);
    o->setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return probe.paints > 0; })) << "the window never painted";

    o->setEnabled(false);  // a job runs
    ASSERT_TRUE(pumpUntil([&] { return probe.paints > 1; })) << "dimmed when disabled";
    test::pumpMessages(50);
    probe.paints = 0;
    o->setEnabled(true);  // the job ended
    EXPECT_TRUE(pumpUntil([&] { return probe.paints > 0; }, 3000)) << "still drawn disabled";
    o->removeFromDesktop();
}

}  // namespace
}  // namespace tw6::ui::zovedit
