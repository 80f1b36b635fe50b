// Every kind of edit, run through an undo sink: after each perform, undo and
// redo the model keeps its invariants, undo gives back exactly the state
// before and redo exactly the state after, alone and as one long sequence.
#include "editing/ZovCmd.h"

#include <gtest/gtest.h>

#include <functional>

#include "editing/DynamicsArithmetic.h"
#include "editing/SampleEdits.h"
#include "editing/StructureEdits.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using test::describeModel;

// Three channels (Room B hidden and empty), three articulations (RIM
// unused), three groups, 18 samples; some measured, some locked, a
// selection with an anchor and an articulation filter.
fmt::Zov6Model scenarioLibrary(std::size_t samples = 18) {
    // The counts that matter to the scenarios are fixed here: 18 rows by default, 90 for the long
    // sequence. Channel and articulation definitions are appended after the spread, so each new
    // one takes index 2.
    fmt::Zov6Model lib = test::spreadLibrary(samples, 2, 2, 3);
    lib.mtad.layers.push_back(test::layerDef(3, "Room B", 2));
    lib.mtad.articulations.push_back(test::articulationDef(3, "RIM"));
    lib.mtad.drum_type = "snare";
    for (std::size_t i = 0; i < lib.samples.size(); ++i) {
        auto& row = lib.samples[i];
        // With 18 rows, rows 0, 3, 6, 9, 12 and 15 are measured, at -30 + i, so row 15 gets -15.
        // Rows 0, 5, 10 and 15 are locked, which leaves rows 0 and 15 both measured and locked,
        // and others with only one of the two or neither.
        if (i % 3 == 0) {
            auto m = test::measured(-30.0 + double(i));
            m.onsetFrame = 10;
            lib::hitsort::writeMeasurement(row, m);
        }
        if (i % 5 == 0) lib::hitsort::writeSortLock(row, true);
    }
    return lib;
}

void prepare(ZovEditModel& m) {
    // The anchor is one of the selected samples, and the filter names articulation 1, the one that
    // a later scenario deletes. Removing either has to be undone along with the edit itself.
    m.selection = {2, 3, 7};
    m.anchorUid = 3;
    m.filter = {-1, 1};
}

// Up to `n` live samples of the group at `pos`, in row order.
std::vector<std::uint64_t> liveIn(const ZovEditModel& m, std::size_t pos, std::uint32_t n) {
    std::vector<std::uint64_t> out;
    // A position past the last group gives an empty list, as does an empty group, so callers need
    // not check first.
    if (pos >= m.bands.size()) return out;
    std::vector<std::uint32_t> rows;
    // The index yields row numbers into chips, at most n of them; the uids are looked up from
    // those rows because rows are not what the commands take.
    m.bands[pos].index.slice({}, 0, n, rows);
    for (std::uint32_t r : rows) out.push_back(m.chips[r].uid);
    return out;
}

std::uint64_t firstLive(const ZovEditModel& m) {
    for (const ZChip& c : m.chips) {
        if (m.isLive(c.uid)) return c.uid;
    }
    // 0 stands for no live sample; hasSampleAndDefinitions relies on that to end a pass before a
    // scenario dereferences a missing chip.
    return 0;
}

// What the editor does to add, delete and move groups.
std::unique_ptr<ZovCmd> addBand(ZovEditModel& m, std::size_t at) {
    auto cmd = std::make_unique<AddBandCmd>();
    // Clamping keeps both neighbour lookups below in range, given one impulse for each group: at
    // equal to the group count means after the last one.
    at = std::min(at, m.bands.size());
    cmd->index = static_cast<std::int32_t>(at);
    // The id is taken from the model while the command is being built, so building it already
    // advances the counter, before anything is run.
    cmd->id = m.nextBandId++;
    cmd->bandName = "New";
    cmd->oldBounds = m.bounds;
    cmd->oldImpulses = m.impulses;
    std::vector<double> x = m.impulses;
    // The new impulse lies halfway between its neighbours, with 0 and 1 standing in at the ends.
    // For impulses 0.2 and 0.6, inserting at 1 gives 0.4 and inserting at 2 gives 0.8. The list
    // stays ascending if it was so before.
    const double lo = at == 0 ? 0.0 : x[at - 1];
    const double hi = at == x.size() ? 1.0 : x[at];
    x.insert(x.begin() + static_cast<std::ptrdiff_t>(at), (lo + hi) * 0.5);
    cmd->newImpulses = x;
    cmd->newBounds = boundsFromImpulses(x);
    return cmd;
}

