// FocusReturn: the focus a message box took goes back to the component that
// had it, or to the fallback when that one has gone, is hidden or disabled,
// and stays put while another modal window takes the input.
#include "ui/kit/FocusReturn.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/GuiTestSupport.h"

namespace tw6::ui::widgets {
namespace {

struct Focusable : juce::Component {
    Focusable() { setWantsKeyboardFocus(true); }
};

// A window with two focusable children, `remembered` and `fallback`.
struct Screen {
    juce::Component window;
    std::unique_ptr<Focusable> remembered = std::make_unique<Focusable>();
    Focusable fallback;
    Screen() {
        window.setSize(200, 100);
        remembered->setBounds(0, 0, 100, 100);
        fallback.setBounds(100, 0, 100, 100);
        window.addAndMakeVisible(*remembered);
        window.addAndMakeVisible(fallback);
        window.addToDesktop(0);
        window.setVisible(true);
    }
    ~Screen() { window.removeFromDesktop(); }
};

// A message box that took the focus, as the toolkit's own do.
struct Box : Focusable {
    Box() {
        setSize(80, 40);
        addToDesktop(0);
        setVisible(true);
    }
};

TEST(FocusReturn, GivesTheFocusBackToWhoHadIt) {
    enum class Then { Nothing, Deleted, Hidden, Disabled };
    for (Then then : {Then::Nothing, Then::Deleted, Then::Hidden, Then::Disabled}) {
        SCOPED_TRACE(static_cast<int>(then));
        Screen s;
        ASSERT_TRUE(test::focus(*s.remembered));
        const FocusReturn back(&s.fallback);
        {
            Box box;
            ASSERT_TRUE(test::focus(box));
            switch (then) {
                case Then::Nothing: break;
                case Then::Deleted: s.remembered.reset(); break;
                case Then::Hidden: s.remembered->setVisible(false); break;
                case Then::Disabled: s.remembered->setEnabled(false); break;
            }
            back.restore();
        }
        juce::Component* want = then == Then::Nothing ? s.remembered.get() : &s.fallback;
        EXPECT_EQ(back.target(), want);
        EXPECT_TRUE(want->hasKeyboardFocus(false));
    }
}

TEST(FocusReturn, LeavesTheFocusToAnotherModalWindow) {
    Screen s;
    ASSERT_TRUE(test::focus(*s.remembered));
    const FocusReturn back(&s.fallback);
    Box next;  // what the answer opened
    next.enterModalState(true);
    ASSERT_TRUE(test::focus(next));
    back.restore();
    EXPECT_TRUE(next.hasKeyboardFocus(false));
    next.exitModalState(0);
    test::pumpMessages(20);
}

TEST(FocusReturn, NothingToGiveItTo) {
    Screen s;
    ASSERT_TRUE(test::focus(*s.remembered));
    const FocusReturn back;  // no fallback
    s.remembered.reset();
    EXPECT_EQ(back.target(), nullptr);
    back.restore();  // does nothing, and nothing breaks
}

}  // namespace
}  // namespace tw6::ui::widgets
