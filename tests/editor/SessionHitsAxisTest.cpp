// The session hits axis: boundary and mark texts, where marks, boundary
// labels and hit ticks fall as the canvas zooms and scrolls (with the
// margins that decide what is drawn and the pulled-in 0 dB label), and the
// component as the overlay mounts it: passive, fed by the frame, an image to
// accessibility.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/strips/HitsAxisScale.h"
#include "ui/editor/strips/SessionHitsAxis.h"

namespace tw6::ui::zovedit {
namespace {

namespace lg = logic;
using R = juce::Rectangle<int>;
using RF = juce::Rectangle<float>;

TEST(HitsAxisTexts, BoundariesAndMarks) {
    const std::pair<double, const char*> boundaries[] = {
        {64 / 127.0, "-6.0"}, {112 / 127.0, "-1.1"}, {1 / 127.0, "-42.1"}, {1.0, "0.0"},
        {0.0, "-99.0"},       {-0.5, "-99.0"},       {std::nan(""), "-99.0"},
    };
    for (const auto& [f, text] : boundaries) EXPECT_EQ(lg::axisBoundaryText(f), text) << f;

    const std::pair<int, const char*> marks[] = {{0, "0 dB"}, {-1, "-1"}, {-24, "-24"}, {-40, "-40"}};
    for (const auto& [d, text] : marks) EXPECT_EQ(lg::axisMarkText(d), text) << d;
    EXPECT_EQ(lg::kAxisDbMarks.size(), 14u);
    EXPECT_EQ(lg::kAxisDbMarks.front(), -40);
    EXPECT_EQ(lg::kAxisDbMarks.back(), 0);
}

std::vector<int> dbsOf(const std::vector<lg::AxisMark>& marks) {
    std::vector<int> d;
    for (const auto& m : marks) d.push_back(m.db);
    return d;
}

TEST(HitsAxisScale, MarksAtZoomOne) {
    const auto marks = lg::axisMarks(1000, 0, 1000, 32);
    ASSERT_EQ(dbsOf(marks), std::vector<int>(lg::kAxisDbMarks.begin(), lg::kAxisDbMarks.end()));
    // -40 dB at 1 % of the content, its label centred on it.
    EXPECT_NEAR(marks.front().x, 10.0, 1e-9);
    EXPECT_EQ(marks.front().tick, RF(9.5f, 0.0f, 1.0f, 4.0f));
    EXPECT_EQ(marks.front().labelBox, R(-8, 18, 36, 14));
    const auto& minus6 = marks[8];
    ASSERT_EQ(minus6.db, -6);
    EXPECT_EQ(minus6.labelBox, R(483, 18, 36, 14));  // x = 501.19
    // 0 dB at the content's right end: its label ends at the axis's edge.
    EXPECT_NEAR(marks.back().x, 1000.0, 1e-9);
    EXPECT_EQ(marks.back().labelBox, R(964, 18, 36, 14));
}

TEST(HitsAxisScale, MarksZoomedAndScrolled) {
    // Four times zoomed, scrolled 1500 px: only -8 and -6 dB are within 18 px.
    EXPECT_EQ(dbsOf(lg::axisMarks(4000, 1500, 1000, 32)), (std::vector<int>{-8, -6}));

    // The 0 dB mark just inside the margin beyond the right edge is drawn,
    // its label pulled in to end at the edge; one pixel further it is not.
    auto marks = lg::axisMarks(1000, -18, 1000, 32);
    ASSERT_EQ(marks.back().db, 0);
    EXPECT_EQ(marks.back().labelBox, R(964, 18, 36, 14));
    marks = lg::axisMarks(1000, -19, 1000, 32);
    EXPECT_NE(marks.back().db, 0);
    // A mark near the left edge is never pulled in.
    marks = lg::axisMarks(1000, 20, 1000, 32);
    ASSERT_EQ(marks.front().db, -40);  // x = -10
    EXPECT_EQ(marks.front().labelBox, R(-28, 18, 36, 14));
    marks = lg::axisMarks(1000, 29, 1000, 32);
    EXPECT_EQ(marks.front().db, -30);  // -40 at x = -19 is out
}

TEST(HitsAxisScale, BoundaryLabels) {
    const auto width20 = [](const std::string&) { return 20.0f; };
    const std::vector<double> fractions = {64 / 127.0, 112 / 127.0};
    auto labels = lg::axisBoundaryLabels(fractions, 1270, 0, 1270, width20);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, "-6.0");
    EXPECT_EQ(labels[0].tick, RF(639.0f, 0.0f, 2.0f, 3.0f));
    EXPECT_EQ(labels[0].card, R(624, 1, 32, 16));
    EXPECT_EQ(labels[1].text, "-1.1");
    EXPECT_EQ(labels[1].card, R(1104, 1, 32, 16));

