// The pan cursor of the sample editor: hovering its wave or overview must
// not run the toolkit's X11 dragging-hand decoder, which reads before its
// buffer (the sanitizer build stopped the program at the first hover).
#include <gtest/gtest.h>

#include "ui/editor/clip/PanCursor.h"

namespace tw6::ui::zovedit {
namespace {

TEST(PanCursor, IsBuiltWithoutTheDraggingHandDecoderOnX11) {
#if JUCE_LINUX
    EXPECT_NE(kPanCursor, juce::MouseCursor::DraggingHandCursor);
#endif
    // Made as a hover makes it, on a component on the desktop: under the
    // sanitizers a faulty decode stops the test here.
    juce::Component c;
    c.setBounds(0, 0, 40, 40);
    c.addToDesktop(0);
    c.setVisible(true);
    c.setMouseCursor(juce::MouseCursor(kPanCursor));
    c.updateMouseCursor();
    EXPECT_TRUE(c.getMouseCursor() == juce::MouseCursor(kPanCursor));
    c.removeFromDesktop();
}

}  // namespace
}  // namespace tw6::ui::zovedit