std::unique_ptr<ZovCmd> deleteBand(ZovEditModel& m, std::size_t pos) {
    // The last remaining group can't be deleted, since its samples would have nowhere to go; that
    // and a position out of range give null instead of a command.
    if (m.bands.size() < 2 || pos >= m.bands.size()) return nullptr;
    // Samples go to the group before, or to the second group when the first is deleted. The
    // position is one from before the deletion, so it is turned into an id through bandIds for the
    // moves.
    const std::size_t to = pos == 0 ? 1 : pos - 1;
    auto cmd = std::make_unique<DeleteBandCmd>();
    const auto& band = m.bands[pos];
    cmd->index = static_cast<std::int32_t>(pos);
    cmd->id = band.id;
    cmd->bandName = band.name;
    cmd->impulse = band.impulse;
    cmd->fileRecord = band.fileRecord;
    for (std::uint64_t uid : liveIn(m, pos, UINT32_MAX)) {
        const ZChip* c = m.liveChip(uid);
        // Each entry holds where the sample was and where it goes, so undo can put it back at its
        // old position key. The new key is drawn fresh for each sample in row order, and the sort
        // lock is given twice to leave it unchanged.
        cmd->moves.entries.push_back(
            {uid, c->band, c->positionKey, m.bandIds[to], m.takePositionKey(), c->sortLocked, c->sortLocked, false});
    }
    cmd->oldBounds = m.bounds;
    cmd->oldImpulses = m.impulses;
    std::vector<double> x = m.impulses;
    x.erase(x.begin() + static_cast<std::ptrdiff_t>(pos));
    // Unlike addBand, which keeps its impulses as inserted, this solves them again from the bounds
    // that the remaining ones imply. Bounds and impulses are both taken from that one solution so
    // that they agree.
    const ImpulseSolution s = solveImpulses(boundsFromImpulses(x));
    cmd->newImpulses = s.impulses;
    cmd->newBounds = s.bounds;
    return cmd;
}

std::unique_ptr<ZovCmd> deleteDef(const ZovEditModel& m, bool isChannel, std::uint32_t index) {
    // Null when only one definition is left or the index is out of range. The model is const here,
    // so building the command takes no ids or keys from it.
    if (m.defs(isChannel).size() <= 1 || index >= m.defs(isChannel).size()) return nullptr;
    auto cmd = std::make_unique<DeleteDefCmd>();
    cmd->isChannel = isChannel;
    cmd->index = index;
    cmd->def = m.defs(isChannel)[index];
    cmd->savedFilter = m.filter;
    for (std::size_t c = 0; c < m.chips.size(); ++c) {
        const ZChip& chip = m.chips[c];
        // Only the row that liveIndex names for a uid counts; another row with the same uid is
        // passed over. isLive is tested first so that at() is asked only about live samples.
        if (!m.isLive(chip.uid) || m.liveIndex.at(chip.uid) != c) continue;
        const std::uint32_t at = isChannel ? chip.channel : chip.articulation;
        // Deleting index 1 of three marks samples on 1 as removed and samples on 2 as shifted, as
        // their definition moves down to 1. Samples on 0 are unaffected and get no entry.
        if (at >= index) cmd->entries.push_back({std::uint32_t(c), at == index ? DeleteDefCmd::kRemoved : DeleteDefCmd::kShifted});
    }
    return cmd;
}

// One named edit. Its targets are looked up in the model when it runs, not when the list is built,
// since the long sequence runs the same list on a model that earlier edits have changed.
struct Scenario {
    const char* what;
    std::function<void(ZovEditModel&)> run;  // runs at most one command
};

// What most edits need to find something to act on; a long edit can remove
// every sample, and pruning then removes every group and definition.
bool hasSampleAndDefinitions(const ZovEditModel& m) {
    // The scenarios dereference the chip of firstLive, index bandIds[0] and take remainders by the
    // number of channels or articulations, so each of these must be there.
    return firstLive(m) != 0 && !m.bands.empty() && !m.channels.empty() && !m.articulations.empty();
}

