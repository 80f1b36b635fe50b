/*
 * Checks the editing commands that change a library's structure: reordering, adding, deleting and
 * pruning its channels, articulations and dynamic groups, plus channel levels and the save mark. A
 * test opens a generated library in a Fixture, edits it through a model method or a hand-built
 * command, then reads the model and the recorded step back. Undo and redo go through the Fixture's
 * sink, so a command must have run through the model before the sink can reverse it. Many tests
 * take a describeModel text before the edit and compare it after undo, which catches changes in
 * state the test does not name. Others call perform or undo on a command directly, to see its
 * return value without recording a step.
 */
#include "editing/StructureEdits.h"

#include <gtest/gtest.h>

#include "editing/DynamicsArithmetic.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using test::describeModel;

// Joins a model to the sink that records its commands. The sink is declared after the model and so
// is destroyed first; the destructor therefore clears the model's pointer, which would otherwise
// dangle while the model is torn down.
struct Fixture {
    ZovEditModel model;
    test::UndoSink sink;
    // The numbers are samples, channels, articulations and groups. Tests that use the default rely
    // on two channels at indexes 0 and 1, so index 2 is the first one out of range.
    explicit Fixture(fmt::Zov6Model lib = test::spreadLibrary(12, 2, 2, 3)) {
        test::openModel(model, lib);
        model.sink = &sink;
    }
    ~Fixture() { model.sink = nullptr; }
};

// Returns the ids in list order, not in display order. Reordering rewrites these ids and leaves
// the definitions where they are, so the result shows which order key each index holds.
std::vector<std::uint64_t> ids(const std::vector<ZovEditModel::NamedDef>& defs) {
    std::vector<std::uint64_t> out;
    for (const auto& d : defs) out.push_back(d.id);
    return out;
}

