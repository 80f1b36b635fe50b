// The main window's "held" (the trace's, which scripts read before they
// count a text in the status line as shown) means repaints held back for
// want of memory, and nothing else. With memory to spare it stays 0 at every
// tick, also for repaints that come after the window was unseen in use
// long enough for the toolkit to have freed its repaint image; a repaint
// that finds no room sets it until the room is back.
#include <gtest/gtest.h>

#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"
#include "ui/kit/RepaintGate.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;

class RepaintsHeldTest : public ShellWindowTest {
protected:
    RepaintsHeldTest() : ShellWindowTest("held") {}

    // The window's gate, put there before the first tick would put the
    // program's own: the room is the test's, and so is the clock of the
    // image's use. The window's canvas tells it of the window's paints.
    void SetUp() override {
        ShellWindowTest::SetUp();
        if (HasFatalFailure()) return;
        gate = new ui::widgets::RepaintGate(*window, [this](std::size_t) { return room; });
        gate->clock = [this] { return now; };
        window->setCachedComponentImage(gate);  // owned by the window
        window->repaint();
        ASSERT_TRUE(pumpUntil([this] { return gate->seesPaints(); })) << "the window was never painted";
    }

    bool room = true;
    juce::uint32 now = 10000;
    ui::widgets::RepaintGate* gate = nullptr;
};

TEST_F(RepaintsHeldTest, MemoryToSpareHoldsNothingBackAtAnyTick) {
    for (int tick = 0; tick < 10; ++tick) {
        SCOPED_TRACE(tick);
        // Unseen in use for two seconds and more: the toolkit may have freed
        // its image. With room for a new one the repaint goes through.
        now += 2500;
        main->repaint(10, 10, 40, 20);
        EXPECT_FALSE(main->repaintsHeld());
        test::pumpMessages(110);  // a tick of the main component and of the gate
        EXPECT_FALSE(main->repaintsHeld());
    }
}

TEST_F(RepaintsHeldTest, ARepaintWithoutRoomIsHeldUntilTheRoomIsBack) {
    room = false;
    main->repaint(10, 10, 40, 20);
    EXPECT_TRUE(main->repaintsHeld());
    test::pumpMessages(250);  // ticks that find no room keep it held
    EXPECT_TRUE(main->repaintsHeld());
    room = true;
    EXPECT_TRUE(pumpUntil([this] { return !main->repaintsHeld(); }));
}

}  // namespace
}  // namespace tw6::maker