std::vector<Scenario> scenarios() {
    return {
        {"add a sample", [](ZovEditModel& m) {
             auto cmd = std::make_unique<AddSampleCmd>();
             // The next uid is only read here, unlike the group id in addBand, which is advanced
             // on the spot.
             cmd->image.uid = m.nextUid;
             cmd->image.name = "added";
             // The second group, or the only one if just one is left. The channel below is chosen
             // likewise: 1 % 3 is 1, and 1 % 1 is 0.
             cmd->image.band = m.bandIds[std::min<std::size_t>(1, m.bands.size() - 1)];
             cmd->image.positionKey = m.takePositionKey();
             cmd->image.channel = 1 % m.channels.size();
             cmd->image.frames = 100;
             cmd->image.playbackEnd = 100;
             cmd->image.measurement = test::measured(-8);
             cmd->payloadBytes = 400;
             m.runCmd(std::move(cmd));
         }},
        {"remove samples, the anchor among them", [](ZovEditModel& m) {
             std::vector<std::uint64_t> uids = liveIn(m, 0, 3);
             // The anchor may already be among the first three, so the list can name it twice.
             uids.push_back(m.anchorUid);
             m.runCmd(RemoveSamplesCmd::forSamples(m, uids));
         }},
        {"remove naming a sample twice", [](ZovEditModel& m) {
             const std::uint64_t uid = firstLive(m);
             const ZChip* c = m.liveChip(uid);
             auto cmd = std::make_unique<RemoveSamplesCmd>();
             // Both entries describe the same sample at the same place; undo must still bring back
             // exactly the state before, with that sample in it once.
             cmd->entries = {{uid, c->band, c->positionKey}, {uid, c->band, c->positionKey}};
             m.runCmd(std::move(cmd));
         }},
        {"move by hand", [](ZovEditModel& m) { m.moveChips(liveIn(m, 0, 4), static_cast<std::int32_t>(m.bands.size() - 1)); }},
        {"move as auto-sort does", [](ZovEditModel& m) {
             // This goes from the last group to the first, the opposite way to the move by hand,
             // and builds the command directly with the old and new sort lock equal.
             auto cmd = std::make_unique<MoveSamplesCmd>();
             for (std::uint64_t uid : liveIn(m, m.bands.size() - 1, 3)) {
                 const ZChip* c = m.liveChip(uid);
                 cmd->entries.push_back({uid, c->band, c->positionKey, m.bandIds[0], m.takePositionKey(), c->sortLocked,
                                         c->sortLocked, false});
             }
             m.runCmd(std::move(cmd));
         }},
        {"reassign a channel", [](ZovEditModel& m) {
             const ZChip* c = m.liveChip(firstLive(m));
             // The next channel, wrapping round: from 2 of three it goes to 0. With a single
             // channel left, the result is the channel it already has.
             m.setField(c->uid, 'l', (c->channel + 1) % m.channels.size());
         }},
        {"reassign an articulation", [](ZovEditModel& m) {
             const ZChip* c = m.liveChip(firstLive(m));
             m.setField(c->uid, 'a', (c->articulation + 1) % m.articulations.size());
         }},
        {"mute", [](ZovEditModel& m) { m.setChipMute(firstLive(m), !m.liveChip(firstLive(m))->mute); }},
        {"solo", [](ZovEditModel& m) { m.setChipSolo(firstLive(m), !m.liveChip(firstLive(m))->solo); }},
        {"sort lock", [](ZovEditModel& m) {
             auto cmd = std::make_unique<SetSortLockCmd>();
             cmd->uid = firstLive(m);
             // The uid has to be set before this line, which looks the chip up by it.
             cmd->oldValue = m.liveChip(cmd->uid)->sortLocked;
             cmd->newValue = !cmd->oldValue;
             m.runCmd(std::move(cmd));
         }},
        {"replace audio", [](ZovEditModel& m) {
             m.replaceSampleAudio(firstLive(m), 96000, 32, 2, 3000, 0.25, 4, 10, 2000, fmt::Hash128{7}, test::measured(-1));
         }},
        {"playback range", [](ZovEditModel& m) {
             const ZChip* c = m.liveChip(firstLive(m));
             // Trims one frame from each end: 100 frames give 1 to 99. For a sample of one frame
             // or none, both ends are 1, as frames - 1 would fall below the start.
             m.setSamplePlaybackRange(c->uid, 1, c->frames > 1 ? c->frames - 1 : 1);
         }},
        {"add a group", [](ZovEditModel& m) { m.runCmd(addBand(m, 1)); }},
        {"add a group at the end", [](ZovEditModel& m) { m.runCmd(addBand(m, m.bands.size())); }},
        {"delete a group with samples", [](ZovEditModel& m) { m.runCmd(deleteBand(m, 1)); }},
        {"delete the first group", [](ZovEditModel& m) { m.runCmd(deleteBand(m, 0)); }},
        {"rename a group", [](ZovEditModel& m) {
             auto cmd = std::make_unique<RenameBandCmd>();
             cmd->id = m.bandIds[0];
             cmd->oldName = m.bands[0].name;
             cmd->newName = "Whisper";
             m.runCmd(std::move(cmd));
         }},
        {"move a divider", [](ZovEditModel& m) {
             std::vector<int> want = m.bounds;
             if (want.empty()) return;
             // Moves the first divider down by 5 but not below 1: 40 becomes 35, and 3 becomes 1.
             // The command takes the solver's bounds, not the wanted ones, so that they match the
             // impulses stored with them.
             want[0] = std::max(1, want[0] - 5);
             const ImpulseSolution s = solveImpulses(want);
             auto cmd = std::make_unique<SetBoundsCmd>();
             cmd->oldBounds = m.bounds;
             cmd->oldImpulses = m.impulses;
             cmd->newBounds = s.bounds;
             cmd->newImpulses = s.impulses;
             m.runCmd(std::move(cmd));
         }},
        {"add a room channel", [](ZovEditModel& m) {
             auto cmd = std::make_unique<AddDefCmd>();
             cmd->defName = "Room C";
             // The id is a constant, so the second pass of the long sequence asks for the same one
             // again. isChannel is left at its default here, while the articulation below has to
             // clear it.
             cmd->id = 40;
             cmd->editorKind = 3;
             m.runCmd(std::move(cmd));
         }},
        {"add an articulation", [](ZovEditModel& m) {
             auto cmd = std::make_unique<AddDefCmd>();
             cmd->isChannel = false;
             cmd->defName = "FLAM";
             cmd->id = 41;
             m.runCmd(std::move(cmd));
         }},
        {"delete a channel with samples", [](ZovEditModel& m) { m.runCmd(deleteDef(m, true, 1)); }},
        {"delete the filtered articulation", [](ZovEditModel& m) { m.runCmd(deleteDef(m, false, 1)); }},
        {"delete the last articulation", [](ZovEditModel& m) {
             // In the scenario library this is RIM, which no sample uses, so the command carries
             // no entries; the two deletions above cover definitions in use.
             m.runCmd(deleteDef(m, false, static_cast<std::uint32_t>(m.articulations.size() - 1)));
         }},
        {"reorder channels", [](ZovEditModel& m) {
             m.reorderDef(true, static_cast<std::uint32_t>(m.channels.size() - 1), 0, false);
         }},
        {"reorder articulations", [](ZovEditModel& m) { m.reorderDef(false, 0, static_cast<std::uint32_t>(m.articulations.size() - 1), true); }},
        {"show a hidden room channel", [](ZovEditModel& m) {
             const RoomOffer offer = m.nextRoomChannel();
             // A negative index means there is no hidden room channel to offer. It must be tested
             // before the cast below, which would turn it into a huge index, and then no command
             // runs.
             if (offer.definitionIndex < 0) return;
             auto cmd = std::make_unique<ShowLayerCmd>();
             cmd->index = static_cast<std::uint32_t>(offer.definitionIndex);
             m.runCmd(std::move(cmd));
         }},
        {"channel level", [](ZovEditModel& m) {
             auto cmd = std::make_unique<SetChannelLevelCmd>();
             // Only the new level is given; the old one is not supplied, as it is for the drum
             // type below.
             cmd->index = static_cast<std::uint32_t>(m.channels.size() - 1);
             cmd->newLevel = 0.7;
             m.runCmd(std::move(cmd));
         }},
        {"drum type", [](ZovEditModel& m) {
             auto cmd = std::make_unique<SetDrumTypeCmd>();
             cmd->oldType = m.drumType;
             // This has to differ from the type that "snare" opens as, or the check that each edit
             // changes something would fail.
             cmd->newType = 3;
             m.runCmd(std::move(cmd));
         }},
        {"prune", [](ZovEditModel& m) { m.pruneEmptyGroups(); }},
    };
}

