// The chip menu through its pure items and result function, the deletion
// question's texts, and the deletion through the overlay's alert.
#include <gtest/gtest.h>

#include <set>

#include "editor/EditorFixtures.h"
#include "support/EditModelInvariants.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/menus/ChipMenu.h"

namespace tw6::ui::zovedit {
namespace {

using test::currentAlert;
using test::waitForAlert;
using test::answer;

using logic::ChipMenuAction;
using logic::ChipMenuId;
using logic::MenuEntry;
using logic::ZovEditModel;

// The identity order, for example 0, 1, 2 for n = 3, so menu entries appear in the order of the
// model's lists.
std::vector<int> order(std::size_t n) {
    std::vector<int> o;
    for (std::size_t i = 0; i < n; ++i) o.push_back(static_cast<int>(i));
    return o;
}

// The same label function the overlay uses, so the menu tests see the room channel wording of the
// real editor.
std::string label(const std::string& n) { return ZovEditOverlay::channelLabel(n).toStdString(); }

// Returns a reference into items, so the list passed in must outlive it; callers keep the menu in
// a local variable. A missing submenu throws, which gtest reports as a failure with the name in
// it.
const MenuEntry& submenu(const std::vector<MenuEntry>& items, const std::string& text) {
    for (const MenuEntry& e : items)
        if (e.kind == MenuEntry::Kind::Submenu && e.text == text) return e;
    throw std::runtime_error("no submenu " + text);
}

// 12 samples on 2 channels (Direct, Room A), 2 articulations, 3 groups,
// with the edit's commands going to a toolkit undo manager.
class ChipMenu : public ::testing::Test {
protected:
    void SetUp() override {
        test::openModel(model, test::spreadLibrary(12, 2, 2, 3));
        // The model's commands record their steps through the sink, so the tests can read
        // descriptions and undo through history.undoManager.
        model.sink = &history;
        model.filter.channel = 0;
        model.filter.articulation = 0;
    }
    std::vector<MenuEntry> items(std::uint64_t uid) {
        return logic::chipMenuItems(model, uid, order(model.channels.size()), order(model.articulations.size()), label);
    }
    // The targets are handed over explicitly, as the menu result is applied to them and not to the
    // model's current selection.
    ChipMenuAction choose(const std::vector<std::uint64_t>& targets, int id) {
        return logic::applyChipMenuResult(model, history, targets, id);
    }
    // Position in the group order, comparable with the offset from kGroupBase that a menu entry
    // carries.
    int groupOf(std::uint64_t uid) { return model.bandPosition(model.liveChip(uid)->band); }
    ZovEditModel model;
    JuceZovHistorySink history;
};

TEST_F(ChipMenu, ItemsOfASingleSample) {
    // uid 1: Direct, articulation 0, group 0.
    const auto menu = items(1);
    // Fatal on a mismatch, because the rows and the submenu checks below index the list by
    // position.
    ASSERT_EQ(menu.size(), 11u);
    const struct {
        std::size_t at;
        MenuEntry::Kind kind;
        int id;
        const char* text;
        bool enabled, ticked;
    } rows[] = {
        {0, MenuEntry::Kind::Item, 4, "Edit sample\xe2\x80\xa6", true, false},
        {1, MenuEntry::Kind::Separator, 0, "", true, false},
        {2, MenuEntry::Kind::Item, 1, "Delete sample", true, false},
        {3, MenuEntry::Kind::Separator, 0, "", true, false},
        {4, MenuEntry::Kind::Item, 2, "Mute", true, false},
        {5, MenuEntry::Kind::Item, 3, "Solo", true, false},
        {6, MenuEntry::Kind::Separator, 0, "", true, false},
        {7, MenuEntry::Kind::Submenu, 0, "Move to group", true, false},
        {8, MenuEntry::Kind::Item, 5, "Keep in this dynamic group", true, false},
        {9, MenuEntry::Kind::Submenu, 0, "Articulation", true, false},
        {10, MenuEntry::Kind::Submenu, 0, "Room channel", true, false},
    };
    for (const auto& r : rows) {
        const MenuEntry& e = menu[r.at];
        EXPECT_EQ(e.kind, r.kind) << r.at;
        EXPECT_EQ(e.id, r.id) << r.at;
        EXPECT_EQ(e.text, r.text) << r.at;
        EXPECT_EQ(e.enabled, r.enabled) << r.at;
        EXPECT_EQ(e.ticked, r.ticked) << r.at;
    }
    // Group ids start at 100 and follow the group order. The group that already holds the sample
    // is shown ticked but disabled, since moving there would do nothing.
    const auto& groups = menu[7].children;
    ASSERT_EQ(groups.size(), 3u);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(groups[g].id, 100 + g);
        EXPECT_EQ(groups[g].text, "Dynamic group " + std::to_string(g + 1));
        EXPECT_EQ(groups[g].enabled, g != 0);  // its own group is ticked, not offered
        EXPECT_EQ(groups[g].ticked, g == 0);
    }
    const auto& arts = menu[9].children;
    // Articulation names are shown as they are stored, whereas the channel names below go through
    // the label function, which turns "Room A" into "Room channel A".
    ASSERT_EQ(arts.size(), 2u);
    EXPECT_EQ(arts[1].id, ChipMenuId::kArticulationBase + 1);
    EXPECT_EQ(arts[1].text, "Art2");
    EXPECT_TRUE(arts[0].ticked);
    EXPECT_FALSE(arts[1].ticked);
    const auto& chans = menu[10].children;
    ASSERT_EQ(chans.size(), 2u);
    EXPECT_EQ(chans[0].text, "Direct");
    EXPECT_EQ(chans[1].text, "Room channel A");
    EXPECT_EQ(chans[1].id, ChipMenuId::kChannelBase + 1);
    EXPECT_TRUE(chans[0].ticked);
    EXPECT_TRUE(logic::chipMenuItems(model, 999, {}, {}, label).empty());  // not a live sample: no menu
}

TEST_F(ChipMenu, ThePopupCarriesTheEntries) {
    const juce::PopupMenu menu = logic::toPopupMenu(items(1));
    // The menu must stay alive to the end of the test, as the pointer to its group submenu is
    // taken from it.
    std::vector<juce::String> top;
    const juce::PopupMenu* groups = nullptr;
    // The iterator stays on the top level by default, so entries of the submenus do not show up in
    // the list. Separators are written as "-" to check their places too.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        top.push_back(item.isSeparator ? juce::String("-") : item.text);
        if (item.text == "Move to group") groups = item.subMenu.get();
        if (item.itemID == ChipMenuId::kEdit) {
            EXPECT_TRUE(item.isEnabled);
        }
    }
    const std::vector<juce::String> expected = {juce::String::fromUTF8("Edit sample\xe2\x80\xa6"),
                                                "-", "Delete sample", "-", "Mute", "Solo", "-", "Move to group",
                                                "Keep in this dynamic group", "Articulation", "Room channel"};
    EXPECT_EQ(top, expected);
    ASSERT_NE(groups, nullptr);
    int n = 0;
    // n counts along with the iterator, so ids must rise by one from kGroupBase; n == 0 is uid 1's
    // own group.
    for (juce::PopupMenu::MenuItemIterator it(*groups); it.next(); ++n) {
        EXPECT_EQ(it.getItem().itemID, ChipMenuId::kGroupBase + n);
        EXPECT_EQ(it.getItem().isTicked, n == 0);
        EXPECT_EQ(it.getItem().isEnabled, n != 0);
    }
    EXPECT_EQ(n, 3);
}

