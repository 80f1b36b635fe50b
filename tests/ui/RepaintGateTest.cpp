#include "ui/kit/RepaintGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "ui/GuiTestSupport.h"
#include "ui/kit/WindowCanvas.h"

namespace tw6::ui::widgets {
namespace {

// A window the gate stands in front of, with the room the test gives it. It
// is not on the desktop: the gate sees its repaints all the same.
struct GatedWindow {
    GatedWindow() {
        window.setSize(400, 300);
        window.setVisible(true);
        gate = new RepaintGate(window, [this](std::size_t bytes) {
            largestAsk = std::max(largestAsk, bytes);
            asked = bytes;
            ++asks;
            return bytes <= room;
        });
        window.setCachedComponentImage(gate);  // owned by the window
        gate->onRefusedGrowth = [this] { ++refused; };
    }
    juce::Component window;
    RepaintGate* gate = nullptr;
    std::size_t room = std::size_t{1} << 40;
    std::size_t asked = 0;
    std::size_t largestAsk = 0;
    int asks = 0;
    int refused = 0;
};

juce::Rectangle<int> heldBounds(const RepaintGate& gate) { return gate.heldAreas().getBounds(); }

// The room a repaint asks for: drawing alone where the window's image is
// held and the area fits it, the whole window's image otherwise.
TEST(RepaintGate, ARepaintThatFitsTheImageNeedsOnlyRoomToDraw) {
    GatedWindow w;
    w.window.repaint(10, 10, 50, 50);
    EXPECT_TRUE(w.gate->heldAreas().isEmpty());
    EXPECT_EQ(w.asked, RepaintGate::roomForDrawing());

    // Too little room even to draw: the area waits.
    w.room = RepaintGate::roomForDrawing() - 1;
    w.window.repaint(20, 20, 10, 10);
    EXPECT_EQ(heldBounds(*w.gate), juce::Rectangle<int>(20, 20, 10, 10));
    // Later areas wait behind it, whatever the room: painted before it,
    // they would show a newer picture beside an older one.
    w.room = std::size_t{1} << 40;
    w.window.repaint(0, 0, 5, 5);
    EXPECT_EQ(w.gate->heldAreas().getNumRectangles(), 2);
    EXPECT_EQ(heldBounds(*w.gate), juce::Rectangle<int>(0, 0, 30, 30));
    // Room again: what waited goes through, all of it.
    w.gate->retry();
    EXPECT_TRUE(w.gate->heldAreas().isEmpty());
}

TEST(RepaintGate, WaitingRepaintsGoThroughOnceTheTickFindsRoom) {
    GatedWindow w;
    w.room = 0;
    w.window.repaint();
    ASSERT_EQ(heldBounds(*w.gate), w.window.getLocalBounds());
    // The tick looks for room again, finds none and keeps the area.
    const int asksBefore = w.asks;
    ASSERT_TRUE(test::pumpUntil([&] { return w.asks > asksBefore; }));
    EXPECT_EQ(heldBounds(*w.gate), w.window.getLocalBounds());
    w.room = std::size_t{1} << 40;
    EXPECT_TRUE(test::pumpUntil([&] { return w.gate->heldAreas().isEmpty(); }));
}

// A window grown beyond its image without room for a larger one is set back
// to its size, and says so; with the room it grows, and its next repaint
// asks for the whole grown window's image.
TEST(RepaintGate, AWindowGrowsOnlyWithRoomForItsLargerImage) {
    GatedWindow w;
    w.room = RepaintGate::roomForRepaint(401, 301);
    w.window.setSize(2400, 1500);
    EXPECT_EQ(w.window.getWidth(), 400);
    EXPECT_EQ(w.window.getHeight(), 300);
    EXPECT_EQ(w.refused, 1);
    EXPECT_EQ(w.largestAsk, RepaintGate::roomForRepaint(2401, 1501));

    // Smaller stays allowed, and back to the size the image was made for.
    w.window.setSize(300, 200);
    EXPECT_EQ(w.window.getWidth(), 300);
    w.window.setSize(400, 300);
    EXPECT_EQ(w.window.getWidth(), 400);
    EXPECT_EQ(w.refused, 1);

    w.room = std::size_t{1} << 40;
    w.window.setSize(2400, 1500);
    EXPECT_EQ(w.window.getWidth(), 2400);
    EXPECT_EQ(w.refused, 1);
    EXPECT_TRUE(w.gate->heldAreas().isEmpty());
}

// Where the window's canvas tells the gate what the toolkit paints into,
// that is the image it holds: areas let through since that paint are drawn
// together, into it where all of them fit it, into a new image otherwise;
// and an image not seen in use for two seconds may have been freed, so
// repaints wait until a paint shows what the toolkit holds. (A guess was
// made before, and a repaint taken to fit an image that the toolkit no
// longer held made one without room, which ended the program.)
TEST(RepaintGate, ThePaintsTheCanvasSeesTellWhatImageTheToolkitHolds) {
    GatedWindow w;
    juce::uint32 t = 5000;
    w.gate->clock = [&] { return t; };
    WindowCanvas canvas;
    canvas.setWindow(&w.window);
    const auto paint = [&](int width, int height) {
        const juce::Image toolkitImage(juce::Image::ARGB, width, height, true);
        canvas.createContext(toolkitImage, {}, juce::RectangleList<int>(toolkitImage.getBounds()));
    };
    const std::size_t drawing = RepaintGate::roomForDrawing();
    const std::size_t newImage = RepaintGate::roomForRepaint(401, 301);

    paint(100, 80);
    w.window.repaint(0, 0, 50, 40);
    EXPECT_EQ(w.asked, drawing);
    // Still inside it together with the first, though seconds apart.
    t += 1500;
    w.window.repaint(40, 30, 50, 40);
    EXPECT_EQ(w.asked, drawing);
    // Together with both, taller than the image.
    w.window.repaint(0, 0, 10, 85);
    EXPECT_EQ(w.asked, newImage);

    // A paint starts afresh: the image it went into holds the next areas.
    paint(100, 90);
    w.window.repaint(0, 0, 10, 85);
    EXPECT_EQ(w.asked, drawing);
    // Unseen in use for two seconds: the toolkit may have freed the image.
    // With room for a new one the area goes through, held back for no want
    // of memory; without, it waits for a paint to show what the toolkit
    // holds.
    t += 2000;
    w.window.repaint(0, 0, 5, 5);
    EXPECT_TRUE(w.gate->heldAreas().isEmpty());
    EXPECT_EQ(w.asked, newImage);
    paint(100, 90);
    t += 2000;
    w.room = newImage - 1;
    w.window.repaint(0, 0, 5, 5);
    EXPECT_EQ(heldBounds(*w.gate), juce::Rectangle<int>(0, 0, 5, 5));
    // The image still: what waits needs room to draw only.
    paint(100, 90);
    w.gate->retry();
    EXPECT_TRUE(w.gate->heldAreas().isEmpty());
    EXPECT_EQ(w.asked, drawing);
    // A new image of a pixel (the old one was freed): the next area needs
    // the room of a new image, and without it waits.
    t += 2000;
    paint(1, 1);
    w.room = drawing;
    w.window.repaint(0, 0, 5, 5);
    EXPECT_EQ(w.asked, newImage);
    EXPECT_FALSE(w.gate->heldAreas().isEmpty());
    // An image smaller than the window is no window grown: nothing is set back.
    EXPECT_EQ(w.refused, 0);
    EXPECT_EQ(w.window.getWidth(), 400);
}

TEST(RepaintGate, AWindowWithACachedImageOfItsOwnKeepsIt) {
    juce::Component buffered;
    buffered.setBufferedToImage(true);
    auto* own = buffered.getCachedComponentImage();
    ASSERT_NE(own, nullptr);
    RepaintGate::attachTo(buffered);
    EXPECT_EQ(buffered.getCachedComponentImage(), own);

    juce::Component plain;
    RepaintGate::attachTo(plain);
    EXPECT_NE(dynamic_cast<RepaintGate*>(plain.getCachedComponentImage()), nullptr);
}

}  // namespace
}  // namespace tw6::ui::widgets