TEST(StructureEdits, ReorderDefinitions) {
    fmt::Zov6Model lib = test::spreadLibrary(6, 3, 1, 1);
    Fixture f(lib);
    ASSERT_EQ(ids(f.model.channels), (std::vector<std::uint64_t>{1, 2, 3}));
    // Moves the definition at index 2 in front of the one at index 0. The display order becomes
    // indexes 2, 0, 1, and keys 1, 2, 3 are dealt out in that order: index 2 gets 1, index 0 gets
    // 2 and index 1 gets 3, which reads as {2, 3, 1} by index. Samples refer to definitions by
    // index, so they need no change.
    f.model.reorderDef(true, 2, 0, false);
    EXPECT_EQ(ids(f.model.channels), (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(f.model.displayOrder(true), (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_TRUE(f.model.defsEdited);
    EXPECT_STREQ(f.sink.lastDone()->name(), "Reorder room channels");
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(ids(f.model.channels), (std::vector<std::uint64_t>{1, 2, 3}));
    // After the last definition; then refusals.
    f.model.reorderDef(true, 0, 2, true);
    // Index 0 now comes last, so the display order is 1, 2, 0 and the keys by index are {3, 1, 2}.
    EXPECT_EQ(ids(f.model.channels), (std::vector<std::uint64_t>{3, 1, 2}));
    const std::size_t done = f.sink.done();
    // Refused in turn: a move onto itself, a source past the three channels, and a target past
    // them. None may add an undo step.
    f.model.reorderDef(true, 1, 1, false);
    f.model.reorderDef(true, 3, 0, false);
    f.model.reorderDef(true, 0, 3, false);
    f.model.reorderDef(true, 1, 2, false);  // already just before it: same order
    EXPECT_EQ(f.sink.done(), done);
    // Two keys cannot order three channels, so perform must refuse the command. It relies on
    // isChannel defaulting to true.
    ReorderDefsCmd wrongCount;
    wrongCount.newKeys = {1, 2};
    EXPECT_FALSE(wrongCount.perform(f.model));
    EXPECT_MODEL_SOUND(f.model);
}

// Builds by hand the command that deletes one definition, so tests can run it without the model's
// own deleteDef. The index must be within the list, as it is used unchecked. The filter is saved
// as it stands before the delete, so this must be called on the unedited model.
DeleteDefCmd deleteDef(const ZovEditModel& m, bool isChannel, std::uint32_t index) {
    DeleteDefCmd cmd;
    cmd.isChannel = isChannel;
    cmd.index = index;
    cmd.def = m.defs(isChannel)[index];
    cmd.savedFilter = m.filter;
    // Entries hold positions in chips, not uids. Samples on the deleted index are removed and
    // those above it shift down by one; for index 1, a sample on 1 goes and one on 2 ends on 1.
    // Samples below need no entry, and those that are not live are skipped.
    for (std::size_t c = 0; c < m.chips.size(); ++c) {
        const ZChip& chip = m.chips[c];
        if (!m.isLive(chip.uid)) continue;
        const std::uint32_t at = isChannel ? chip.channel : chip.articulation;
        if (at == index) cmd.entries.push_back({static_cast<std::uint32_t>(c), DeleteDefCmd::kRemoved});
        else if (at > index) cmd.entries.push_back({static_cast<std::uint32_t>(c), DeleteDefCmd::kShifted});
    }
    return cmd;
}

// The filter holds an index, with -1 for all. Deleting the shown definition falls back to -1,
// deleting one below lowers the index (2 becomes 1), and deleting one above leaves it alone. Undo
// must bring back the exact earlier value.
TEST(StructureEdits, DeletingADefinitionAdjustsTheFilter) {
    struct Case {
        const char* what;
        std::int32_t filterBefore;
        std::uint32_t deleted;
        std::int32_t filterAfter;
    };
    const Case cases[] = {
        {"the shown articulation", 1, 1, -1},
        {"one below the shown", 2, 0, 1},
        {"one above the shown", 0, 1, 0},
        {"all shown", -1, 2, -1},
    };
    for (const Case& c : cases) {
        Fixture f(test::spreadLibrary(9, 1, 3, 1));
        f.model.filter = {-1, c.filterBefore};
        ASSERT_TRUE(f.model.runCmd(std::make_unique<DeleteDefCmd>(deleteDef(f.model, false, c.deleted))));
        EXPECT_EQ(f.model.filter.articulation, c.filterAfter) << c.what;
        EXPECT_EQ(f.model.articulations.size(), 2u);
        EXPECT_MODEL_SOUND(f.model);
        ASSERT_TRUE(f.sink.undo(f.model));
        EXPECT_EQ(f.model.filter.articulation, c.filterBefore) << c.what;
        EXPECT_MODEL_SOUND(f.model);
    }
}

TEST(StructureEdits, DeletingAChannelRemovesItsSamplesAndShiftsTheRest) {
    Fixture f(test::spreadLibrary(9, 3, 1, 1));
    const std::string before = describeModel(f.model);
    ASSERT_TRUE(f.model.runCmd(std::make_unique<DeleteDefCmd>(deleteDef(f.model, true, 1))));
    EXPECT_STREQ(f.sink.lastDone()->name(), "Delete room channel");
    EXPECT_EQ(f.model.liveCount, 6u);
    // Nine samples are dealt over three channels in turn, so channel 1 holds uids 2, 5 and 8.
    // Channel 2 holds 3, 6 and 9, which move down to index 1.
    for (std::uint64_t uid : {2u, 5u, 8u}) EXPECT_FALSE(f.model.isLive(uid));
    for (std::uint64_t uid : {3u, 6u, 9u}) EXPECT_EQ(f.model.liveChip(uid)->channel, 1u);
    // The group's own index must follow the shift too: filtering on channel 1 now counts the three
    // samples that used to be on channel 2.
    EXPECT_EQ(f.model.bands[0].index.visibleCount({1, -1}), 3u);
    EXPECT_MODEL_SOUND(f.model);
    const std::string after = describeModel(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_SAME_STATE(f.model, before);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_SAME_STATE(f.model, after);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(StructureEdits, PruneDeletesEmptyGroupsFromTheEnd) {
    fmt::Zov6Model lib = test::spreadLibrary(4, 1, 1, 1);
    lib.mtad.bands = {test::bandRecord(1, "Low"), test::bandRecord(2, "Mid"), test::bandRecord(3, "High")};
    // Puts every sample in the middle group, leaving an empty one on each side, so the prune has
    // to delete at both ends of the list.
    for (auto& row : lib.samples) row.band_id = 2;
    Fixture f(lib);
    const std::string before = describeModel(f.model);
    const auto groupIds = f.model.bandIds;
    ASSERT_TRUE(f.model.hasEmptyGroups());
    f.model.pruneEmptyGroups();
    ASSERT_EQ(f.sink.done(), 1u);
    const auto* prune = dynamic_cast<const PruneEmptyGroupsCmd*>(f.sink.lastDone());
    ASSERT_NE(prune, nullptr);
    ASSERT_EQ(prune->children.size(), 2u);
    // The last group goes first, which leaves the positions of the groups before it unchanged. The
    // children's order is part of what is checked here.
    EXPECT_EQ(static_cast<const DeleteBandCmd&>(*prune->children[0]).id, groupIds[2]);
    EXPECT_EQ(static_cast<const DeleteBandCmd&>(*prune->children[1]).id, groupIds[0]);
    EXPECT_EQ(f.model.bandIds, std::vector<std::uint32_t>{groupIds[1]});
    // Boundaries lie between neighbouring groups, so a single remaining group has none.
    EXPECT_TRUE(f.model.bounds.empty());
    EXPECT_FALSE(f.model.hasEmptyGroups());
    EXPECT_MODEL_SOUND(f.model);
    const std::string pruned = describeModel(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_SAME_STATE(f.model, before);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_SAME_STATE(f.model, pruned);
    // Nothing left to prune: nothing runs.
    f.model.pruneEmptyGroups();
    EXPECT_EQ(f.sink.done(), 1u);
    // A prune with no children refuses to perform, so it cannot become an undo step that does
    // nothing.
    PruneEmptyGroupsCmd empty;
    EXPECT_FALSE(empty.perform(f.model));
}

TEST(StructureEdits, PruneRemovesAGroupAChannelAndAnArticulationInOneStep) {
    fmt::Zov6Model lib = test::spreadLibrary(4, 1, 1, 2);
    lib.mtad.layers.push_back(test::layerDef(2, "Room A", 1));
    // Inserting at the front pushes Art1 to index 1, so the samples and the filter both point at
    // 1. Removing the unused EDGE must bring both back to 0.
    lib.mtad.articulations.insert(lib.mtad.articulations.begin(), test::articulationDef(9, "EDGE"));
    Fixture f(lib);
    f.model.filter = {0, 1};
    ASSERT_EQ(f.model.liveChip(1)->articulation, 1u);
    f.model.moveChips({2, 4}, 0);  // group 1 empties
    // Taken after the move, because the single undo below must reverse the whole prune but not the
    // move that emptied the group.
    const std::string before = describeModel(f.model);
    f.model.pruneEmptyGroups();
    EXPECT_STREQ(f.sink.lastDone()->name(), "Remove empty groups");
    EXPECT_EQ(f.model.bands.size(), 1u);
    EXPECT_EQ(f.model.channels.size(), 1u);
    ASSERT_EQ(f.model.articulations.size(), 1u);
    EXPECT_EQ(f.model.articulations[0].name, "Art1");
    EXPECT_EQ(f.model.liveChip(1)->articulation, 0u);
    EXPECT_EQ(f.model.filter.articulation, 0);
    EXPECT_MODEL_SOUND(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_SAME_STATE(f.model, before);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(StructureEdits, MarkSaved) {
    Fixture f;
    const auto sortGeneration = f.model.sortGeneration;
    f.model.markSaved();
    // With nothing newly added there is no sample to mark, so the sort generation must stay put.
    EXPECT_EQ(f.model.sortGeneration, sortGeneration);
    auto add = std::make_unique<AddSampleCmd>();
    add->image.uid = f.model.nextUid;
    add->image.band = f.model.bandIds[0];
    add->image.positionKey = f.model.takePositionKey();
    // The uid is copied out first because add is moved from on the next line.
    const std::uint64_t uid = add->image.uid;
    ASSERT_TRUE(f.model.runCmd(std::move(add)));
    EXPECT_FALSE(f.model.liveChip(uid)->authored);
    EXPECT_TRUE(f.model.hasUnsavedChanges());
    const auto before = f.model.sortGeneration;
    f.model.markSaved();
    EXPECT_TRUE(f.model.liveChip(uid)->authored);
    // Marking the new sample as authored raises the generation once, where the earlier call left
    // it alone.
    EXPECT_EQ(f.model.sortGeneration, before + 1);
    EXPECT_FALSE(f.model.hasUnsavedChanges());
    // The save mark survives an undo and redo of the add.
    ASSERT_TRUE(f.sink.undo(f.model));
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_TRUE(f.model.liveChip(uid)->authored);
}

// Undo of an add removes the last definition only if its id matches the command's.
TEST(StructureEdits, AddedChannelIsRemovedOnlyWhileLast) {
    Fixture f;
    auto add = std::make_unique<AddDefCmd>();
    add->isChannel = true;
    add->defName = "Room B";
    add->id = 10;
    add->editorKind = 2;
    ASSERT_TRUE(f.model.runCmd(std::move(add)));
    ASSERT_EQ(f.model.channels.size(), 3u);
    EXPECT_TRUE(f.model.channels[2].shown);
    EXPECT_EQ(f.model.channels[2].editorKind, std::optional<std::uint64_t>(2));
    EXPECT_EQ(f.model.channelKinds(false)[2], 2);
    // A fresh command with the same id stands in for the recorded one, so undo can be called
    // twice. The first call finds id 10 last and removes it, taking three channels to two; the
    // second finds another id there.
    AddDefCmd again;
    again.id = 10;
    ASSERT_TRUE(again.undo(f.model));
    EXPECT_EQ(f.model.channels.size(), 2u);
    EXPECT_TRUE(again.undo(f.model)) << "not the last any more: left alone, still true";
    EXPECT_EQ(f.model.channels.size(), 2u);
}

TEST(StructureEdits, GroupCommandsRefuseUnknownIds) {
    Fixture f;
    const std::string before = describeModel(f.model);
    DeleteBandCmd del;
    del.id = 999;
    // A move between two existing groups, so that a command which applied its moves before
    // checking its own id would alter the model and fail the comparison below.
    del.moves.entries.push_back({1, f.model.bandIds[0], 1, f.model.bandIds[1], 800, false, true, true});
    // Refused before anything moves: nothing would be recorded to undo it.
    EXPECT_FALSE(del.perform(f.model));
    EXPECT_SAME_STATE(f.model, before);
    AddBandCmd add;
    add.id = 999;
    EXPECT_FALSE(add.undo(f.model));
    RenameBandCmd rename;
    rename.id = 999;
    EXPECT_FALSE(rename.perform(f.model));
    ShowLayerCmd show;
    // Two channels exist, so index 2 is one past the end, here and for the level command.
    show.index = 2;
    EXPECT_FALSE(show.perform(f.model));
    SetChannelLevelCmd level;
    level.index = 2;
    EXPECT_FALSE(level.perform(f.model));
}

TEST(StructureEdits, ChannelLevelUndoRestoresAnAbsentLevel) {
    Fixture f;
    auto cmd = std::make_unique<SetChannelLevelCmd>();
    cmd->index = 1;
    cmd->oldLevel = 1.0;
    cmd->newLevel = 0.5;
    ASSERT_TRUE(f.model.runCmd(std::move(cmd)));
    EXPECT_EQ(f.model.channels[1].editedLevel, std::optional<double>(0.5));
    ASSERT_TRUE(f.sink.undo(f.model));
    // The channel had no edited level at first. Undo must empty the optional again rather than
    // write the command's oldLevel of 1.0 into it.
    EXPECT_FALSE(f.model.channels[1].editedLevel);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_EQ(f.model.channels[1].editedLevel, std::optional<double>(0.5));
}

// The commands are never performed; name and bytes depend only on their own fields. A size is the
// object plus what it holds outside itself: one byte per name character, 4 per bound and 8 per
// impulse, definition entry or order key. A prune adds the bytes of its children.
TEST(StructureEdits, LabelsAndSizes) {
    AddBandCmd addBand;
    addBand.bandName = "Loud";
    addBand.oldBounds = {1};
    addBand.newBounds = {1, 2};
    addBand.oldImpulses = {0, 1};
    addBand.newImpulses = {0, 1, 2};
    DeleteBandCmd delBand;
    delBand.bandName = "ab";
    delBand.moves.entries.resize(3);
    delBand.oldBounds = {1};
    delBand.oldImpulses = {0, 1};
    delBand.newImpulses = {0};
    RenameBandCmd rename;
    rename.oldName = "a";
    rename.newName = "bcd";
    SetBoundsCmd bounds;
    bounds.oldBounds = {5};
    bounds.newBounds = {6};
    bounds.oldImpulses = {0, 1};
    bounds.newImpulses = {0, 1};
    AddDefCmd addLayer;
    addLayer.defName = "Room A";
    AddDefCmd addArt;
    addArt.isChannel = false;
    DeleteDefCmd delLayer;
    delLayer.def.name = "xy";
    delLayer.entries.resize(5);
    DeleteDefCmd delArt;
    delArt.isChannel = false;
    ReorderDefsCmd reorderLayers;
    reorderLayers.oldKeys = {1, 2};
    reorderLayers.newKeys = {2, 1};
    ReorderDefsCmd reorderArts;
    reorderArts.isChannel = false;
    ShowLayerCmd show;
    SetChannelLevelCmd level;
    SetDrumTypeCmd drum;
    PruneEmptyGroupsCmd prune;
    prune.children.push_back(std::make_unique<SetDrumTypeCmd>());
    // Holds references, so the commands above must outlive the table.
    struct Row {
        const ZovCmd& cmd;
        const char* label;
        std::size_t bytes;
    };
    const Row rows[] = {
        {addBand, "Add dynamic", sizeof(AddBandCmd) + 4 + 4 * 3 + 8 * 5},
        {delBand, "Delete dynamic", sizeof(DeleteBandCmd) + 2 + 3 * sizeof(MoveSamplesCmd::Rec) + 4 * 1 + 8 * 3},
        {rename, "Rename dynamic", sizeof(RenameBandCmd) + 4},
        {bounds, "Move dynamics boundary", sizeof(SetBoundsCmd) + 4 * 2 + 8 * 4},
        {addLayer, "Add layer", sizeof(AddDefCmd) + 6},
        {addArt, "Add articulation", sizeof(AddDefCmd)},
        {delLayer, "Delete room channel", sizeof(DeleteDefCmd) + 2 + 8 * 5},
        {delArt, "Delete articulation", sizeof(DeleteDefCmd)},
        {reorderLayers, "Reorder room channels", sizeof(ReorderDefsCmd) + 8 * 4},
        {reorderArts, "Reorder articulations", sizeof(ReorderDefsCmd)},
        {show, "Add room channel", sizeof(ShowLayerCmd)},
        {level, "Set room channel default level", sizeof(SetChannelLevelCmd)},
        {drum, "Set drum type", sizeof(SetDrumTypeCmd)},
        {prune, "Remove empty groups", sizeof(PruneEmptyGroupsCmd) + sizeof(SetDrumTypeCmd)},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(r.cmd.name(), r.label);
        EXPECT_EQ(r.cmd.bytes(), r.bytes) << r.label;
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic

namespace tw6::ui::zovedit::logic {
namespace {

// Lists uids in the order of chips, so comparing two results with == also checks that the samples
// kept their relative order.
std::vector<std::uint64_t> liveUidsOn(const ZovEditModel& m, bool isChannel, std::uint32_t index) {
    std::vector<std::uint64_t> out;
    for (const ZChip& chip : m.chips)
        if (m.isLive(chip.uid) && (isChannel ? chip.channel : chip.articulation) == index) out.push_back(chip.uid);
    return out;
}

// Runs the model's own deleteDef on channels and articulations, at the start, middle and end of
// the list, where the tests above build the command by hand.
TEST(StructureEdits, DeleteDefTakesItsSamplesAndShiftsTheRest) {
    struct Case {
        const char* what;
        bool isChannel;
        std::uint32_t index;
        std::int32_t filterBefore, filterAfter;
    };
    const Case cases[] = {
        {"middle channel", true, 1, 2, 1},
        {"first channel, filtered on it", true, 0, 0, -1},
        {"last articulation", false, 2, 0, 0},
        {"first articulation", false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(test::spreadLibrary(18, 3, 3, 2));
        (c.isChannel ? f.model.filter.channel : f.model.filter.articulation) = c.filterBefore;
        const std::string before = describeModel(f.model);
        const auto gone = liveUidsOn(f.model, c.isChannel, c.index);
        // Read before the delete, while these samples still sit one index higher. For the last
        // articulation, index 3 has no samples, so the list is empty and must still be empty at
        // index 2 afterwards.
        const auto moved = liveUidsOn(f.model, c.isChannel, c.index + 1);
        // A copy, since the definition it comes from is about to be deleted.
        const std::string name = f.model.defs(c.isChannel)[c.index].name;
        ASSERT_FALSE(gone.empty());

        ASSERT_TRUE(f.model.deleteDef(c.isChannel, c.index));
        EXPECT_MODEL_SOUND(f.model);
        EXPECT_EQ(f.sink.done(), 1u);
        EXPECT_STREQ(f.sink.lastDone()->name(), c.isChannel ? "Delete room channel" : "Delete articulation");
        EXPECT_EQ(f.model.defs(c.isChannel).size(), 2u);
        for (const auto& def : f.model.defs(c.isChannel)) EXPECT_NE(def.name, name);
        for (std::uint64_t uid : gone) EXPECT_EQ(f.model.chipByUid(uid), nullptr);
        // Samples on the next definition keep it: their index went down with the list.
        EXPECT_EQ(liveUidsOn(f.model, c.isChannel, c.index), moved);
        EXPECT_EQ(c.isChannel ? f.model.filter.channel : f.model.filter.articulation, c.filterAfter);

        ASSERT_TRUE(f.sink.undo(f.model));
        EXPECT_EQ(describeModel(f.model), before);
        ASSERT_TRUE(f.sink.redo(f.model));
        EXPECT_EQ(liveUidsOn(f.model, c.isChannel, c.index), moved);
        EXPECT_MODEL_SOUND(f.model);
    }
}

TEST(StructureEdits, DeleteDefRefusesTheLastDefinitionAndIndexesPastTheList) {
    Fixture f(test::spreadLibrary(4, 1, 2, 1));
    const std::string before = describeModel(f.model);
    EXPECT_FALSE(f.model.deleteDef(true, 0));   // the only channel
    EXPECT_FALSE(f.model.deleteDef(false, 2));  // past the articulations
    // The largest 32-bit value, where adding one would wrap to 0, so a range check written as
    // index + 1 would let it through.
    EXPECT_FALSE(f.model.deleteDef(false, 0xFFFFFFFFu));
    EXPECT_EQ(f.sink.done(), 0u);
    EXPECT_EQ(describeModel(f.model), before);
    // Deleting one of two articulations leaves one, which is then kept.
    ASSERT_TRUE(f.model.deleteDef(false, 0));
    EXPECT_FALSE(f.model.deleteDef(false, 0));
    EXPECT_EQ(f.sink.done(), 1u);
}

TEST(StructureEdits, ChipByUidFindsLiveSamplesOnly) {
    Fixture f(test::spreadLibrary(6, 2, 1, 1));
    // A const view of the same model, so it sees the later edits. Each check looks the sample up
    // again instead of keeping a pointer across a delete or undo.
    const ZovEditModel& m = f.model;
    ASSERT_NE(m.chipByUid(3), nullptr);
    EXPECT_EQ(m.chipByUid(3)->uid, 3u);
    EXPECT_EQ(m.chipByUid(3), m.liveChip(3));
    // Neither uid 0 nor one beyond the six samples finds anything; the result is null.
    EXPECT_EQ(m.chipByUid(0), nullptr);
    EXPECT_EQ(m.chipByUid(99), nullptr);
    ASSERT_TRUE(f.model.deleteDef(true, 1));  // samples 2, 4 and 6
    EXPECT_EQ(m.chipByUid(4), nullptr);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_NE(m.chipByUid(4), nullptr);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