TEST_F(ChipMenu, LabelsAndTicksFollowTheClickedSample) {
    // Just uid 2 gets the flags; 3 and 5, selected with it, keep theirs unset. The labels and
    // ticks therefore have to come from the clicked sample, while the count in "Delete 3 samples"
    // comes from the selection.
    model.liveChip(2)->mute = true;
    model.liveChip(2)->solo = true;
    model.liveChip(2)->sortLocked = true;
    model.selection = {2, 3, 5};
    const auto multi = items(2);
    EXPECT_FALSE(multi[0].enabled);  // no clip editor for several samples
    EXPECT_EQ(multi[2].text, "Delete 3 samples");
    EXPECT_EQ(multi[4].text, "Unmute");
    EXPECT_TRUE(multi[4].ticked);
    EXPECT_EQ(multi[5].text, "Unsolo");
    EXPECT_TRUE(multi[5].ticked);
    EXPECT_EQ(multi[8].text, "Include in Auto Sort");
    // The channel order of the strip, not the list's.
    const auto reordered = logic::chipMenuItems(model, 2, {1, 0}, {1, 0}, label);
    // With the order 1, 0 the second channel of the model comes first in the submenu. The tick
    // goes with the channel, not with the place in the list.
    EXPECT_EQ(submenu(reordered, "Room channel").children[0].text, "Room channel A");
    EXPECT_TRUE(submenu(reordered, "Room channel").children[0].ticked);  // uid 2 is on Room A
    // Exactly one selected: single.
    model.selection = {2};
    EXPECT_EQ(items(2)[2].text, "Delete sample");
    EXPECT_TRUE(items(2)[0].enabled);
    // A sample whose group is not in the order: every group offered, none ticked.
    model.liveChip(4)->band = 9999;
    const auto unknownGroup = items(4);
    // With no own group to exclude, each entry is enabled, so the sample can be moved into a known
    // group again.
    for (const auto& g : submenu(unknownGroup, "Move to group").children) {
        EXPECT_TRUE(g.enabled);
        EXPECT_FALSE(g.ticked);
    }
}

