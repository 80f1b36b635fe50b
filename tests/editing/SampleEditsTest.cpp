/*
 * Runs sample edits on a small model and checks what they change, what undo and redo bring back,
 * and when an edit refuses. An edit reaches the model as a command given to runCmd or through a
 * model method such as moveChips; what ran is counted by the fixture's sink, whose undo and redo
 * the tests then call. Text snapshots from describeModel are held against a later state, so the
 * point where a snapshot is taken matters. Some tests call perform and undo directly on a command
 * of their own, which leaves the sink out.
 */
#include "editing/SampleEdits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using test::describeModel;

// A model of 12 samples over 2 channels, 2 articulations and 3 groups, with
// every edit going to an undo sink.
struct Fixture {
    ZovEditModel model;
    test::UndoSink sink;
    Fixture() {
        test::openModel(model, test::spreadLibrary(12, 2, 2, 3));
        model.sink = &sink;
    }
    // The sink is declared after the model and so is destroyed first. Clearing the pointer here
    // means the model never outlives a sink it still points to.
    ~Fixture() { model.sink = nullptr; }
};

// Builds a mono sample of 1000 frames that plays whole, without adding it. Each call uses up one
// uid and one position key of the model, even if the image is never run. The group is an index
// into bandIds and is not checked, so it must be below the group count; the chip stores the id
// found there.
ZChip imageOf(ZovEditModel& m, std::uint32_t group) {
    ZChip c;
    c.uid = m.nextUid++;
    c.name = "new";
    c.band = m.bandIds[group];
    c.positionKey = m.takePositionKey();
    c.rate = 48000;
    c.bits = 32;
    c.channels = 1;
    c.frames = 1000;
    c.playbackEnd = 1000;
    return c;
}

TEST(SampleEdits, AddUndoRedoReusesOneEntry) {
    Fixture f;
    auto cmd = std::make_unique<AddSampleCmd>();
    cmd->image = imageOf(f.model, 1);
    cmd->payloadBytes = 500;
    // Read before the command is moved away; cmd is null after runCmd.
    const std::uint64_t uid = cmd->image.uid;
    ASSERT_TRUE(f.model.runCmd(std::move(cmd)));
    // Counted after the add. Redo must end at this same count, which shows that it revives the
    // entry undo left behind and does not append a second one.
    const std::size_t entries = f.model.chips.size();
    // The new entry is the last one, so its sourceRow is its own index in chips.
    EXPECT_EQ(f.model.liveChip(uid)->sourceRow, entries - 1);
    EXPECT_EQ(f.model.attention.count(uid), 1u);  // not measured yet
    // A measurement stored while the sample is live comes back with redo.
    f.model.liveChip(uid)->measurement = test::measured(-20.0);
    // The uid leaves the attention set by hand to go with the measurement just stored. It must
    // still be absent after redo, so redo may not treat a measured sample as unmeasured.
    f.model.attention.erase(uid);
    f.model.selection.insert(uid);
    f.model.anchorUid = uid;
    // Undo has to let go of the selection and the anchor too, since both name this uid. An anchor
    // of 0 means there is none.
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_FALSE(f.model.isLive(uid));
    EXPECT_EQ(f.model.anchorUid, 0u);
    EXPECT_EQ(f.model.selection.count(uid), 0u);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_EQ(f.model.chips.size(), entries);
    ASSERT_TRUE(f.model.isLive(uid));
    EXPECT_EQ(f.model.liveChip(uid)->measurement.level, -20.0);
    EXPECT_EQ(f.model.attention.count(uid), 0u);
    EXPECT_MODEL_SOUND(f.model);
    // Undo of a sample that is gone already refuses.
    AddSampleCmd stale;
    // No sample in the model has uid 999, and this command never ran, so there is nothing for it
    // to take back.
    stale.image.uid = 999;
    EXPECT_FALSE(stale.undo(f.model));
}

