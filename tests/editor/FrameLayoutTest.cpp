// The editor frame's rectangles at fixed sizes, worked out by hand from the
// layout rules.
#include <gtest/gtest.h>

#include "ui/editor/overlay/FrameLayout.h"

namespace tw6::ui::zovedit::logic {
namespace {

using R = juce::Rectangle<int>;

FrameMeasures usualMeasures() {
    FrameMeasures m;
    m.drumCaptionWidth = 60;  // caption box 64
    m.drumListWidth = 70;     // list box 110
    m.zoomReadoutWidth = 14;
    m.channelStripNatural = 150;
    m.articulationStripNatural = 120;
    return m;
}

TEST(FrameLayout, EveryRectangleOfA1280By720Overlay) {
    const FrameRects f = frameLayout(1280, 720, usualMeasures());
    const std::pair<const char*, std::pair<R, R>> rows[] = {
        {"header", {f.header, R(10, 10, 1260, 36)}},
        {"drum caption", {f.drumCaption, R(1160, 62, 110, 16)}},
        {"drum box", {f.drumBox, R(1160, 85, 110, 28)}},
        {"channel strip", {f.channelStrip, R(10, 80, 150, 38)}},
        {"levels button", {f.levelsButton, R(166, 85, 28, 28)}},
        {"channel caption", {f.channelCaption, R(10, 62, 222, 16)}},
        {"articulation caption", {f.articulationCaption, R(238, 62, 894, 16)}},
        {"articulation viewport", {f.articulationViewport, R(238, 80, 894, 38)}},
        {"articulation strip", {f.articulationStrip, R(0, 0, 120, 38)}},
        {"detail strip", {f.detailStrip, R(10, 654, 1260, 56)}},
        {"zoom out", {f.zoomOut, R(1172, 614, 34, 34)}},
        {"zoom readout", {f.zoomReadout, R(1206, 614, 30, 34)}},
        {"zoom in", {f.zoomIn, R(1236, 614, 34, 34)}},
        {"card", {f.card, R(10, 126, 1260, 482)}},
        {"hits axis", {f.hitsAxis, R(15, 571, 1238, 32)}},
        {"horizontal scroll bar", {f.hScrollBar, R(15, 561, 1238, 10)}},
        {"vertical scroll bar", {f.vScrollBar, R(1253, 131, 10, 430)}},
        {"viewport", {f.viewport, R(15, 131, 1238, 430)}},
    };
    for (const auto& [name, pair] : rows) EXPECT_EQ(pair.first, pair.second) << name;
    // The card holds its contents 5 px in; the detail strip and zoom row sit
    // 6 px apart under it.
    EXPECT_EQ(f.hitsAxis.getBottom(), f.card.getBottom() - 5);
    EXPECT_EQ(f.zoomIn.getY() - f.card.getBottom(), 6);
    EXPECT_EQ(f.detailStrip.getY() - f.zoomIn.getBottom(), 6);
}

TEST(FrameLayout, NarrowAndCrampedOverlays) {
    const FrameMeasures m = usualMeasures();
    {   // Less than 20 px wide: W = 0, the drum-type column is 0 wide and the
        // box keeps its width, centred on x = 10.
        const FrameRects f = frameLayout(15, 300, m);
        EXPECT_EQ(f.drumCaption.getWidth(), 0);
        EXPECT_EQ(f.drumBox, R(10 - 110 / 2, f.drumBox.getY(), 110, 28));
        EXPECT_EQ(f.channelStrip.getWidth(), 0);
        EXPECT_EQ(f.viewport.getWidth(), 0);
    }
    {   // The box is never narrower than a third of the inner width, up to
        // 104, and never pushes its caption column past the inner width.
        FrameMeasures small = m;
        small.drumCaptionWidth = 10;
        small.drumListWidth = 20;
        const FrameRects f = frameLayout(220, 400, small);
        EXPECT_EQ(f.drumBox.getWidth(), 200 / 3);
        EXPECT_EQ(f.drumCaption.getRight(), 210);
        const FrameRects wide = frameLayout(1000, 400, small);
        EXPECT_EQ(wide.drumBox.getWidth(), 104);
    }
    {   // An articulation strip wider than its viewport leaves 10 px under it
        // for the viewport's scroll bar.
        FrameMeasures many = m;
        many.articulationStripNatural = 2000;
        const FrameRects f = frameLayout(1280, 720, many);
        EXPECT_EQ(f.articulationStrip, R(0, 0, 2000, 28));
    }
    {   // A channel strip that would crowd out the levels button is cut.
        FrameMeasures wide = m;
        wide.channelStripNatural = 5000;
        const FrameRects f = frameLayout(1280, 720, wide);
        EXPECT_EQ(f.channelStrip.getWidth(), 1122 - 34);
        EXPECT_EQ(f.levelsButton.getX(), 10 + 1088 + 6);
    }
    // Whatever the size, nothing gets a negative size and the fixed-size
    // controls keep theirs.
    for (int w = 0; w <= 400; w += 7) {
        for (int h = 0; h <= 400; h += 11) {
            const FrameRects f = frameLayout(w, h, m);
            for (const R& r : {f.header, f.drumCaption, f.drumBox, f.channelStrip, f.levelsButton, f.channelCaption,
                               f.articulationCaption, f.articulationViewport, f.articulationStrip, f.detailStrip,
                               f.zoomOut, f.zoomReadout, f.zoomIn, f.card, f.hitsAxis, f.hScrollBar, f.vScrollBar,
                               f.viewport}) {
                ASSERT_GE(r.getWidth(), 0) << w << "x" << h;
                ASSERT_GE(r.getHeight(), 0) << w << "x" << h;
            }
            ASSERT_EQ(f.zoomIn.getWidth(), 34);
            ASSERT_EQ(f.levelsButton.getHeight(), 28);
            ASSERT_LE(f.card.getBottom(), std::max(10, h - 10)) << w << "x" << h;
        }
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