TEST_F(ChipMenu, ResultsActOnTheTargets) {
    // uids 1..4 are group 0; 1, 3 Direct, 2, 4 Room A; 1, 2 Art1; 3, 4 Art2.
    model.liveChip(3)->mute = true;
    // The first target decides the new state for all targets. uid 1 is unmuted, so the result is
    // muted for both, and uid 3 is already there and adds no step.
    EXPECT_EQ(choose({1, 3}, ChipMenuId::kMute), ChipMenuAction::Refresh);  // 1 unmuted: mute all
    EXPECT_TRUE(model.liveChip(1)->mute);
    EXPECT_TRUE(model.liveChip(3)->mute);
    EXPECT_EQ(history.undoManager.getUndoDescription(), "Mute sample");
    EXPECT_TRUE(history.undoManager.undo());  // one step per changed sample: only uid 1's
    EXPECT_FALSE(model.liveChip(1)->mute);
    EXPECT_TRUE(model.liveChip(3)->mute);

    // Same two samples with uid 3 in front: it is muted, so this time the common state is unmuted
    // and uid 1 needs no change.
    EXPECT_EQ(choose({3, 1}, ChipMenuId::kMute), ChipMenuAction::Refresh);  // 3 muted: unmute all
    EXPECT_FALSE(model.liveChip(1)->mute);
    EXPECT_FALSE(model.liveChip(3)->mute);

    EXPECT_EQ(choose({2, 4}, ChipMenuId::kSolo), ChipMenuAction::Refresh);
    EXPECT_TRUE(model.liveChip(2)->solo && model.liveChip(4)->solo);
    EXPECT_EQ(history.undoManager.getUndoDescription(), "Solo sample");

    // Both samples start in group 0 and go to position 2. As with a drop on a column, the move
    // also locks them to their group.
    EXPECT_EQ(choose({1, 2}, ChipMenuId::kGroupBase + 2), ChipMenuAction::Refresh);
    EXPECT_EQ(groupOf(1), 2);
    EXPECT_EQ(groupOf(2), 2);
    EXPECT_TRUE(model.liveChip(1)->sortLocked);
    EXPECT_EQ(history.undoManager.getUndoDescription(), "Move samples");

    // uid 3 already has this articulation, so uid 1 is the one that changes; in the channel move
    // below the same holds for uid 2.
    EXPECT_EQ(choose({1, 3}, ChipMenuId::kArticulationBase + 1), ChipMenuAction::Refresh);
    EXPECT_EQ(model.liveChip(1)->articulation, 1u);
    EXPECT_EQ(history.undoManager.getUndoDescription(), "Reassign sample");
    EXPECT_EQ(choose({1, 2}, ChipMenuId::kChannelBase + 1), ChipMenuAction::Refresh);
    EXPECT_EQ(model.liveChip(1)->channel, 1u);
    EXPECT_EQ(model.liveChip(2)->channel, 1u);

    // Refresh is returned even when the target is already on the chosen channel, so the edit count
    // is what shows that nothing was changed.
    const std::uint64_t before = model.editCount;
    EXPECT_EQ(choose({1}, ChipMenuId::kChannelBase + 1), ChipMenuAction::Refresh);  // already there
    EXPECT_EQ(choose({1}, 0), ChipMenuAction::Nothing);                            // dismissed
    EXPECT_EQ(model.editCount, before);

    // For these two ids the function hands an action back to the caller and leaves the model as it
    // is. The question or the clip editor is the caller's part.
    EXPECT_EQ(choose({5, 6}, ChipMenuId::kDelete), ChipMenuAction::ConfirmDelete);
    EXPECT_EQ(choose({5}, ChipMenuId::kEdit), ChipMenuAction::OpenEditor);
    EXPECT_TRUE(model.isLive(5));  // asking is not deleting
    EXPECT_TRUE(test::checkInvariants(model).empty());
}