// A model opened on the scenario library with its own undo sink. The sink is attached last, so
// that opening and preparing the model go through without it and done() counts just the test's
// edits.
struct Checked {
    ZovEditModel model;
    test::UndoSink sink;
    explicit Checked(std::size_t samples = 18) {
        test::openModel(model, scenarioLibrary(samples));
        prepare(model);
        model.sink = &sink;
    }
    // Members are destroyed in reverse order, the sink before the model, so the pointer is cleared
    // first and the model never holds one to a destroyed sink.
    ~Checked() { model.sink = nullptr; }
};

TEST(ZovCmd, EveryEditUndoesAndRedoesExactly) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.what);
        // A fresh model for each scenario, so that a failure in one can't spread to the next.
        Checked c;
        EXPECT_MODEL_SOUND(c.model);
        const std::string before = describeModel(c.model);
        s.run(c.model);
        ASSERT_EQ(c.sink.done(), 1u) << "one command ran";
        EXPECT_MODEL_SOUND(c.model);
        const std::string after = describeModel(c.model);
        EXPECT_NE(after, before) << "the edit changed something observable";
        // The second round undoes a command that has already been redone, which shows that redo
        // leaves it fit to be undone again.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(c.sink.undo(c.model));
            EXPECT_MODEL_SOUND(c.model);
            EXPECT_SAME_STATE(c.model, before);
            ASSERT_TRUE(c.sink.redo(c.model));
            EXPECT_MODEL_SOUND(c.model);
            EXPECT_SAME_STATE(c.model, after);
        }
    }
}

