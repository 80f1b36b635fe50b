// The chip and column events: selection rules, drop targets, the drag ghost,
// moves on a drop, group renames and the boundary commit, first as pure
// rules, then through the callbacks the overlay wires into its columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "editor/EditorFixtures.h"
#include "editing/DynamicsArithmetic.h"
#include "support/EditModelInvariants.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/columns/ChipEvents.h"

namespace tw6::ui::zovedit {
namespace {

using logic::ZovEditModel;
using Uids = std::set<std::uint64_t>;

// Copying into a set drops the order of the selection, so the tests below compare which uids are
// selected and not the order they were added in.
Uids selectionOf(const ZovEditModel& m) { return {m.selection.begin(), m.selection.end()}; }

// 12 samples in 2 groups: group 0 holds uids 1, 3, 5, 7, 9, 11 (ranks 0..5),
// group 1 holds 2, 4, ..., 12.
class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        // One channel and one articulation mean the filter set below hides none of the 12 samples,
        // so a shift range in a group is bounded by rank alone.
        test::openModel(model, test::spreadLibrary(12, 1, 1, 2));
        model.filter.channel = 0;
        model.filter.articulation = 0;
    }
    ZovEditModel model;
};

TEST_F(Selection, ClickRules) {
    // One click with the state before and after it. An anchor of 0 stands for no anchor, toggle is
    // the ctrl key and extend is the shift key.
    struct Row {
        const char* what;
        Uids before;
        std::uint64_t anchor;
        std::uint64_t click;
        bool toggle, extend;
        Uids after;
        std::uint64_t anchorAfter;
    };
    // A shift range runs over ranks within the anchor's group. From anchor 3 (rank 1) to a click
    // on 9 (rank 4) it takes ranks 1 to 4, which are uids 3, 5, 7 and 9. The anchor stays where it
    // was, so a further shift click would measure from the same start, while a plain or ctrl click
    // on a live sample moves it to that sample.
    const Row rows[] = {
        {"plain click replaces", {1, 3}, 1, 5, false, false, {5}, 5},
        {"plain click on a selected sample keeps only it", {1, 3}, 1, 3, false, false, {3}, 3},
        {"ctrl adds and moves the anchor", {1}, 1, 7, true, false, {1, 7}, 7},
        {"ctrl on the only selected empties it", {5}, 5, 5, true, false, {}, 5},
        {"ctrl wins over shift", {1}, 1, 7, true, true, {1, 7}, 7},
        {"shift selects the ranks between, anchor kept", {}, 3, 9, false, true, {3, 5, 7, 9}, 3},
        {"shift backwards", {9}, 9, 3, false, true, {3, 5, 7, 9}, 9},
        {"shift replaces what was selected", {2, 4, 11}, 5, 7, false, true, {5, 7}, 5},
        {"shift on the anchor itself", {}, 5, 5, false, true, {5}, 5},
        {"shift with the anchor in another group: plain", {2}, 2, 9, false, true, {9}, 9},
        {"shift without an anchor: plain", {3}, 0, 9, false, true, {9}, 9},
        {"shift with a deleted anchor: plain", {}, 999, 9, false, true, {9}, 9},
        {"a click on no live sample changes nothing", {3}, 3, 999, false, false, {3}, 3},
    };
    for (const Row& r : rows) {
        // Selection and anchor are both written afresh for each row, because clickSample changes
        // them in the model and a row must not inherit the result of the one before.
        model.selection = {r.before.begin(), r.before.end()};
        model.anchorUid = r.anchor;
        logic::clickSample(model, r.click, r.toggle, r.extend);
        EXPECT_EQ(selectionOf(model), r.after) << r.what;
        EXPECT_EQ(model.anchorUid, r.anchorAfter) << r.what;
    }
}

// All ten samples share one group here, so uids 2, 4 and 6 on the other channel lie between 1 and
// 7. A range that ignored the filter would select seven samples instead of four. The fixture's own
// model has a single channel and could not show this.
TEST_F(Selection, ShiftSelectsOnlySamplesVisibleUnderTheFilter) {
    ZovEditModel two;
    // 2 channels: uids 1, 3, 5, ... on Direct, 2, 4, ... on Room A; 1 group.
    test::openModel(two, test::spreadLibrary(10, 2, 1, 1));
    two.filter.channel = 0;
    two.filter.articulation = 0;
    two.anchorUid = 1;
    logic::clickSample(two, 7, false, true);
    EXPECT_EQ(selectionOf(two), (Uids{1, 3, 5, 7}));
}