TEST_F(ChipMenu, PlacementToggleIsOneStep) {
    // Set directly on the model and not through a command, so it is no undo step and must survive
    // the undo below.
    model.liveChip(5)->sortLocked = true;
    // 1 is unlocked: "Keep in this dynamic group" locks 1 and 3; 5 already is.
    EXPECT_EQ(choose({1, 3, 5}, ChipMenuId::kSortLock), ChipMenuAction::Refresh);
    EXPECT_TRUE(model.liveChip(1)->sortLocked && model.liveChip(3)->sortLocked && model.liveChip(5)->sortLocked);
    EXPECT_EQ(history.undoManager.getUndoDescription(), "Set dynamic placement");
    // The steps of the targets are gathered in one group, unlike mute, which adds a step per
    // sample. The group has to be closed again afterwards, or later edits would join it.
    EXPECT_FALSE(history.grouping);
    // One undo frees uids 1 and 3 together and leaves nothing more to undo, which proves that the
    // command was a single step.
    EXPECT_TRUE(history.undoManager.undo());
    EXPECT_FALSE(model.liveChip(1)->sortLocked);
    EXPECT_FALSE(model.liveChip(3)->sortLocked);
    EXPECT_TRUE(model.liveChip(5)->sortLocked);
    EXPECT_FALSE(history.undoManager.canUndo());
    // "Include in Auto Sort" from a locked sample unlocks all.
    EXPECT_EQ(choose({5, 1}, ChipMenuId::kSortLock), ChipMenuAction::Refresh);
    EXPECT_FALSE(model.liveChip(5)->sortLocked);
}

TEST_F(ChipMenu, ADeletedFirstTargetMakesTogglesDoNothing) {
    // The toggles read their direction from the first target. With uid 1 gone there is no state to
    // flip, so uid 3 is left alone although it is still live.
    ASSERT_TRUE(logic::removeSamples(model, {1}));
    // Taken after the removal, so that the removal's own edit does not count.
    const std::uint64_t before = model.editCount;
    for (int id : {ChipMenuId::kMute, ChipMenuId::kSolo, ChipMenuId::kSortLock})
        EXPECT_EQ(choose({1, 3}, id), ChipMenuAction::Nothing) << id;
    EXPECT_EQ(model.editCount, before);
    EXPECT_FALSE(model.liveChip(3)->mute);
}

// Articulation ids and channel ids never meet, however many articulations
// a library has; an index past either list changes nothing.
TEST(ChipMenuIds, ArticulationsBeyondAHundredStayArticulations) {
    ZovEditModel model;
    test::openModel(model, test::spreadLibrary(4, 2, 128, 1));
    JuceZovHistorySink history;
    model.sink = &history;
    ASSERT_EQ(model.articulations.size(), 128u);
    // 128 articulations are more than the hundred ids that start at the group base, so a range
    // sized for a hundred entries would run into its neighbour.
    const auto menu = logic::chipMenuItems(model, 1, order(2), order(128), label);
    std::set<int> ids;
    // insert reports false for an id already in the set, so an id shared by two of the submenus
    // fails here and is printed.
    for (const MenuEntry* sub : {&submenu(menu, "Move to group"), &submenu(menu, "Articulation"),
                                 &submenu(menu, "Room channel")})
        for (const MenuEntry& e : sub->children) EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    // The lookup also finds entries inside submenus. Index 105 counts from zero, which makes it
    // the entry "Art106".
    const MenuEntry* item105 = logic::findMenuItem(menu, ChipMenuId::kArticulationBase + 105);
    ASSERT_NE(item105, nullptr);
    EXPECT_EQ(item105->text, "Art106");

    EXPECT_EQ(logic::applyChipMenuResult(model, history, {1}, ChipMenuId::kArticulationBase + 105),
              ChipMenuAction::Refresh);
    // Both fields are checked, because an id taken for the wrong range would change the channel
    // and leave the articulation as it was.
    EXPECT_EQ(model.liveChip(1)->articulation, 105u);
    EXPECT_EQ(model.liveChip(1)->channel, 0u);
    const std::uint64_t before = model.editCount;
    // The library has 2 channels and 1 group, so channel index 5 and group index 7 both lie past
    // the end of their lists.
    for (int id : {ChipMenuId::kChannelBase + 5, ChipMenuId::kGroupBase + 7})
        logic::applyChipMenuResult(model, history, {1}, id);
    EXPECT_EQ(model.editCount, before);
    EXPECT_EQ(model.liveChip(1)->channel, 0u);
    EXPECT_TRUE(test::checkInvariants(model).empty());
}

