#include "ui/kit/WindowCanvas.h"

#include "ui/kit/RepaintGate.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tw6::ui::widgets {

namespace {

// The toolkit frees its own repaint image after this long without a repaint;
// the canvas goes with it.
constexpr juce::uint32 kIdleMs = 3000;
// The canvas grows in steps, so that a window dragged larger does not make a
// new one at every step.
constexpr int kGrowStep = 256;
// How far beyond the repainted areas the canvas is drawn.
constexpr int kMargin = 2;
// How often a held repaint looks for room again.
constexpr int kHeldRetryMs = 100;

int roundUp(int v) { return (v + kGrowStep - 1) / kGrowStep * kGrowStep; }

// Copies `area` of `from` to `to` with its top-left at `at`. Both images have
// one pixel format; their strides may differ. (An image is a shared handle to
// its pixels: `to` is written through its copy.)
void copyArea(const juce::Image& from, juce::Rectangle<int> area, juce::Image to, juce::Point<int> at) {
    const juce::Image::BitmapData src(from, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    juce::Image::BitmapData dst(to, at.x, at.y, area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    const int bytes = from.getFormat() == juce::Image::ARGB ? 4 : from.getFormat() == juce::Image::RGB ? 3 : 1;
    for (int y = 0; y < area.getHeight(); ++y) {
        const juce::uint8* s = src.getLinePointer(y);
        juce::uint8* d = dst.getLinePointer(y);
        if (src.pixelStride == bytes && dst.pixelStride == bytes) {
            std::memcpy(d, s, static_cast<size_t>(area.getWidth() * bytes));
            continue;
        }
        for (int x = 0; x < area.getWidth(); ++x)
            std::memcpy(d + x * dst.pixelStride, s + x * src.pixelStride, static_cast<size_t>(bytes));
    }
}

// Draws at the window's origin on the canvas; when drawing is done, the
// clipped areas go to the target.
class CanvasContext : public juce::LowLevelGraphicsSoftwareRenderer {
public:
    CanvasContext(const juce::Image& canvasImage, const juce::RectangleList<int>& drawn,
                  const juce::RectangleList<int>& windowClip, const juce::Image& targetImage, juce::Point<int> windowInTarget,
                  bool& busyFlag)
        : LowLevelGraphicsSoftwareRenderer(canvasImage, {}, drawn),
          canvas(canvasImage),
          areas(windowClip),
          target(targetImage),
          offset(windowInTarget),
          busy(busyFlag) {
        busy = true;
    }

    ~CanvasContext() override {
        for (const auto& r : areas) copyArea(canvas, r, target, r.getPosition() + offset);
        busy = false;
    }

private:
    juce::Image canvas;
    juce::RectangleList<int> areas;
    juce::Image target;
    juce::Point<int> offset;
    bool& busy;
};

// Whether `image` has pixels: an image whose allocation failed exists, but
// with none, and anything drawn into it or copied from it goes through a
// null pointer.
bool hasPixels(const juce::Image& image) {
    if (!image.isValid()) return false;
    juce::Image handle(image);  // a handle to the same pixels
    const juce::Image::BitmapData data(handle, 0, 0, 1, 1, juce::Image::BitmapData::readOnly);
    return data.data != nullptr;
}

// An image of `w` by `h` pixels, cleared, or a null image where memory is
// short.
juce::Image clearedImage(juce::Image::PixelFormat format, int w, int h) {
    try {
        juce::Image made(format, w, h, true, juce::SoftwareImageType());
        if (hasPixels(made)) return made;
    } catch (const std::bad_alloc&) {
    }
    return {};
}

// The window's area in the pixels of its repaints, which the window system
// scales from the window's size.
juce::Rectangle<int> windowPixels(const juce::Component& window) {
    const auto* peer = window.getPeer();
    const double scale = peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
    return (window.getLocalBounds().toDouble() * scale).getSmallestIntegerContainer();
}

}  // namespace

WindowCanvas::~WindowCanvas() { stopTimer(); }

std::unique_ptr<juce::LowLevelGraphicsContext> WindowCanvas::createContext(const juce::Image& target, juce::Point<int> origin,
                                                                           const juce::RectangleList<int>& clip) {
    // The window's pixels that the repaint covers, in window coordinates.
    juce::RectangleList<int> windowClip(clip);
    windowClip.clipTo(target.getBounds());
    windowClip.offsetAll(-origin);
    const juce::Rectangle<int> bounds = windowClip.getBounds();
    // The target is the toolkit's own image of the window: the window's
    // gate learns what it holds.
    if (window != nullptr && hasPixels(target))
        if (auto* gate = dynamic_cast<RepaintGate*>(window->getCachedComponentImage()))
            gate->painted(target.getWidth(), target.getHeight());
    // A target without pixels (the window's own repaint image could not be
    // made) takes no drawing at all: the clip is empty.
    if (!hasPixels(target))
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, juce::Point<int>(),
                                                                         juce::RectangleList<int>());
    // Checked here, as the paint starts, not when it was asked for: a job
    // may have filled memory since.
    if (!roomFromReserve(RepaintGate::roomForDrawing(), roomCheck)) return holdBack(target, origin, windowClip);
    // An area left or above the window has no place on the canvas; a repaint
    // inside another's drawing would overwrite the canvas in use.
    if (busy || windowClip.isEmpty() || bounds.getX() < 0 || bounds.getY() < 0)
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, origin, clip);