    // A label is drawn while its position lies within its own width of the
    // axis: at x = -32 it is, at -33 it is not.
    labels = lg::axisBoundaryLabels({0.5}, 1000, 532, 400, width20);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].card, R(-48, 1, 32, 16));
    EXPECT_TRUE(lg::axisBoundaryLabels({0.5}, 1000, 533, 400, width20).empty());
    EXPECT_EQ(lg::axisBoundaryLabels({0.5}, 1000, 68, 400, width20).size(), 1u);  // x = 432
    EXPECT_TRUE(lg::axisBoundaryLabels({0.5}, 1000, 67, 400, width20).empty());   // x = 433

    // An odd card width halves toward zero; the card centres on the rounded x.
    labels = lg::axisBoundaryLabels({0.5}, 101, 0, 400, [](const std::string&) { return 20.4f; });
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].card, R(51 - 16, 1, 33, 16));  // x = 50.5 rounds to 51
    EXPECT_TRUE(lg::axisBoundaryLabels({}, 1000, 0, 400, width20).empty());
}

TEST(HitsAxisScale, HitTicks) {
    EXPECT_TRUE(lg::axisHitTicks(SessionHistogram{}, 1270, 0, 1270, 32).empty());
    const SessionHistogram h = sessionHistogram({0.5f, 0.5f, 1.0f});
    const auto ticks = lg::axisHitTicks(h, 1270, 0, 1270, 32);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], RF(639.5f, 1.0f, 1.0f, 17.0f));  // the largest count fills the space above the labels
    EXPECT_EQ(ticks[1], RF(1269.5f, 9.5f, 1.0f, 8.5f));
    EXPECT_EQ(lg::axisHitTicks(h, 1270, 700, 600, 32).size(), 1u);  // v = 64 scrolled out of view
}

TEST(SessionHitsAxis, MountedPassiveAndFedByTheFrame) {
    auto o = test::overlayOn(test::spreadLibrary(40, 1, 1, 4), 1312, 760);
    SessionHitsAxis& axis = o->sessionHitsAxis;
    bool self = true, children = true;
    axis.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    // Clicks at the axis reach what lies beneath it.
    const juce::Point<int> onAxis = axis.getBounds().getCentre();
    EXPECT_NE(o->getComponentAt(onAxis), &axis);
    EXPECT_EQ(axis.boundaryFractions.size(), 3u);
    EXPECT_EQ(axis.contentWidth, o->canvas.getWidth());
    auto handler = axis.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::image);
    // It tells of what it draws: no hits are supplied, so no ticks are promised.
    EXPECT_EQ(axis.getTooltip(),
              "Recorded hit level along the groups, marked in dB from -40 to 0 dB; each boundary between two groups "
              "is labelled with its level in dB");
}

TEST(SessionHitsAxis, TicksOnlyWithHits) {
    SessionHitsAxis axis;
    axis.setSize(1270, 32);
    axis.contentWidth = 1270;
    const juce::Image none = test::paintToImage(axis);
    const SessionHistogram empty{};
    axis.histogram = &empty;
    const juce::Image stillNone = test::paintToImage(axis);
    const SessionHistogram h = sessionHistogram({0.5f, 0.5f});
    axis.histogram = &h;
    const juce::Image hits = test::paintToImage(axis);
    EXPECT_EQ(none.getPixelAt(640, 10), stillNone.getPixelAt(640, 10));
    EXPECT_NE(none.getPixelAt(640, 10), hits.getPixelAt(640, 10));
    EXPECT_EQ(none.getPixelAt(300, 10), hits.getPixelAt(300, 10));
}

}  // namespace
}  // namespace tw6::ui::zovedit