TEST(SampleDeletion, QuestionTexts) {
    ZovEditModel model;
    test::openModel(model, test::spreadLibrary(4, 1, 1, 1));
    model.liveChip(2)->name = "Snare top";
    // A single sample is called by its name if it has one. An unnamed sample and a uid that is not
    // live, such as 99, both get the general wording, and from two uids on the text gives their
    // number.
    const struct {
        std::vector<std::uint64_t> uids;
        const char* title;
        const char* message;
    } rows[] = {
        {{1}, "Delete sample", "Delete this sample from this zov? You can undo this."},
        {{2}, "Delete sample", "Delete \"Snare top\" from this zov? You can undo this."},
        {{99}, "Delete sample", "Delete this sample from this zov? You can undo this."},
        {{1, 2, 3}, "Delete samples", "Delete 3 samples from this zov? You can undo this."},
    };
    for (const auto& r : rows) {
        const auto q = logic::sampleDeleteQuestion(model, r.uids);
        EXPECT_EQ(q.title, r.title);
        EXPECT_EQ(q.message, r.message);
    }
}

TEST(SampleDeletion, AsksThenDeletesAsOneStep) {
    auto overlay = test::overlayOn(test::spreadLibrary(8, 1, 1, 2));
    auto& m = overlay->model();
    overlay->deleteSelectedSamples();  // nothing selected: no question
    // The question opens through the message loop, so the loop runs for a while before the test
    // concludes that there is none.
    test::pumpMessages(30);
    EXPECT_EQ(currentAlert(), nullptr);

    m.selection = {1, 3, 4};
    overlay->deleteSelectedSamples();
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Delete samples");
    // The alert's description is its title, a full stop and the message, joined into one text.
    EXPECT_EQ(alert->getDescription(), "Delete samples. Delete 3 samples from this zov? You can undo this.");
    answer(0);  // Cancel
    // Cancel leaves the samples and also the selection, so the same three can be asked about again
    // without selecting them anew.
    EXPECT_EQ(m.liveCount, 8u);

    overlay->deleteSelectedSamples();
    ASSERT_NE(waitForAlert(), nullptr);
    answer(1);  // Delete
    EXPECT_EQ(m.liveCount, 5u);
    // The deleted uids must leave the selection too, or later gestures would act on samples that
    // are gone.
    EXPECT_TRUE(m.selection.empty());
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Delete sample");
    // A single undo brings all three samples back, from 5 live ones to 8, so the deletion is one
    // step although its description is in the singular.
    EXPECT_TRUE(overlay->undoManager().undo());
    EXPECT_EQ(m.liveCount, 8u);
    EXPECT_TRUE(test::checkInvariants(m).empty());
}

TEST(SampleDeletion, SkipsSamplesGoneBeforeTheAnswer) {
    auto overlay = test::overlayOn(test::spreadLibrary(8, 1, 1, 2));
    auto& m = overlay->model();
    // Called with explicit targets, which the question keeps until it is answered; the selection
    // plays no part.
    overlay->confirmDelete({1, 2});
    ASSERT_NE(waitForAlert(), nullptr);
    ASSERT_TRUE(logic::removeSamples(m, {1, 2}));  // deleted by other means meanwhile
    // Both counts are read after the removal, so from here on just the answer could change them.
    const int steps = overlay->undoManager().getNumActionsInCurrentTransaction();
    const std::uint64_t before = m.editCount;
    answer(1);
    EXPECT_EQ(m.editCount, before);  // none left: no step
    EXPECT_EQ(overlay->undoManager().getNumActionsInCurrentTransaction(), steps);

    overlay->confirmDelete({3});
    ASSERT_NE(waitForAlert(), nullptr);
    // m refers to the model inside the overlay, so it must not be touched after this reset.
    overlay.reset();  // the editor closes while the question is open
    answer(1);        // the answer is ignored
}

