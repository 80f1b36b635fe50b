// Keeps input from stalling in Xlib's queue. The toolkit (JUCE 7.0.5) reads
// the X connection only when its socket turns readable. A call that waits
// for the server's answer (the tooltip window asks where the pointer is
// every 123 ms) reads whatever input came meanwhile into Xlib's own queue,
// where it then waits unseen until the next event makes the socket readable:
// a click or a key pressed while the mouse stays still does nothing until
// the mouse moves. This timer looks into that queue and, when input waits
// there, sends the program a message of its own, which makes the socket
// readable, so the toolkit reads the whole queue.
#pragma once

#include <juce_events/juce_events.h>

namespace tw6::maker {

class X11InputWake : private juce::Timer {
public:
    // Looks every `intervalMs`; does nothing without an X display.
    explicit X11InputWake(int intervalMs = 50);
    ~X11InputWake() override;

    X11InputWake(const X11InputWake&) = delete;
    X11InputWake& operator=(const X11InputWake&) = delete;

    // Looks once, at once: true when input was waiting and a wake-up went.
    bool wakeIfInputWaits();

private:
    void timerCallback() override { wakeIfInputWaits(); }

    // An unmapped window of this program that the toolkit does not know, so
    // that the wake-up message sent to it is read and dropped.
    unsigned long window = 0;
};

}  // namespace tw6::maker