    // The renderer moves a shape's edges that lie beyond the clip onto its
    // border pixels, a little inside. Drawn a margin wider, those pixels come
    // out as in a repaint of the whole window; the margin is never shown. It
    // stops at the window's edges, where the whole window's repaint stops.
    juce::RectangleList<int> drawn;
    for (const auto& r : windowClip) drawn.add(r.expanded(kMargin));
    const juce::Rectangle<int> wide = drawn.getBounds();
    drawn.clipTo(window != nullptr ? windowPixels(*window) : juce::Rectangle<int>(0, 0, wide.getRight(), wide.getBottom()));
    drawn.add(windowClip);
    const juce::Rectangle<int> drawnBounds = drawn.getBounds();

    if (canvas.isNull() || canvas.getFormat() != target.getFormat() || canvas.getWidth() < drawnBounds.getRight() ||
        canvas.getHeight() < drawnBounds.getBottom()) {
        const int w = roundUp(std::max(drawnBounds.getRight(), canvas.isValid() ? canvas.getWidth() : 0));
        const int h = roundUp(std::max(drawnBounds.getBottom(), canvas.isValid() ? canvas.getHeight() : 0));
        // A canvas made where it leaves no room for the drawing into it
        // would take the room the drawing was found to have: without room
        // for both, this repaint draws on the target.
        const std::size_t canvasBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        const std::size_t heldBytes =
            canvas.isValid() ? static_cast<std::size_t>(canvas.getWidth()) * static_cast<std::size_t>(canvas.getHeight()) * 4 : 0;
        const std::size_t more = canvasBytes > heldBytes ? canvasBytes - heldBytes : 0;
        const std::size_t need = more + RepaintGate::roomForDrawing();
        if (!(roomCheck ? roomCheck(need) : roomForWindows(need)))
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, origin, clip);
        // Cleared, so that drawing in the margin never blends over memory
        // that was never written. The old canvas goes first: where memory is
        // short its room may be what the new one needs.
        canvas = juce::Image();
        canvas = clearedImage(target.getFormat(), w, h);
        // No room for a canvas: this repaint draws on the target as the
        // toolkit would, and the next one tries again.
        if (canvas.isNull()) return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, origin, clip);
    }
    // The repaint draws over what the target holds, as it would on the target.
    for (const auto& r : windowClip) copyArea(target, r + origin, canvas, r.getPosition());

    lastUse = juce::Time::getMillisecondCounter();
    if (!isTimerRunning()) startTimer(static_cast<int>(kIdleMs));
    return std::make_unique<CanvasContext>(canvas, drawn, windowClip, target, origin, busy);
}

std::unique_ptr<juce::LowLevelGraphicsContext> WindowCanvas::holdBack(const juce::Image& target, juce::Point<int> origin,
                                                                      const juce::RectangleList<int>& windowClip) {
    const juce::Rectangle<int> bounds = windowClip.getBounds();
    if (!busy && canvas.isValid() && canvas.getFormat() == target.getFormat() && bounds.getX() >= 0 &&
        bounds.getY() >= 0 && bounds.getRight() <= canvas.getWidth() && bounds.getBottom() <= canvas.getHeight())
        for (const auto& r : windowClip) copyArea(canvas, r, target, r.getPosition() + origin);
    heldPaint = true;
    startTimer(kHeldRetryMs);
    // Nothing to draw: the renderer allocates no edge table for an empty clip.
    return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, juce::Point<int>(), juce::RectangleList<int>());
}

void WindowCanvas::timerCallback() {
    if (heldPaint) {
        if (!roomFromReserve(RepaintGate::roomForDrawing(), roomCheck)) return;
        heldPaint = false;
        // Which windows were held is not known here: every window of the
        // program is repainted, once.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i)) c->repaint();
        startTimer(static_cast<int>(kIdleMs));
        return;
    }
    if (busy || juce::Time::getMillisecondCounter() - lastUse < kIdleMs) return;
    canvas = juce::Image();
    stopTimer();
}

std::unique_ptr<juce::LowLevelGraphicsContext> WindowCanvasLookAndFeel::createGraphicsContext(
    const juce::Image& imageToRenderOn, juce::Point<int> origin, const juce::RectangleList<int>& initialClip) {
    return canvas.createContext(imageToRenderOn, origin, initialClip);
}

}  // namespace tw6::ui::widgets