TEST(SampleDeletion, ChosenMenuItemsReachTheOverlay) {
    auto overlay = test::overlayOn(test::spreadLibrary(8, 1, 1, 2));
    auto& m = overlay->model();
    // Enters where the answer of a shown menu would arrive, so no popup is needed. Mute takes
    // effect at once, while the delete below first has to ask.
    overlay->chipMenuChosen({1}, ChipMenuId::kMute);
    EXPECT_TRUE(m.liveChip(1)->mute);
    // Nothing is selected here, so the question is about the targets passed in.
    overlay->chipMenuChosen({1, 3}, ChipMenuId::kDelete);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Delete samples");
    // The uids travel from the menu through the question to the deletion, and both must be gone
    // after the confirmation.
    answer(1);
    EXPECT_FALSE(m.isLive(1));
    EXPECT_FALSE(m.isLive(3));
}

// The real gestures: a right click on an unselected chip selects it alone and
// shows its menu; a right click on a column shows the group menu.
TEST(MenuPopups, RightClicksShowTheMenus) {
    // A menu opens through the message loop, later on a loaded machine; it
    // is modal while it shows.
    const auto menuShown = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
    // With two groups the first column holds the odd uids, which puts uid 1 there beside the
    // selected 3 and 5.
    auto overlay = test::overlayOn(test::spreadLibrary(8, 1, 1, 2));
    auto& m = overlay->model();
    m.selection = {3, 5};
    // The selection was written straight into the model, so the columns have to be told to show it
    // before a chip is looked up.
    overlay->refreshVisible();
    BandColumn& column = *overlay->columns[0];
    ZovChip* chip = nullptr;
    // The uid alone is not enough: a chip that is not visible is passed over, as no click could
    // reach it.
    for (ZovChip* c : column.chips)
        if (c->isVisible() && c->uid == 1) chip = c;
    ASSERT_NE(chip, nullptr);
    chip->mouseDown(test::mouseAt(*chip, {5.0f, 5.0f}, juce::ModifierKeys::rightButtonModifier));
    // uid 1 was not part of the selection, so the right click replaces 3 and 5 with it before the
    // menu opens. A menu for the old selection would act on the wrong samples.
    EXPECT_EQ(std::set<std::uint64_t>(m.selection.begin(), m.selection.end()), std::set<std::uint64_t>{1});
    EXPECT_TRUE(test::pumpUntil(menuShown));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // The result of a dismissed menu arrives through the message loop, so the loop runs before the
    // test checks that nothing was done.
    test::pumpMessages(20);
    EXPECT_FALSE(overlay->undoManager().canUndo());  // dismissed: nothing done

    column.mouseDown(test::mouseAt(column, {20.0f, 200.0f}, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(test::pumpUntil(menuShown));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    test::pumpMessages(20);
    // Dismissing the group menu must leave the groups as they were, still two.
    EXPECT_EQ(m.bands.size(), 2u);

    // A menu still open when the editor closes: its answer is ignored.
    overlay->showChipMenu(2, {10, 10});
    // From here the overlay's model and columns are gone, so m, column and chip must not be used
    // any more.
    overlay.reset();
    // True means a menu was still open after the editor had closed; the messages pumped next
    // deliver its late answer.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    test::pumpMessages(20);
}

TEST(ChannelLabel, RoomNamesReadRoomChannel) {
    // A leading "Room" in any case becomes "Room channel" and the rest of the name is kept behind
    // it. Just the first four letters count, with no check for a word end, so "Roomy" becomes
    // "Room channely". "Ro" is shorter than the prefix and stays as it is.
    const struct {
        const char* name;
        const char* label;
    } rows[] = {{"Room A", "Room channel A"}, {"ROOM", "Room channel"}, {"Roomy", "Room channely"},
                {"Direct", "Direct"},         {"Overheads", "Overheads"}, {"Ro", "Ro"}};
    for (const auto& r : rows) EXPECT_EQ(ZovEditOverlay::channelLabel(r.name), juce::String(r.label)) << r.name;
}

}  // namespace
}  // namespace tw6::ui::zovedit