TEST(ZovCmd, OneLongEditUndoesAndRedoesExactly) {
    Checked c(90);
    std::vector<std::string> states{describeModel(c.model)};
    // Twice through the list, so that later edits meet the traces of earlier ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Scenario& s : scenarios()) {
            const std::size_t done = c.sink.done();
            // This leaves only the current pass; the next pass makes the same test before its
            // first scenario.
            if (!hasSampleAndDefinitions(c.model)) break;
            s.run(c.model);
            ASSERT_LE(c.sink.done(), done + 1) << s.what;
            // An edit that ran no command adds no state, which keeps states one longer than the
            // number of commands done: the opening state, then one after each command.
            if (c.sink.done() == done) continue;  // nothing left for it to do
            SCOPED_TRACE(s.what);
            EXPECT_MODEL_SOUND(c.model);
            states.push_back(describeModel(c.model));
        }
    }
    ASSERT_EQ(states.size(), c.sink.done() + 1);
    // Two passes over 29 scenarios could run 58 commands. At least 41 must have run, so that a
    // sequence ending early through missing samples or definitions doesn't pass unnoticed.
    ASSERT_GT(c.sink.done(), 40u);
    // The decrement in the condition makes the first body run with the state before the last
    // command: with 42 states, i goes from 40 down to 0, one undo for each.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(c.sink.undo(c.model));
        EXPECT_MODEL_SOUND(c.model);
        EXPECT_SAME_STATE(c.model, states[i]);
        // This stops at the first step that is off, as the steps after it would start from a wrong
        // state.
        ASSERT_TRUE(describeModel(c.model) == states[i]) << "after undoing to step " << i;
    }
    // Starts at 1 because the undo loop ended at states[0]; redo number i must lead to states[i].
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(c.sink.redo(c.model));
        EXPECT_MODEL_SOUND(c.model);
        EXPECT_SAME_STATE(c.model, states[i]);
        ASSERT_TRUE(describeModel(c.model) == states[i]) << "after redoing step " << i;
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
