// The toolkit's X11 declarations (its display, its lock, the Xlib entry
// points it loaded) are public only to a file that asks for them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/X11InputWake.h"

namespace tw6::maker {

namespace {

// The toolkit's display; null without one (or, `create` false, when the
// toolkit has not connected yet or has already let go).
::Display* displayOrNull(bool create) {
    auto* system = create ? juce::XWindowSystem::getInstance() : juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

}  // namespace

X11InputWake::X11InputWake(int intervalMs) {
    ::Display* display = displayOrNull(true);
    if (display == nullptr) return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetWindowAttributes attributes{};
    window = x->xCreateWindow(display, x->xRootWindow(display, x->xDefaultScreen(display)), -1, -1, 1, 1, 0, 0,
                              InputOnly, CopyFromParent, 0, &attributes);
    startTimer(intervalMs);
}

X11InputWake::~X11InputWake() {
    stopTimer();
    ::Display* display = displayOrNull(false);
    if (display == nullptr || window == 0) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xDestroyWindow(display, window);
}

bool X11InputWake::wakeIfInputWaits() {
    ::Display* display = displayOrNull(false);
    if (display == nullptr || window == 0) return false;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready reads nothing from the connection: it only counts.
    if (x->xEventsQueued(display, QueuedAlready) == 0) return false;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XA_INTEGER;
    message.xclient.format = 32;
    // With no event mask the server hands the message to the window's
    // creator: this program. Flushed, not synced: a sync would read input
    // into the queue again.
    x->xSendEvent(display, window, False, NoEventMask, &message);
    x->xFlush(display);
    return true;
}

}  // namespace tw6::maker
