// Holds a window's repaints back while memory is too short for them.
//
// On X11 the toolkit paints a window through an image that it makes when a
// repaint does not fit the one it holds: the first repaint, any repaint
// after three idle seconds (it then frees its image), a repaint larger than
// the image (the window grew). It never checks that the image was made:
// where the address space has no room for it, it draws and copies through a
// null pointer and the program dies. Every repaint of a window passes its
// top-level component on the way to the window system, so a gate there can
// hold it back. A repaint that fits the image the window holds needs only
// room for drawing; one that may need a new image needs room for an image of
// the whole window. Without that room the repainted areas are kept, and the
// window is repainted once the room is back: it shows its last picture for a
// while, and never dies for want of a new one.
//
// What the toolkit holds is known where the window's canvas tells the gate
// (`painted`): the image each paint of the window goes into, and when. The
// areas let through since then are painted together, into that image where
// they fit it, into a new one as large as all of them where they do not.
// The toolkit frees its image after three seconds unused, so an image last
// seen in use two seconds ago or more is not known to be there: repaints
// then wait until the tick has painted a pixel, which shows what the
// toolkit holds (most likely the image still, as the tick keeps it in use;
// else a new image of a pixel, and a repaint needs the room of a new one). A window whose
// canvas does not tell is judged by what was let through: the whole window
// when the gate came (its first paint made the image), and the areas let
// through close together since.
//
// Two more things keep the toolkit from needing a new image. The image is
// kept: every second the gate has the window paint what was let through,
// which with nothing let through only marks the image as used (and, where
// the canvas tells of paints and there is room to draw, a pixel, so that
// the use is seen), so it is not freed for idleness and made anew later,
// when memory may be short. And a window that grows beyond its image where memory has
// no room for a larger one is set back to its size at once, before the
// window system's own repaints of the new area reach the toolkit: those are
// cut to the window's size and fit the image it holds. `onRefusedGrowth`
// then tells the user.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>

#include "ui/kit/MemoryReserve.h"

namespace tw6::ui::widgets {

class RepaintGate : public juce::CachedComponentImage, private juce::Timer {
public:
    using RoomCheck = widgets::RoomCheck;

    // `roomFor` empty: the program's rule (roomForWindows). Either way the
    // memory reserve is given up before a repaint waits.
    explicit RepaintGate(juce::Component& window, RoomCheck roomFor = {});
    ~RepaintGate() override;

    // Puts a gate on `window` unless it has a cached image of its own (a
    // gate, or the toolkit's buffered image).
    static void attachTo(juce::Component& window);

    // The bytes a repaint of a `width` by `height` window may need: the
    // toolkit's repaint image (32-bit pixels, its sides rounded up to 32)
    // and the margin for what drawing allocates.
    static std::size_t roomForRepaint(int width, int height);
    // The bytes of drawing alone, in a window that holds its image.
    static std::size_t roomForDrawing();
    // The bytes a repaint of the whole window, as large as it is now, may
    // need when the toolkit makes it a new image.
    std::size_t roomForNewImage() const;

    // Whether repaints wait now; the areas that wait, in window coordinates.
    bool holding() const { return !held.isEmpty(); }
    const juce::RectangleList<int>& heldAreas() const { return held; }

    // Looks for room now, and when there is some repaints what waits. The
    // timer calls it while anything waits.
    void retry();

    // Told as the toolkit paints the window: it paints into an image of
    // `width` by `height` pixels, its own, which it holds from now on.
    void painted(int width, int height);
    // Whether the window's canvas has told of a paint.
    bool seesPaints() const { return seen; }

    // The clock of the image's use, in milliseconds; empty: the toolkit's
    // own. Tests put theirs here.
    std::function<juce::uint32()> clock;

    // juce::CachedComponentImage. The window system never asks a top-level
    // window's cached image to paint; a caller that does gets the window
    // painted as it would be without a gate.
    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

    // Called when the window was set back to its size for want of room to
    // grow.
    std::function<void()> onRefusedGrowth;

private:
    void timerCallback() override;
    // Whether `area` (window coordinates) may be repainted now; when it may,
    // what the window is taken to hold afterwards is updated.
    bool admit(const juce::Rectangle<int>& area);
    // A repaint that needs room to draw only is drawn from the memory
    // reserve where there is no other room. A new image of the window (a
    // window grown) never is: it would take the reserve and leave the
    // drawing into it without room.
    bool roomToDraw(std::size_t bytes) const { return roomFromReserve(bytes, roomFor); }
    bool room(std::size_t bytes) const { return roomFor ? roomFor(bytes) : roomForWindows(bytes); }
    double scale() const;
    juce::uint32 now() const;
    // The window's size in the pixels of the toolkit's image.
    juce::Rectangle<int> pixels(const juce::Rectangle<int>& area) const;

    juce::Component& window;
    RoomCheck roomFor;
    juce::RectangleList<int> held;
    bool replaying = false;
    bool settingBack = false;
    // The image the toolkit is taken to hold, in pixels: the window's whole
    // size when the gate came (its first paint made it), and the size of
    // what was let through together since, when that did not fit. The areas
    // let through lately are taken as repainted together.
    int imageWidth = 0, imageHeight = 0;
    juce::Rectangle<int> recent;
    juce::uint32 lastPass = 0;
    // Whether the window's canvas tells of its paints; when it last did; the
    // areas let through since, which the next paint draws together.
    bool seen = false;
    juce::uint32 lastPaint = 0;
    juce::Rectangle<int> sincePaint;
    // The window's size when it last fitted its image: where it is set back
    // to.
    int fitWidth = 0, fitHeight = 0;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE(RepaintGate)
};

}  // namespace tw6::ui::widgets
