// Input that Xlib has already read off the X connection must still reach the
// program without any further input (see app/X11InputWake.h).
// GoogleTest comes before the X headers, whose macros (None, Bool) clash
// with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/X11InputWake.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

struct Pressable : juce::Component {
    int presses = 0;
    void mouseDown(const juce::MouseEvent&) override { ++presses; }
};

// A press and release of button 1 in the middle of `c`, sent to its window,
// then a sync with the server: waiting for the sync's answer reads both
// events into Xlib's queue, as the toolkit's own calls to the server do with
// input that arrives meanwhile. The connection then has nothing more to read.
void clickIntoXlibQueue(juce::Component& c, ::Display* display) {
    auto* x = juce::X11Symbols::getInstance();
    const auto window = reinterpret_cast<::Window>(c.getPeer()->getNativeHandle());
    juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = window;
        e.xbutton.root = x->xRootWindow(display, x->xDefaultScreen(display));
        e.xbutton.time = CurrentTime;
        e.xbutton.x = c.getWidth() / 2;
        e.xbutton.y = c.getHeight() / 2;
        e.xbutton.x_root = c.getScreenX() + e.xbutton.x;
        e.xbutton.y_root = c.getScreenY() + e.xbutton.y;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        x->xSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    x->xSync(display, False);
}

TEST(X11InputWake, AClickAlreadyInXlibsQueueArrivesWithoutFurtherInput) {
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr) GTEST_SKIP() << "no X display";
    Pressable target;
    target.setBounds(100, 100, 200, 120);
    target.addToDesktop(0);
    target.setVisible(true);
    ASSERT_TRUE(test::pumpUntil([&target] { return target.isShowing(); }));
    // The window's own events (mapping, exposure) are read and handled first,
    // so that nothing else arrives later to make the connection readable.
    test::pumpMessages(300);

    X11InputWake wake(20);
    clickIntoXlibQueue(target, display);
    EXPECT_TRUE(test::pumpUntil([&target] { return target.presses > 0; }, 5000))
        << "the click stayed in Xlib's queue";
    EXPECT_EQ(target.presses, 1);
}

}  // namespace
}  // namespace tw6::maker