TEST(SampleEdits, RemoveClearsTheAnchorAndUndoDoesNotReselect) {
    Fixture f;
    f.model.selection = {3, 4};
    f.model.anchorUid = 3;
    // Only what names sample 3 is dropped: the anchor goes to 0 and 4 stays selected.
    ASSERT_TRUE(f.model.runCmd(RemoveSamplesCmd::forSamples(f.model, {3})));
    EXPECT_FALSE(f.model.isLive(3));
    EXPECT_EQ(f.model.anchorUid, 0u);
    EXPECT_EQ(f.model.selection, (std::unordered_set<std::uint64_t>{4}));
    // The fixture's uids start at 1 in chip order, so sample 3 is at index 2, both before and
    // after its removal.
    EXPECT_EQ(f.model.chips[2].uid, 3u) << "the tombstone keeps its place";
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_TRUE(f.model.isLive(3));
    // Sample 3 is live again but not selected: undo restores the sample, not the selection it was
    // part of.
    EXPECT_EQ(f.model.selection, (std::unordered_set<std::uint64_t>{4}));
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, RemoveNamingOneUidTwiceUndoesExactly) {
    // A creator that names a sample twice: perform removes it once, and undo
    // must bring it back once.
    Fixture f;
    const std::string before = describeModel(f.model);
    auto cmd = std::make_unique<RemoveSamplesCmd>();
    const ZChip* chip = f.model.liveChip(5);
    // Sample 5 stands first and last with 6 between, so a check of neighbouring entries alone
    // would not find the repeat.
    cmd->entries = {{5, chip->band, chip->positionKey}, {6, f.model.liveChip(6)->band, f.model.liveChip(6)->positionKey},
                    {5, chip->band, chip->positionKey}};
    ASSERT_TRUE(f.model.runCmd(std::move(cmd)));
    // Three entries name two samples: 12 - 2 = 10. Counting the repeat would give 9 here, and
    // bringing it back twice would give 13 after undo.
    EXPECT_EQ(f.model.liveCount, 10u);
    EXPECT_MODEL_SOUND(f.model);
    const std::string removed = describeModel(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(f.model.liveCount, 12u);
    EXPECT_MODEL_SOUND(f.model);
    EXPECT_SAME_STATE(f.model, before);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_SAME_STATE(f.model, removed);
    EXPECT_MODEL_SOUND(f.model);

    // The maker leaves out repeats and samples that are not live.
    auto made = RemoveSamplesCmd::forSamples(f.model, {7, 7, 5, 8, 7});
    // Of the five uids, 5 is gone since the redo above and 7 counts once. That leaves 7 and 8, in
    // the order they were first named.
    ASSERT_EQ(made->entries.size(), 2u);
    EXPECT_EQ(made->entries[0].uid, 7u);
    EXPECT_EQ(made->entries[1].uid, 8u);
}

TEST(SampleEdits, RemoveUndoLeavesSamplesItDidNotRemove) {
    // A sample already gone when the command ran is not brought back by its
    // undo: that belongs to the command that removed it.
    Fixture f;
    ASSERT_TRUE(f.model.runCmd(RemoveSamplesCmd::forSamples(f.model, {2})));
    // Taken with sample 2 already gone; this is the state the second undo must return to.
    const std::string afterFirst = describeModel(f.model);
    auto cmd = std::make_unique<RemoveSamplesCmd>();
    // Sample 2 is no longer live, so its group and key are read from its tombstone at chips[1].
    // Sample 9 is live and is the only one this command really removes.
    cmd->entries = {{2, f.model.chips[1].band, f.model.chips[1].positionKey}, {9, f.model.liveChip(9)->band, f.model.liveChip(9)->positionKey}};
    ASSERT_TRUE(f.model.runCmd(std::move(cmd)));
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_SAME_STATE(f.model, afterFirst);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, HandMovesGoLastAndLock) {
    Fixture f;
    // Gives the two samples different locks before the move. The move locks both, and undo must
    // then return each to its own earlier value, not to one common value.
    f.model.liveChip(2)->sortLocked = true;
    const std::string before = describeModel(f.model);
    const std::uint64_t key = f.model.nextPositionKey;
    // 1 and 2 are in group 0, 12 in group 2, 5 in group 1 (already there).
    f.model.moveChips({12, 1, 5, 2, 999}, 1);
    // Five uids make one undo step.
    ASSERT_EQ(f.sink.done(), 1u);
    const std::uint32_t target = f.model.bandIds[1];
    std::uint64_t expectKey = key;
    // Keys are handed out in the order the uids were given, not by uid: 12 gets key, 1 gets key +
    // 1 and 2 gets key + 2. Sample 5 is already in the group and 999 is not live, so neither uses
    // up a key.
    for (std::uint64_t uid : {12u, 1u, 2u}) {
        const ZChip* c = f.model.liveChip(uid);
        EXPECT_EQ(c->band, target);
        EXPECT_EQ(c->positionKey, expectKey++);
        EXPECT_TRUE(c->sortLocked);
    }
    std::vector<std::uint32_t> rows;
    // The limit of 100 is more than the 12 samples of the model, so the slice holds the whole
    // group and its last three rows are the moved samples.
    f.model.bands[1].index.slice({}, 0, 100, rows);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(f.model.chips[rows[rows.size() - 3]].uid, 12u);
    EXPECT_EQ(f.model.chips[rows.back()].uid, 2u);
    EXPECT_MODEL_SOUND(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_SAME_STATE(f.model, before);
    EXPECT_FALSE(f.model.liveChip(1)->sortLocked);
    EXPECT_TRUE(f.model.liveChip(2)->sortLocked);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, EntryPointsThatRunNothing) {
    Fixture f;
    // The calls up to the next check must not take a key, so each of them has to stop before it
    // asks for one.
    const std::uint64_t key = f.model.nextPositionKey;
    // With 3 groups the valid indexes are 0 to 2, so 3 is the first one past the end.
    f.model.moveChips({1, 2}, 3);   // a group index equal to the group count
    f.model.moveChips({1, 2}, -1);
    f.model.moveChips({1, 2}, 0);   // already there
    f.model.moveChips({404}, 1);    // not live
    // Either argument alone is enough to stop the call: 'x' is no field of a live sample, and 404
    // is no sample for the valid field 'l'.
    f.model.setField(1, 'x', 1);
    f.model.setField(404, 'l', 1);
    EXPECT_EQ(f.model.nextPositionKey, key);
    // Here the key is taken before the value is found to be unchanged. No command runs, yet the
    // counter has moved on by one.
    f.model.setField(1, 'l', f.model.liveChip(1)->channel);  // the current value
    EXPECT_EQ(f.model.nextPositionKey, key + 1) << "the key taken stays used";
    f.model.setChipMute(1, false);
    f.model.setChipSolo(1, false);
    f.model.setChipMute(404, true);
    // The sample already plays from 0 to 4800, so there is no change to record and the result is
    // false, as it is for a sample that is not live.
    EXPECT_FALSE(f.model.setSamplePlaybackRange(1, 0, 4800));
    EXPECT_FALSE(f.model.setSamplePlaybackRange(404, 1, 2));
    EXPECT_EQ(f.sink.done(), 0u);
}

TEST(SampleEdits, ReplaceSampleAudioChecksTheRange) {
    struct Case {
        const char* what;
        std::uint64_t frames, start, end;
        bool accepted;
        std::uint64_t storedEnd;
    };
    // An end of 0 is first replaced by the frame count, then the range must satisfy start < end <=
    // frames. So 2000 frames with 0 and 0 stores an end of 2000, while a start of 2000 with end 0
    // becomes 2000 to 2000 and is refused. With no frames the same step gives 0 to 0, which is
    // empty too.
    const Case cases[] = {
        {"end 0 means the whole sample", 2000, 0, 0, true, 2000},
        {"inner range", 2000, 10, 1500, true, 1500},
        {"start at the frame count", 2000, 2000, 0, false, 0},
        {"end past the frames", 2000, 0, 2001, false, 0},
        {"start at the end", 2000, 5, 5, false, 0},
        {"no frames", 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        // A new model for each case, so done() counts this case alone and an accepted replacement
        // is the first one, audioVersion 1.
        Fixture f;
        const bool ok = f.model.replaceSampleAudio(3, 44100, 32, 2, c.frames, 0.5, 1, c.start, c.end, std::nullopt,
                                                   test::measured(-6));
        EXPECT_EQ(ok, c.accepted) << c.what;
        EXPECT_EQ(f.sink.done(), c.accepted ? 1u : 0u) << c.what;
        if (ok) {
            const ZChip* s = f.model.liveChip(3);
            EXPECT_EQ(s->playbackEnd, c.storedEnd) << c.what;
            EXPECT_EQ(s->audioVersion, 1u);
            EXPECT_EQ(s->channels, 2u);
            // The call gave no hash, so the sample must not go on carrying one that belongs to its
            // old audio.
            EXPECT_FALSE(s->contentHash);
            // The new audio came with a measurement, so nothing is left to ask attention for.
            EXPECT_EQ(f.model.attention.count(3), 0u);
            EXPECT_STREQ(f.sink.lastDone()->name(), "Edit sample audio");
        }
        EXPECT_MODEL_SOUND(f.model);
    }
    Fixture f;
    EXPECT_FALSE(f.model.replaceSampleAudio(404, 44100, 32, 1, 10, 0, 0, 0, 0, std::nullopt, {}));
}

TEST(SampleEdits, PlaybackRangeChangeClearsTheMeasurementAndStaysEdited) {
    Fixture f;
    // Gives the sample a measurement and takes it out of the attention set, so that the range
    // change has something to clear and something to add.
    f.model.liveChip(4)->measurement = test::measured(-10);
    f.model.attention.erase(4);
    const std::string before = describeModel(f.model);
    ASSERT_TRUE(f.model.setSamplePlaybackRange(4, 100, 4000));
    const ZChip* s = f.model.liveChip(4);
    EXPECT_TRUE(s->rangeEdited);
    EXPECT_EQ(s->playbackStart, 100u);
    // Only the range moves; the recording keeps its 4800 frames.
    EXPECT_EQ(s->frames, 4800u);
    EXPECT_FALSE(s->measurement.ok) << "a level of the old range does not describe the new one";
    EXPECT_EQ(f.model.attention.count(4), 1u);
    ASSERT_TRUE(f.sink.undo(f.model));
    // Undo returns the range and the measurement but leaves this flag set, so code that reads the
    // flag must not take it as proof that the range still differs.
    EXPECT_TRUE(f.model.liveChip(4)->rangeEdited);
    EXPECT_SAME_STATE(f.model, before);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, MeasurementTravelsWithItsAudio) {
    Fixture f;
    // Replaces the audio without a measurement, so each level seen below was stored later by hand.
    // Version 1 gets -3; undo returns to version 0, which has none, and that gets -9; redo must
    // show -3 and the next undo -9. Undo and redo therefore have to save the level they find as
    // they swap, not reuse one kept from the first run.
    ASSERT_TRUE(f.model.replaceSampleAudio(6, 44100, 32, 1, 1000, 0.2, 1, 0, 0, std::nullopt, {}));
    // The analysis stores a level for the new audio outside the history.
    f.model.liveChip(6)->measurement = test::measured(-3);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(f.model.liveChip(6)->audioVersion, 0u);
    EXPECT_FALSE(f.model.liveChip(6)->measurement.ok);
    // ...and a level for the old audio while it is back.
    f.model.liveChip(6)->measurement = test::measured(-9);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_EQ(f.model.liveChip(6)->measurement.level, -3);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(f.model.liveChip(6)->measurement.level, -9);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, CommandsOnSamplesThatAreGoneRefuse) {
    Fixture f;
    ASSERT_TRUE(f.model.runCmd(RemoveSamplesCmd::forSamples(f.model, {1})));
    AssignFieldCmd assign;
    assign.uid = 1;
    SetFlagCmd flag;
    flag.uid = 1;
    SetSortLockCmd lock;
    lock.uid = 1;
    ReplaceAudioCmd audio;
    audio.uid = 1;
    // Called directly, not through runCmd, so that the refusal of the command itself is seen. Undo
    // has to refuse as well, since the sample is missing for both directions.
    for (ZovCmd* cmd : std::initializer_list<ZovCmd*>{&assign, &flag, &lock, &audio}) {
        EXPECT_FALSE(cmd->perform(f.model)) << cmd->name();
        EXPECT_FALSE(cmd->undo(f.model)) << cmd->name();
    }
    AssignFieldCmd wrongField;
    // Sample 2 is live, so only the unknown field can make this fail.
    wrongField.uid = 2;
    wrongField.field = 'x';
    EXPECT_FALSE(wrongField.perform(f.model));
    // Moves skip what is gone and still succeed.
    MoveSamplesCmd move;
    // The one entry names the removed sample 1, from group 0 with key 1 to group 1 with key 500. A
    // move may name many samples, so a missing one is passed over and does not fail the rest.
    move.entries.push_back({1, f.model.bandIds[0], 1, f.model.bandIds[1], 500, false, true, true});
    EXPECT_TRUE(move.perform(f.model));
    EXPECT_TRUE(move.undo(f.model));
    EXPECT_MODEL_SOUND(f.model);
}

TEST(SampleEdits, LabelsAndSizes) {
    AddSampleCmd add;
    add.image.name = "abcd";
    add.payloadBytes = 1000;
    RemoveSamplesCmd remove;
    remove.entries.resize(3);
    MoveSamplesCmd move;
    move.entries.resize(2);
    AssignFieldCmd assign;
    SetFlagCmd mute;
    SetFlagCmd solo;
    // SetFlagCmd stands for mute unless told otherwise, which the untouched command above relies
    // on for its label.
    solo.isMute = false;
    SetSortLockCmd lock;
    lock.newValue = true;
    SetSortLockCmd unlock;
    ReplaceAudioCmd audio;
    struct Row {
        // A reference to the base type: the commands above must outlive the table, and name() and
        // bytes() are reached as the undo history would reach them.
        const ZovCmd& cmd;
        const char* label;
        std::size_t bytes;
    };
    // A command's size is its own size plus what it holds outside itself: 4 name bytes and 1000
    // payload bytes for the add, one Rec per entry for the remove and the move. The others count
    // as their plain object size here.
    const Row rows[] = {
        {add, "Add sample", sizeof(AddSampleCmd) + 4 + 1000},
        {remove, "Delete sample", sizeof(RemoveSamplesCmd) + 3 * sizeof(RemoveSamplesCmd::Rec)},
        {move, "Move samples", sizeof(MoveSamplesCmd) + 2 * sizeof(MoveSamplesCmd::Rec)},
        {assign, "Reassign sample", sizeof(AssignFieldCmd)},
        {mute, "Mute sample", sizeof(SetFlagCmd)},
        {solo, "Solo sample", sizeof(SetFlagCmd)},
        {lock, "Preserve dynamic assignment", sizeof(SetSortLockCmd)},
        {unlock, "Allow automatic sorting", sizeof(SetSortLockCmd)},
        {audio, "Edit sample audio", sizeof(ReplaceAudioCmd)},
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

TEST(SampleEdits, RenameSampleAndBack) {
    Fixture f;
    const std::string before = describeModel(f.model);
    const std::string oldName = f.model.liveChip(5)->name;
    auto cmd = std::make_unique<RenameSampleCmd>();
    cmd->uid = 5;
    cmd->oldName = oldName;
    cmd->newName = "Snare Top 5";
    EXPECT_STREQ(cmd->name(), "Rename sample");
    // The new name has 11 characters; both names count, plus a fixed 64.
    EXPECT_EQ(cmd->bytes(), oldName.size() + 11 + 64);
    const std::uint64_t edits = f.model.editCount;
    ASSERT_TRUE(f.model.runCmd(std::move(cmd)));
    EXPECT_EQ(f.model.liveChip(5)->name, "Snare Top 5");
    EXPECT_EQ(f.model.editCount, edits + 2);  // runCmd and the rename each count
    EXPECT_NE(std::find(f.model.changedUids.begin(), f.model.changedUids.end(), 5u), f.model.changedUids.end());
    EXPECT_MODEL_SOUND(f.model);
    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(describeModel(f.model), before);
    ASSERT_TRUE(f.sink.redo(f.model));
    EXPECT_EQ(f.model.liveChip(5)->name, "Snare Top 5");

    // A removed sample is not renamed.
    f.model.runCmd(RemoveSamplesCmd::forSamples(f.model, {5}));
    RenameSampleCmd gone;
    gone.uid = 5;
    gone.newName = "x";
    EXPECT_FALSE(gone.perform(f.model));
    EXPECT_FALSE(gone.undo(f.model));
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