TEST_F(Selection, ClearingAndGestureTargets) {
    // The return value tells whether there was a selection to clear: false on the empty model
    // here, true further down once uid 3 is selected.
    EXPECT_FALSE(logic::clearSelection(model));
    // The three uids span both groups, 3 and 5 in group 0 and 8 in group 1, so a gesture on a
    // selected sample takes the whole selection across groups.
    model.selection = {3, 5, 8};
    model.anchorUid = 3;
    EXPECT_EQ(logic::gestureTargets(model, 3).size(), 3u);     // selected among three: all
    EXPECT_EQ(logic::gestureTargets(model, 7), std::vector<std::uint64_t>{7});  // not selected: alone
    model.selection = {3};
    EXPECT_EQ(logic::gestureTargets(model, 3), std::vector<std::uint64_t>{3});  // one selected: alone
    EXPECT_TRUE(logic::clearSelection(model));
    EXPECT_TRUE(model.selection.empty());
    // The anchor goes back to 0 together with the selection, so the next shift click acts as a
    // plain one, as in the row without an anchor above.
    EXPECT_EQ(model.anchorUid, 0u);
}

TEST(ChipDrag, DropTargetAtBothEnds) {
    // Each pair is a left edge and a width. A column owns its left edge but not its right one: 319
    // is still in column 0 and 320 is already in column 1. The last column ends at 960 + 310 =
    // 1270, and an x there or beyond still targets it, just as a negative x targets the first.
    const std::vector<std::pair<int, int>> cols = {{0, 320}, {320, 320}, {640, 320}, {960, 310}};
    const struct {
        int x, target;
    } rows[] = {{-500, 0}, {-1, 0}, {0, 0}, {319, 0}, {320, 1}, {959, 2}, {960, 3}, {1269, 3}, {1270, 3}, {5000, 3}};
    for (const auto& r : rows) EXPECT_EQ(logic::dropTargetAt(cols, r.x), r.target) << r.x;
    // Without columns there is nothing to clamp to, so the result is -1, the same value the model
    // uses for no drop target.
    EXPECT_EQ(logic::dropTargetAt({}, 10), -1);
    // Overlapping extents (one-pixel columns of a crowded canvas): the last wins.
    EXPECT_EQ(logic::dropTargetAt({{0, 5}, {4, 1}, {5, 5}}, 4), 1);
}

TEST(ChipDrag, GhostLookAndWidth) {
    ZovEditModel m;
    // Samples are dealt to the 18 groups in turn, so uid 17 sits in the group at position 16 and
    // uid 18 in the one at 17. Masked with 15 these give colours 0 and 1 again.
    test::openModel(m, test::spreadLibrary(40, 1, 1, 18));  // groups past 16 wrap the colours
    m.liveChip(1)->name = "Kick L";
    EXPECT_EQ(logic::ghostLook(m, 1), (logic::GhostLook{"Kick L", 0, 1}));
    // A sample without a name is shown as "Sample"; its colour index 1 is the position of its
    // group.
    EXPECT_EQ(logic::ghostLook(m, 2), (logic::GhostLook{"Sample", 1, 1}));
    EXPECT_EQ(logic::ghostLook(m, 17).colourIndex, 0);  // group 16 & 15
    EXPECT_EQ(logic::ghostLook(m, 18).colourIndex, 1);
    m.selection = {2, 3, 4};
    EXPECT_EQ(logic::ghostLook(m, 3).count, 3);
    EXPECT_EQ(logic::ghostLook(m, 5).count, 1);  // not selected: one
    m.liveChip(5)->band = 9999;                  // a group the order does not hold
    // The masked index stays within 0 to 15 even for a band id that has no position; -1 & 15 is
    // 15.
    EXPECT_EQ(logic::ghostLook(m, 5).colourIndex, 15);
    // The ghost is 6 px narrower than its column, held between 120 and 220: 127 gives 121, 226
    // gives 220, and a column of 0 px still gives a readable 120.
    const struct {
        int column, width;
    } widths[] = {{0, 120}, {126, 120}, {127, 121}, {226, 220}, {600, 220}};
    for (const auto& w : widths) EXPECT_EQ(logic::ghostWidth(w.column), w.width) << w.column;
    // The suffix counts the samples dragged along with the named one, so three dragged samples
    // read "+2" and a single one gets no suffix.
    EXPECT_EQ(juce::String("Kick L  +2"), SampleDragGhost::text("Kick L", 3));
    EXPECT_EQ(juce::String("Kick L"), SampleDragGhost::text("Kick L", 1));
}

