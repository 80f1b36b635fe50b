// The one way the program builds and shows a box, and the room it needs:
// the icon and buttons of each kind, a box that opens only with room for
// its window, the memory reserve given up for it, and a message said in the
// status line at once where even that is not enough.
#include "ui/kit/MessageBoxes.h"

#include <gtest/gtest.h>

#include "support/AddressSpaceLimit.h"

#include <fstream>
#include <string>

#include "ui/GuiTestSupport.h"

namespace tw6::ui::widgets {
namespace {

TEST(MessageBoxes, EachKindShowsItsIconAndButtons) {
    const struct {
        MessageKind kind;
        juce::StringArray buttons;
        juce::MessageBoxIconType icon;
        juce::StringArray shown;
    } cases[] = {
        {MessageKind::Failure, {}, juce::MessageBoxIconType::WarningIcon, {"OK"}},
        {MessageKind::Report, {}, juce::MessageBoxIconType::InfoIcon, {"OK"}},
        {MessageKind::Question, {"Apply", "Discard", "Cancel"}, juce::MessageBoxIconType::QuestionIcon,
         {"Apply", "Discard", "Cancel"}},
        {MessageKind::Prompt, {"Save", "Discard", "Cancel"}, juce::MessageBoxIconType::InfoIcon,
         {"Save", "Discard", "Cancel"}},
    };
    juce::Component owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.joinIntoString(","));
        const auto o = messageBoxOptions(c.kind, "Title", "Text.", &owner, c.buttons);
        EXPECT_EQ(o.getIconType(), c.icon);
        EXPECT_EQ(o.getTitle(), "Title");
        EXPECT_EQ(o.getMessage(), "Text.");
        EXPECT_EQ(o.getAssociatedComponent(), &owner);
        ASSERT_EQ(o.getNumButtons(), c.shown.size());
        for (int i = 0; i < c.shown.size(); ++i) EXPECT_EQ(o.getButtonText(i), c.shown[i]);
    }
}

// The reserve is address space held from the start and given back whole.
TEST(MessageBoxes, TheReserveIsHeldGivenUpAndTakenAgainWithRoomToSpare) {
    MemoryReserve::giveUp();
    const long before = tw6::test::mappedKb();
    ASSERT_TRUE(MemoryReserve::take());
    EXPECT_TRUE(MemoryReserve::held());
    EXPECT_NEAR(tw6::test::mappedKb() - before, static_cast<long>(MemoryReserve::kBytes >> 10), 64);
    MemoryReserve::giveUp();
    EXPECT_FALSE(MemoryReserve::held());
    EXPECT_NEAR(tw6::test::mappedKb(), before, 64);
    MemoryReserve::takeAgain();
    EXPECT_TRUE(MemoryReserve::held());
    MemoryReserve::giveUp();
}

// Taken again only where what is asked besides still has room beside it:
// the room of a window's new repaint image, which the toolkit makes
// unchecked once it has freed its own for idleness. (Taken with a fixed
// spare, the reserve took the room the freed image left, and the new image
// was made without pixels, which ended the program.)
TEST(MessageBoxes, TheReserveIsTakenAgainOnlyWithRoomForWhatIsAskedBesides) {
    if (tw6::test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    ASSERT_TRUE(MemoryReserve::take());
    MemoryReserve::giveUp();
    {
        tw6::test::AddressSpaceLimit limit(MemoryReserve::kBytes + (std::size_t{10} << 20));
        ASSERT_TRUE(limit.set);
        MemoryReserve::takeAgain(std::size_t{16} << 20);
        EXPECT_FALSE(MemoryReserve::held());
        MemoryReserve::takeAgain();
        EXPECT_TRUE(MemoryReserve::held());
    }
    MemoryReserve::giveUp();
}

// Room that only the reserve stands in the way of is had by giving the
// reserve up; where even that is not enough, a message goes to the status
// line at once and no box opens.
TEST(MessageBoxes, AMessageWithoutRoomIsSaidInTheStatusLineAtOnce) {
    juce::Component owner;
    juce::String status;
    const auto toStatus = [&](const juce::String& text) { status = text; };
    std::size_t asked = 0;

    ASSERT_TRUE(MemoryReserve::take());
    // Room only once the reserve is given up.
    const RoomCheck onlyWithoutReserve = [&](std::size_t bytes) {
        asked = bytes;
        return !MemoryReserve::held();
    };
    showMessage(MessageKind::Failure, "Cannot import samples", "No memory.", &owner, FocusReturn(&owner), toStatus,
                onlyWithoutReserve);
    EXPECT_FALSE(MemoryReserve::held());
    EXPECT_GT(asked, std::size_t{1} << 20);
    // A failure is said in the status line as well as in its box.
    EXPECT_EQ(status, "Cannot import samples: No memory.");
    test::expectMessage("Cannot import samples", "No memory.");

    // No room at all.
    ASSERT_TRUE(MemoryReserve::take());
    const RoomCheck none = [](std::size_t) { return false; };
    showMessage(MessageKind::Failure, "Cannot save zov", "No memory.", &owner, FocusReturn(&owner), toStatus, none);
    EXPECT_EQ(status, "Cannot save zov: No memory.");
    EXPECT_EQ(test::currentAlert(), nullptr);
    EXPECT_FALSE(MemoryReserve::held());  // given up on the way
    // A question is not asked.
    bool answered = false;
    EXPECT_FALSE(showMessageBox(messageBoxOptions(MessageKind::Question, "Sample changed", "Apply?", &owner,
                                                  {"Apply", "Discard", "Cancel"}),
                                [&](int) { answered = true; }, FocusReturn(&owner), none));
    EXPECT_EQ(test::currentAlert(), nullptr);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace tw6::ui::widgets
