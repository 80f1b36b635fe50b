#include "ui/kit/RepaintGate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw6::ui::widgets {

namespace {

// What drawing one repaint allocates besides the image (edge tables, glyph
// outlines, paths and strokes; the window canvas's own image falls back to
// drawing without it). A whole repaint of the main window at 2400 x 1500
// with a library of 1,300 samples took 0.8 MB at its peak; the test that
// measures it holds it within this.
constexpr std::size_t kDrawingMargin = std::size_t{2} << 20;
// Areas let through this close together are taken as repainted together, in
// one image as large as all of them.
constexpr juce::uint32 kTogetherMs = 50;
// The gate's tick: waiting repaints look for room again at each; the image
// is marked as used at every tenth (the toolkit frees it after 3 s unused).
constexpr int kTickMs = 100;
constexpr int kKeepEveryTicks = 10;
// An image the toolkit last used this long ago may be gone: it frees its
// image after 3 s unused, on a counter that may run a little ahead.
constexpr juce::uint32 kImageKeptMs = 2000;

int roundUp32(int v) { return (std::max(v, 1) + 31) & ~31; }

}  // namespace

RepaintGate::RepaintGate(juce::Component& w, RoomCheck check) : window(w), roomFor(std::move(check)) {
    const auto whole = pixels(window.getLocalBounds());
    imageWidth = roundUp32(whole.getWidth());
    imageHeight = roundUp32(whole.getHeight());
    fitWidth = window.getWidth();
    fitHeight = window.getHeight();
    startTimer(kTickMs);
}

RepaintGate::~RepaintGate() { stopTimer(); }

void RepaintGate::attachTo(juce::Component& window) {
    if (window.getCachedComponentImage() != nullptr) return;
    window.setCachedComponentImage(new RepaintGate(window));
}

std::size_t RepaintGate::roomForRepaint(int width, int height) {
    return static_cast<std::size_t>(roundUp32(width)) * static_cast<std::size_t>(roundUp32(height)) * 4 +
           kDrawingMargin;
}

std::size_t RepaintGate::roomForDrawing() { return kDrawingMargin; }

std::size_t RepaintGate::roomForNewImage() const {
    const auto whole = pixels(window.getLocalBounds());
    return roomForRepaint(whole.getWidth(), whole.getHeight());
}

double RepaintGate::scale() const {
    const auto* peer = window.getPeer();
    return peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
}

juce::Rectangle<int> RepaintGate::pixels(const juce::Rectangle<int>& area) const {
    // A pixel more each way for the rounding of the scale.
    const double s = scale();
    return {0, 0, static_cast<int>(std::ceil(area.getWidth() * s)) + 1,
            static_cast<int>(std::ceil(area.getHeight() * s)) + 1};
}

juce::uint32 RepaintGate::now() const { return clock ? clock() : juce::Time::getApproximateMillisecondCounter(); }

void RepaintGate::painted(int width, int height) {
    seen = true;
    imageWidth = width;
    imageHeight = height;
    sincePaint = {};
    const juce::uint32 t = now();
    lastPaint = t == 0 ? 1 : t;
}

bool RepaintGate::admit(const juce::Rectangle<int>& area) {
    const juce::uint32 t = now();
    juce::Rectangle<int> covered;
    bool imageKept = true;  // whether the toolkit is taken to hold its image still
    if (seen) {
        covered = sincePaint.isEmpty() ? area : sincePaint.getUnion(area);
        imageKept = t - lastPaint < kImageKeptMs;
    } else {
        const bool together = lastPass != 0 && t - lastPass < kTogetherMs;
        covered = together ? recent.getUnion(area) : area;
    }
    const auto need = pixels(covered);
    const bool inside = need.getWidth() <= imageWidth && need.getHeight() <= imageHeight;
    // A new image is made at the size of what is repainted together, at most
    // the whole window; the room asked for is the whole window's. An image
    // not known to be kept most likely is (the tick keeps it in use), but
    // may have been freed: with room for a new one the area goes through
    // all the same, without it the area waits for the tick to paint a
    // pixel, which shows what the toolkit holds. (Waiting with room to
    // spare would hold repaints back for no want of memory.)
    const bool mayNeedNewImage = !inside || !imageKept;
    if (mayNeedNewImage ? !room(roomForNewImage()) : !roomToDraw(roomForDrawing())) return false;
    if (!inside) {
        imageWidth = roundUp32(need.getWidth());
        imageHeight = roundUp32(need.getHeight());
    }
    if (seen) sincePaint = covered;
    recent = covered;
    lastPass = t == 0 ? 1 : t;
    return true;
}