// An overlay over 12 samples in 4 groups, 1200 x 760.
class ColumnEvents : public ::testing::Test {
protected:
    void SetUp() override {
        overlay = test::overlayOn(test::spreadLibrary(12, 1, 1, 4));
        // The tests index the columns directly. A fatal failure in SetUp makes gtest skip the test
        // body, so no test reaches for a column that is not there.
        ASSERT_EQ(overlay->columns.size(), 4);
    }
    ZovEditModel& m() { return overlay->model(); }
    // The index picks the column whose callbacks are used, not a sample; the sample is named by
    // the uid passed to the callback.
    BandColumn::Callbacks& cb(int column = 0) { return overlay->columns[column]->callbacks; }
    // A screen point over column `c`, `dx` px right of its left edge.
    juce::Point<int> over(int c, int dx = 5) {
        BandColumn& col = *overlay->columns[c];
        // The drag callback takes a screen position, as the pointer may be over another column
        // than the one the drag began in.
        return col.localPointToGlobal(juce::Point<int>(dx, 40));
    }
    std::unique_ptr<ZovEditOverlay> overlay;
};

TEST_F(ColumnEvents, ClicksSelectAndTheBackgroundClears) {
    const juce::ModifierKeys none;
    cb().onChipClick(1, none);
    EXPECT_EQ(selectionOf(m()), (Uids{1}));
    // With four groups, group 0 holds uids 1, 5 and 9, so the shift click from anchor 1 takes all
    // three. The ctrl click after it adds uid 2 from the next group without dropping them.
    cb().onChipClick(9, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(selectionOf(m()), (Uids{1, 5, 9}));
    cb().onChipClick(2, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(selectionOf(m()), (Uids{1, 2, 5, 9}));
    EXPECT_EQ(overlay->detailStrip.selectionText, "4 selected");
    cb().onBackgroundClick();
    EXPECT_TRUE(m().selection.empty());
    EXPECT_EQ(m().anchorUid, 0u);
    EXPECT_EQ(overlay->undoManager().getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE(overlay->undoManager().canUndo());  // selection is never an undo step
}

TEST_F(ColumnEvents, DraggingShowsTheGhostAndTheTargetWash) {
    m().liveChip(1)->name = "Ghost one";
    // The selected samples come from two groups, uid 1 from group 0 and uids 6 and 10 from group
    // 1, so the drop has to bring them together.
    m().selection = {1, 6, 10};
    cb().onChipDrag(1, over(2));
    EXPECT_EQ(overlay->dragUid, 1u);
    EXPECT_EQ(m().dropTargetGroup, 2);
    EXPECT_TRUE(overlay->columns[2]->dropTarget);
    EXPECT_FALSE(overlay->columns[0]->dropTarget);
    auto& ghost = overlay->dragGhost;
    EXPECT_TRUE(ghost.isVisible());
    EXPECT_EQ(ghost.getParentComponent(), &overlay->columnsArea);
    EXPECT_EQ(ghost.label, "Ghost one");
    EXPECT_EQ(ghost.count, 3);
    EXPECT_EQ(ghost.colour, juce::Colour(0xFF006C60));
    EXPECT_EQ(ghost.getWidth(), logic::ghostWidth(overlay->columns[0]->getWidth()));
    EXPECT_EQ(ghost.getHeight(), 22);
    // The ghost is centred on the pointer. The null source tells JUCE that the point is in screen
    // coordinates, and the result is local to columnsArea, the ghost's parent.
    EXPECT_EQ(ghost.getBounds().getCentre(), overlay->columnsArea.getLocalPoint(nullptr, over(2)));
    // Both flags start true so that the false values expected below can come only from the call.
    // The ghost lies right under the pointer and would otherwise catch the mouse itself.
    bool self = true, children = true;
    ghost.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_TRUE(ghost.isAlwaysOnTop());

    cb().onChipDrag(1, over(3));  // moves, and the wash follows
    EXPECT_EQ(m().dropTargetGroup, 3);
    EXPECT_TRUE(overlay->columns[3]->dropTarget);
    EXPECT_FALSE(overlay->columns[2]->dropTarget);

    // The drop must undo everything the drag set up: target, drag uid, wash and ghost, which is
    // also taken out of its parent.
    cb().onChipDrop(1, true);
    EXPECT_EQ(m().dropTargetGroup, -1);
    EXPECT_EQ(overlay->dragUid, 0u);
    EXPECT_FALSE(ghost.isVisible());
    EXPECT_EQ(ghost.getParentComponent(), nullptr);
    // The dragged uid 1 belongs to the selection, so all three samples move. Moving by hand also
    // locks each one to its new group, the state the chip menu offers to lift with "Include in
    // Auto Sort".
    for (std::uint64_t uid : {1u, 6u, 10u}) {
        EXPECT_EQ(m().bandPosition(m().liveChip(uid)->band), 3) << uid;
        EXPECT_TRUE(m().liveChip(uid)->sortLocked) << uid;
    }
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move samples");
    EXPECT_FALSE(overlay->columns[3]->dropTarget);
    EXPECT_TRUE(test::checkInvariants(m()).empty());
}

TEST_F(ColumnEvents, DropsThatMoveNothing) {
    // Position of the sample's group in the group order, which is also the column number, rather
    // than the band id stored in the sample.
    const auto groupOf = [&](std::uint64_t uid) { return m().bandPosition(m().liveChip(uid)->band); };
    // Far left targets group 0, which already holds uid 1.
    cb().onChipDrag(1, overlay->canvas.localPointToGlobal(juce::Point<int>(-300, 20)));
    EXPECT_EQ(m().dropTargetGroup, 0);
    cb().onChipDrop(1, true);
    // Far right targets the last group, which already holds uid 4.
    cb(3).onChipDrag(4, overlay->canvas.localPointToGlobal(juce::Point<int>(99999, 20)));
    EXPECT_EQ(m().dropTargetGroup, 3);
    cb(3).onChipDrop(4, true);
    // A cancelled drop.
    cb().onChipDrag(1, over(2));
    cb().onChipDrop(1, false);
    EXPECT_EQ(groupOf(1), 0);
    EXPECT_EQ(groupOf(4), 3);
    // Checked after all three attempts, so neither the two drops on the own group nor the
    // cancelled one left an undo step behind.
    EXPECT_FALSE(overlay->undoManager().canUndo());
    EXPECT_EQ(overlay->dragGhost.getParentComponent(), nullptr);
    // A single unselected sample while others are selected moves alone.
    m().selection = {2, 3};
    cb().onChipDrag(5, over(1));
    EXPECT_EQ(overlay->dragGhost.count, 1);
    cb().onChipDrop(5, true);
    // uid 5 moves from group 0 to group 1. The selected uids 2 and 3 are still in groups 1 and 2,
    // where the library put them.
    EXPECT_EQ(groupOf(5), 1);
    EXPECT_EQ(groupOf(2), 1);
    EXPECT_EQ(groupOf(3), 2);
}

TEST_F(ColumnEvents, RenamesNormaliseTheTypedName) {
    struct Row {
        const char* typed;
        const char* stored;  // the name afterwards
        bool step;           // an undo step was added
    };
    // The rows run in order on the same group, so each stored name is the starting point of the
    // next row. Blanks are trimmed at both ends and an ASCII first letter is made upper case: "
    // soft" with a tab behind it becomes "Soft", and typing "Soft" again is then no change.
    const Row rows[] = {
        {"  soft\t", "Soft", true},
        {" \t\t ", "Soft", false},                  // blanks only: ignored
        {"Soft", "Soft", false},                    // unchanged: ignored
        {"\xc3\xa9lan", "\xc3\xa9lan", true},       // a non-ASCII first letter stays as typed
        {"loud and clear", "Loud and clear", true},
    };
    for (const Row& r : rows) {
        const std::uint64_t before = m().editCount;
        cb(1).onRenameBand(1, r.typed);
        EXPECT_EQ(m().bands[1].name, r.stored) << r.typed;
        EXPECT_EQ(m().editCount != before, r.step) << r.typed;
    }
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Rename dynamic");
    const std::uint64_t before = m().editCount;
    cb(1).onRenameBand(7, "Outside");  // no group: nothing but the refresh
    EXPECT_EQ(m().editCount, before);
    // The rename of group 7 recorded nothing, so this undo takes back "Loud and clear" and returns
    // to the name of the row before it.
    EXPECT_TRUE(overlay->undoManager().undo());
    EXPECT_EQ(m().bands[1].name, "\xc3\xa9lan");
}

// A typed name the file has no room for is refused the way the editor
// refuses an edit, with a warning that names the limit; the group keeps its
// name and no step is added. A name at the limit is taken.
TEST_F(ColumnEvents, ANameTheFileHasNoRoomForIsRefusedAndTheOldOneKept) {
    const std::string before = m().bands[1].name;
    const std::uint64_t edits = m().editCount;
    // 70000 bytes is more than the whole 65536 byte metadata area, so the name is too long
    // whatever else the metadata holds.
    cb(1).onRenameBand(1, std::string(70000, 'G'));
    juce::AlertWindow* alert = test::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cannot rename the group");
    // The text needs a named string: the match results point into it and are read again further
    // down for the limit.
    const std::string text = alert->getDescription().toStdString();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex("Cannot rename the group\\. The group name is too long: this zov has "
                                            "room for at most ([0-9]+) bytes of it, as a zov's metadata must fit "
                                            "in its first 65536 bytes\\.")))
        << text.substr(0, 300);
    test::answer(1);
    EXPECT_EQ(m().bands[1].name, before);
    EXPECT_EQ(m().editCount, edits);
    EXPECT_FALSE(overlay->undoManager().canUndo());

    // The limit is taken from the warning itself, which proves that the number shown is a length
    // the editor accepts. The letter is already upper case, so the stored name equals the typed
    // one.
    const std::string atLimit(std::stoul(match[1]), 'G');
    cb(1).onRenameBand(1, atLimit);
    // A warning opens through the message loop, so the loop has to run before its absence means
    // anything.
    test::pumpMessages();
    EXPECT_EQ(test::currentAlert(), nullptr);
    EXPECT_EQ(m().bands[1].name, atLimit);
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Rename dynamic");
}

TEST_F(ColumnEvents, MuteIsOneStepPerChange) {
    // The callback carries the wanted state, not a toggle, which is why sending true a second time
    // is no change.
    cb().onChipMute(1, true);
    EXPECT_TRUE(m().liveChip(1)->mute);
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Mute sample");
    const std::uint64_t before = m().editCount;
    cb().onChipMute(1, true);  // unchanged: no second step
    EXPECT_EQ(m().editCount, before);
}

TEST(ColumnAudition, PlaysTheSampleThroughThePreview) {
    // Declared before the overlay that gets its address, so it is destroyed after it.
    test::RecordingPreview preview;
    auto overlay = test::overlayOn(test::spreadLibrary(4, 1, 1, 2), 1200, 760, &preview);
    overlay->columns[0]->callbacks.onChipAudition(1);
    ASSERT_EQ(preview.plays.size(), 1u);
    EXPECT_EQ(preview.plays[0].first, "/nonexistent/converted.zov");
    EXPECT_FALSE(overlay->undoManager().canUndo());
}

TEST_F(ColumnEvents, BoundaryDragCommitsOnce) {
    // Four columns have three boundaries between them, and handle 1 sits between columns 1 and 2.
    ASSERT_EQ(overlay->boundaryEditors.size(), 3);
    const std::vector<int> before = m().bounds;
    BoundaryEditor& handle = *overlay->boundaryEditors[1];
    // Press and release without a move: nothing recorded, drag state cleared.
    handle.onDragStart(1);
    EXPECT_EQ(m().draggedDivider, 1);
    handle.onDragEnd(1);
    EXPECT_EQ(m().draggedDivider, -1);
    EXPECT_FALSE(overlay->undoManager().canUndo());

    handle.onDragStart(1);
    // The drag works on dragBounds and leaves bounds alone until the release, so a whole drag
    // becomes a single step whatever positions it passed through.
    m().dragBounds[1] = before[1] + 5;  // what the drag leaves in the working copy
    handle.onDragEnd(1);
    EXPECT_EQ(m().draggedDivider, -1);
    EXPECT_EQ(m().bounds[1], before[1] + 5);
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move dynamics boundary");
    EXPECT_TRUE(overlay->undoManager().undo());
    EXPECT_EQ(m().bounds, before);
}

TEST(BoundaryCommit, InexactImpulsesStoreTheirOwnBounds) {
    ZovEditModel m;
    test::UndoSink sink;
    test::openModel(m, test::spreadLibrary(5, 1, 1, 5));
    m.sink = &sink;
    const std::vector<int> before = m.bounds;
    // Without a dragged divider the commit is refused, so the working copy is not read.
    EXPECT_FALSE(logic::commitBoundaryDrag(m));  // no drag in progress
    m.draggedDivider = 1;
    m.dragBounds = {14, 18, 97, 126};
    ASSERT_TRUE(logic::commitBoundaryDrag(m));
    // The bounds stored are those the solved impulses really produce. Impulses are not able to
    // give exactly 18 here and land on 21, while 14, 97 and 126 come out as asked.
    EXPECT_EQ(m.bounds, (std::vector<int>{14, 21, 97, 126}));
    // The impulses are solved from the bounds as dragged, 18 included, not from the adjusted ones
    // stored beside them.
    EXPECT_EQ(m.impulses, logic::solveImpulses({14, 18, 97, 126}).impulses);
    EXPECT_EQ(m.draggedDivider, -1);
    ASSERT_TRUE(sink.undo(m));
    EXPECT_EQ(m.bounds, before);
}

}  // namespace
}  // namespace tw6::ui::zovedit
