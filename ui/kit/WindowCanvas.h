// Repaints that look the same whatever area they cover.
//
// The toolkit's software renderer moves what it draws by the origin of the
// area being repainted and rounds after the move, so an antialiased edge or a
// gradient drawn as part of a small repaint can come out a level or two apart
// from the same pixels drawn as part of the whole window. A window built up by
// small repaints then differs from the same window repainted whole after a
// resize. The window canvas draws every repaint at the window's own origin,
// into an image of its own, and copies only the repainted areas to the image
// the window shows.
//
// A repaint is drawn only where drawing has room: the toolkit's renderer
// never checks what it allocates (its edge tables), and a job filling memory
// between the request of a repaint and its painting left a paint without
// room, which ended the program. Without room, even with the memory reserve
// given up, the repaint is held: the areas keep their last picture (from the
// canvas, where it has them) and the windows are repainted once there is
// room again.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/kit/MemoryReserve.h"

namespace tw6::ui::widgets {

class WindowCanvas : private juce::Timer {
public:
    WindowCanvas() = default;
    ~WindowCanvas() override;

    // A context with the toolkit's contract for a window's repaint: it draws
    // the window with its top-left at `origin` in `target`, inside `clip`
    // (target coordinates), and leaves target pixels outside `clip` alone.
    std::unique_ptr<juce::LowLevelGraphicsContext> createContext(const juce::Image& target, juce::Point<int> origin,
                                                                 const juce::RectangleList<int>& clip);

    // The window the canvas draws, when known: drawing stops at its edges.
    void setWindow(juce::Component* w) { window = w; }

    // How room for drawing is looked for; empty: the program's rule
    // (roomForWindows). Tests put their own answer here.
    void setRoomCheck(RoomCheck check) { roomCheck = std::move(check); }
    // Whether a repaint was held for want of room and waits to be made.
    bool holding() const { return heldPaint; }

private:
    void timerCallback() override;
    // A context that draws nothing: the held areas show their last picture.
    std::unique_ptr<juce::LowLevelGraphicsContext> holdBack(const juce::Image& target, juce::Point<int> origin,
                                                            const juce::RectangleList<int>& windowClip);

    juce::Component::SafePointer<juce::Component> window;
    juce::Image canvas;
    juce::uint32 lastUse = 0;
    bool busy = false;  // a context of this canvas is drawing
    bool heldPaint = false;
    RoomCheck roomCheck;

    JUCE_DECLARE_NON_COPYABLE(WindowCanvas)
};

// The toolkit's own look, with a window canvas behind every repaint of a
// window that takes its look from it. The kit's look derives from it; the
// main window's frame, which the kit does not style, has one of its own.
class WindowCanvasLookAndFeel : public juce::LookAndFeel_V4 {
public:
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext(const juce::Image& imageToRenderOn,
                                                                         juce::Point<int> origin,
                                                                         const juce::RectangleList<int>& initialClip) override;

    // The one window that takes its look from this one, when there is one.
    void setWindow(juce::Component* w) { canvas.setWindow(w); }
    WindowCanvas& windowCanvas() { return canvas; }

private:
    WindowCanvas canvas;
};

}  // namespace tw6::ui::widgets
