// The dynamic-group menu and the deletion of a group: items, the question,
// the destination, and the edit-count guard that drops stale answers.
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "support/EditModelInvariants.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/menus/GroupMenu.h"

namespace tw6::ui::zovedit {
namespace {

using test::currentAlert;
using test::waitForAlert;
using test::answer;

using logic::MenuEntry;

TEST(GroupMenu, ItemsAndQuestions) {
    logic::ZovEditModel model;
    test::openModel(model, test::spreadLibrary(8, 1, 1, 3));
    // Group indices count from 0 while the texts count from 1. With three groups, -1 and 3 lie
    // just outside the range and give an empty menu.
    const auto menu = logic::groupMenuItems(model, 1);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].id, logic::kDeleteGroupItem);
    EXPECT_EQ(menu[0].text, "Delete dynamic group...");
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_TRUE(logic::groupMenuItems(model, -1).empty());
    EXPECT_TRUE(logic::groupMenuItems(model, 3).empty());

    // Samples move to the group before the deleted one, except that the first group has none
    // before it and hands over to the next. Index 2 goes to index 1, shown as group 2; index 0
    // goes to index 1 as well.
    const struct {
        int group;
        const char* message;
    } rows[] = {
        {0, "Delete dynamic group 1? Its samples on every room channel and articulation page will move to dynamic group "
            "2. You can undo this."},
        {2, "Delete dynamic group 3? Its samples on every room channel and articulation page will move to dynamic group "
            "2. You can undo this."},
        {1, "Delete dynamic group 2? Its samples on every room channel and articulation page will move to dynamic group "
            "1. You can undo this."},
    };
    for (const auto& r : rows) {
        const auto q = logic::groupDeleteQuestion(model, r.group);
        ASSERT_TRUE(q.has_value()) << r.group;
        EXPECT_EQ(q->title, "Delete dynamic group");
        EXPECT_EQ(q->message, r.message);
    }
    EXPECT_FALSE(logic::groupDeleteQuestion(model, 3).has_value());

    logic::ZovEditModel single;
    test::openModel(single, test::spreadLibrary(3, 1, 1, 1));
    const auto lone = logic::groupMenuItems(single, 0);
    // The item stays in the menu but is disabled. The question and the deletion each refuse on
    // their own too, so a caller that skips the menu still can't remove the only group.
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_FALSE(lone[0].enabled);  // the last group cannot go
    EXPECT_FALSE(logic::groupDeleteQuestion(single, 0).has_value());
    EXPECT_FALSE(logic::deleteGroup(single, 0));
}

TEST(GroupDeletion, HeaderZoneAsksThenDeletes) {
    auto overlay = test::overlayOn(test::spreadLibrary(12, 2, 1, 3));
    auto& m = overlay->model();
    const std::vector<int> before = m.bounds;
    // Indices shift when a group goes, so the id is what shows that the second group survived and
    // moved to index 0.
    const std::uint32_t secondId = m.bandIds[1];
    overlay->columns[0]->callbacks.onDeleteBand(0);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Delete dynamic group");
    // 1 confirms the deletion; 0, used in the next test, cancels it.
    answer(1);
    ASSERT_EQ(m.bands.size(), 2u);
    EXPECT_EQ(m.bandIds[0], secondId);
    EXPECT_EQ(m.liveCount, 12u);
    // Hidden by the channel filter or not, every sample of the group moved.
    EXPECT_EQ(m.bands[0].index.visibleCount(logic::FilterState{}), 8u);
    // Deleting the first group drops the first boundary and leaves the others as they were.
    EXPECT_EQ(m.bounds, std::vector<int>(before.begin() + 1, before.end()));
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Delete dynamic");
    // The structure changed: the columns were rebuilt.
    EXPECT_EQ(overlay->columns.size(), 2);
    // Boundary editors sit between columns, so there is one fewer of them than columns.
    EXPECT_EQ(overlay->boundaryEditors.size(), 1);
    EXPECT_EQ(overlay->builtStructureGen, m.structureCount);
    EXPECT_TRUE(overlay->undoManager().undo());
    // The columns are counted only after the message loop has run, which gives the rebuild after
    // an undo time to happen.
    test::pumpMessages(30);
    EXPECT_EQ(overlay->columns.size(), 3);
    EXPECT_TRUE(test::checkInvariants(m).empty());
}

TEST(GroupDeletion, CancelAndTheLastGroup) {
    auto overlay = test::overlayOn(test::spreadLibrary(6, 1, 1, 2));
    overlay->confirmDeleteBand(1);
    ASSERT_NE(waitForAlert(), nullptr);
    answer(0);
    EXPECT_EQ(overlay->model().bands.size(), 2u);
    // A cancelled question must not leave an empty undo step behind.
    EXPECT_FALSE(overlay->undoManager().canUndo());

    auto lone = test::overlayOn(test::spreadLibrary(3, 1, 1, 1));
    lone->columns[0]->callbacks.onDeleteBand(0);  // no question for the last group
    // An alert could appear late, so messages are pumped before its absence is checked.
    test::pumpMessages(30);
    EXPECT_EQ(currentAlert(), nullptr);
}

TEST(GroupDeletion, AnyEditBeforeTheAnswerDropsIt) {
    auto overlay = test::overlayOn(test::spreadLibrary(12, 1, 1, 3));
    auto& m = overlay->model();
    // The question, then an edit, then Delete: nothing happens.
    overlay->confirmDeleteBand(2);
    ASSERT_NE(waitForAlert(), nullptr);
    // Muting a sample leaves the groups alone, yet it changes the edit count the question was
    // asked under, so the confirmation below is dropped.
    m.setChipMute(1, true);
    answer(1);
    EXPECT_EQ(m.bands.size(), 3u);
    // An undo counts as well.
    overlay->confirmDeleteBand(2);
    ASSERT_NE(waitForAlert(), nullptr);
    // This takes back the mute made above. Returning to an earlier state doesn't make the open
    // question valid again.
    ASSERT_TRUE(overlay->undoManager().undo());
    answer(1);
    EXPECT_EQ(m.bands.size(), 3u);

    // The menu: a stale ticket opens no question; a current one does.
    const logic::EditTicket stale{m.editCount};
    m.setChipMute(2, true);
    overlay->bandMenuChosen(1, stale, logic::kDeleteGroupItem);
    test::pumpMessages(30);
    EXPECT_EQ(currentAlert(), nullptr);
    // The ticket is current here, so only the item id 0 keeps the question from opening.
    overlay->bandMenuChosen(1, logic::EditTicket::of(m), 0);  // dismissed
    test::pumpMessages(30);
    EXPECT_EQ(currentAlert(), nullptr);
    overlay->bandMenuChosen(1, logic::EditTicket::of(m), logic::kDeleteGroupItem);
    ASSERT_NE(waitForAlert(), nullptr);
    // The alert's description joins title and message with a full stop and a space.
    EXPECT_EQ(currentAlert()->getDescription(),
              "Delete dynamic group. Delete dynamic group 2? Its samples on every room channel and articulation page "
              "will move to dynamic group 1. You can undo this.");
    answer(1);
    EXPECT_EQ(m.bands.size(), 2u);

    // Closing the editor while the question is open: the answer is ignored.
    overlay->confirmDeleteBand(0);
    ASSERT_NE(waitForAlert(), nullptr);
    // This also destroys the model that m refers to, so m must not be used from here on. The late
    // answer passes if it does not touch the destroyed overlay.
    overlay.reset();
    answer(1);
}

}  // namespace
}  // namespace tw6::ui::zovedit