bool RepaintGate::invalidate(const juce::Rectangle<int>& area) {
    // The repaints made while waiting ones are let through pass at once.
    if (replaying) return true;
    // While the window is set back, the window system still has the grown
    // size, and the toolkit would scale the repaint up to it: it waits until
    // both agree.
    if (settingBack) return false;
    const auto whole = pixels(window.getLocalBounds());
    // Where the paints are seen, the image may be smaller than the window
    // (made for a part of it): grown is larger than the window last fitted.
    const bool grown = seen ? window.getWidth() > fitWidth || window.getHeight() > fitHeight
                            : whole.getWidth() > imageWidth || whole.getHeight() > imageHeight;
    if (grown && !room(roomForNewImage())) {
        // Set back now, while the window system's repaints of the new area
        // have not reached the toolkit: they are cut to the window's size.
        if (fitWidth > 0 && fitHeight > 0) {
            {
                const juce::ScopedValueSetter<bool> back(settingBack, true);
                window.setSize(fitWidth, fitHeight);
            }
            window.repaint();
            if (onRefusedGrowth) onRefusedGrowth();
            return false;
        }
    }
    // Once anything waits, later areas wait behind it.
    if (held.isEmpty() && admit(area)) {
        if (!grown || (whole.getWidth() <= imageWidth && whole.getHeight() <= imageHeight)) {
            fitWidth = window.getWidth();
            fitHeight = window.getHeight();
        }
        return true;
    }
    held.add(area);
    return false;
}

bool RepaintGate::invalidateAll() { return invalidate(window.getLocalBounds()); }

void RepaintGate::retry() {
    if (held.isEmpty() || !admit(held.getBounds())) return;
    const juce::RectangleList<int> areas = std::exchange(held, {});
    const juce::ScopedValueSetter<bool> passing(replaying, true);
    for (const auto& r : areas) window.repaint(r);
}

void RepaintGate::timerCallback() {
    // Repaints wait while the image is not known to be kept: a pixel painted
    // now shows what the toolkit holds. Its room to draw may come from the
    // reserve, as what waits may be an answer.
    if (seen && !held.isEmpty() && now() - lastPaint >= kImageKeptMs && roomToDraw(roomForDrawing())) {
        {
            const juce::ScopedValueSetter<bool> passing(replaying, true);
            window.repaint(0, 0, 1, 1);
        }
        if (auto* peer = window.getPeer()) peer->performAnyPendingRepaintsNow();
    }
    retry();
    if (++ticks < kKeepEveryTicks) return;
    ticks = 0;
    // A pixel repainted where the canvas tells of paints: the paint is seen,
    // and the image known to be in use. Never drawn from the reserve, which
    // is kept for answers.
    if (seen && held.isEmpty() && room(roomForDrawing())) window.repaint(0, 0, 1, 1);
    // Paints what was let through, and with nothing let through only marks
    // the image as used, which needs no room: the image is kept either way.
    // What waits in the window system is painted as it would be at the next
    // frame.
    if (auto* peer = window.getPeer()) peer->performAnyPendingRepaintsNow();
}

void RepaintGate::paint(juce::Graphics& g) { window.paintEntireComponent(g, false); }

}  // namespace tw6::ui::widgets
