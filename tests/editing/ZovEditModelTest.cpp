/*
 * Checks how a library's metadata and sample rows become the editor model of channels,
 * articulations, groups and chips, and what fills in where the file says nothing or contradicts
 * itself. Most tests build a small library in memory, open it through a fixture, compare the
 * fields and then run the shared invariant checker. The later tests cover a new library, reset,
 * and a few direct edits of groups. The last one damages a sound model in one place at a time to
 * prove that the checker would notice.
 */
#include "editing/ZovEditModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editing/SampleEdits.h"
#include "format/SmplChunk.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using test::articulationDef;
using test::bandRecord;
using test::layerDef;
using test::openModel;
using test::sampleRow;

std::vector<std::string> groupNames(const ZovEditModel& m) {
    std::vector<std::string> out;
    for (const auto& b : m.bands) out.push_back(b.name);
    return out;
}

TEST(ZovEditModel, OpensMetadataWithoutDefinitions) {
    fmt::Zov6Model lib;
    lib.samples.push_back(sampleRow(4, std::nullopt, std::nullopt, std::nullopt));
    lib.mtad.next_uid = 5;
    ZovEditModel m;
    openModel(m, lib);
    // With no layers, articulations or bands in the file, one of each is made up so that the
    // sample has a place to stand.
    ASSERT_EQ(m.channels.size(), 1u);
    EXPECT_EQ(m.channels[0].name, "Direct");
    EXPECT_EQ(m.channels[0].id, 1u);
    // The index -1 marks a channel that has no layer of the file behind it.
    EXPECT_EQ(m.channels[0].sourceIndex, -1);
    EXPECT_EQ(m.channels[0].editorKind, std::optional<std::uint64_t>(0));
    // The made channel is Direct in both readings; import mode must not
    // turn it into a room.
    EXPECT_EQ(m.channelKinds(true), std::vector<int>{0});
    EXPECT_EQ(m.channelKinds(false), std::vector<int>{0});
    ASSERT_EQ(m.articulations.size(), 1u);
    EXPECT_EQ(m.articulations[0].name, "CENTER");
    ASSERT_EQ(m.bands.size(), 1u);
    EXPECT_EQ(m.bands[0].name, "Full");
    // A group without a stored impulse takes the centre of its equal share, (index + 0.5) / count,
    // here 0.5 / 1.
    EXPECT_EQ(m.bands[0].impulse, 0.5);
    EXPECT_TRUE(m.bounds.empty());
    EXPECT_EQ(m.impulses, std::vector<double>{0.5});
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.drumType, 5);
    ASSERT_EQ(m.liveCount, 1u);
    EXPECT_EQ(m.chips[0].channel, 0u);
    // A chip names its group by id and not by index, so comparisons go through bandIds.
    EXPECT_EQ(m.chips[0].band, m.bandIds[0]);
    EXPECT_FALSE(m.bandRecordsIrregular);
    EXPECT_MODEL_SOUND(m);
}

TEST(ZovEditModel, GroupsStandInIdOrder) {
    struct Case {
        const char* what;
        std::vector<fmt::DynamicsBand> records;
        std::vector<std::string> names;
        // An empty entry means that no record of the file stands behind the group and that its
        // name and impulse were made up.
        std::vector<std::optional<std::uint64_t>> recordIds;  // per group
        std::vector<double> impulses;
        std::vector<int> bounds;
        bool irregular;
    };
    // This record has both bounds but no impulse, so the impulse becomes their midpoint, 0.5.
    fmt::DynamicsBand withBounds = bandRecord(2);
    withBounds.lower = 0.25;
    withBounds.upper = 0.75;
    // A single bound gives no midpoint; this third group of three falls back to its even share,
    // 2.5 / 3.
    fmt::DynamicsBand oneBound = bandRecord(3);
    oneBound.lower = 0.0;
    // There are as many groups as records, with ids expected to run 1 to n in order. With three
    // records, id 7 fits no slot, so the third group becomes a placeholder. Each divider is the
    // midpoint of two neighbouring impulses on a scale of 127, rounded: 0.125 and 0.375 give 0.25
    // * 127 = 31.75, so 32. Stored impulses are not clamped first: -0.2 and 1.3 give 0.55 * 127 =
    // 69.85, so 70.
    const Case cases[] = {
        {"four plain records", {bandRecord(1), bandRecord(2), bandRecord(3), bandRecord(4)},
         {"Band 1", "Band 2", "Band 3", "Band 4"}, {1, 2, 3, 4}, {0.125, 0.375, 0.625, 0.875}, {32, 64, 95}, false},
        {"ids 2, 1, 7", {bandRecord(2, "two"), bandRecord(1, "one"), bandRecord(7, "seven")},
         {"one", "two", "Band 3"}, {1, 2, std::nullopt}, {0.5 / 3, 1.5 / 3, 2.5 / 3}, {42, 85}, true},
        {"repeated id: the later wins", {bandRecord(1, "first"), bandRecord(1, "second")},
         {"second", "Band 2"}, {1, std::nullopt}, {0.25, 0.75}, {64}, true},
        {"ids in order but shuffled", {bandRecord(2, "b"), bandRecord(1, "a")}, {"a", "b"}, {1, 2}, {0.25, 0.75}, {64}, true},
        {"impulse sources", {bandRecord(1, std::nullopt, 0.1), withBounds, oneBound},
         {"Band 1", "Band 2", "Band 3"}, {1, 2, 3}, {0.1, 0.5, 2.5 / 3}, {38, 85}, false},
        {"stored impulses outside 0..1 kept", {bandRecord(1, "lo", -0.2), bandRecord(2, "hi", 1.3)},
         {"lo", "hi"}, {1, 2}, {-0.2, 1.3}, {70}, false},
    };
    for (const Case& c : cases) {
        fmt::Zov6Model lib;
        lib.mtad.bands = c.records;
        ZovEditModel m;
        openModel(m, lib);
        EXPECT_EQ(groupNames(m), c.names) << c.what;
        ASSERT_EQ(m.bands.size(), c.recordIds.size()) << c.what;
        for (std::size_t i = 0; i < m.bands.size(); ++i) {
            const auto& rec = m.bands[i].fileRecord;
            // Wrapping the id in an optional compares presence and value in one step, so a group
            // that wrongly gained or lost its record fails too.
            EXPECT_EQ(rec ? std::optional<std::uint64_t>(rec->band) : std::nullopt, c.recordIds[i]) << c.what << " " << i;
        }
        ASSERT_EQ(m.impulses.size(), c.impulses.size()) << c.what;
        for (std::size_t i = 0; i < c.impulses.size(); ++i) EXPECT_DOUBLE_EQ(m.impulses[i], c.impulses[i]) << c.what;
        EXPECT_EQ(m.bounds, c.bounds) << c.what;
        EXPECT_EQ(m.bandRecordsIrregular, c.irregular) << c.what;
        EXPECT_MODEL_SOUND(m);
    }
}

TEST(ZovEditModel, RowsThatNameMissingDefinitionsLandOnTheFirst) {
    fmt::Zov6Model lib;
    lib.mtad.layers = {layerDef(10, "Direct", 0), layerDef(20, std::nullopt, 1), layerDef(20, "again", 2)};
    lib.mtad.articulations = {articulationDef(5, "CENTER"), articulationDef(6)};
    lib.mtad.bands = {bandRecord(1), bandRecord(2), bandRecord(3)};
    struct Row {
        // The first three fields are ids as the file stores them; the next three are the indexes
        // they should resolve to. Layer 20 is the second layer, so it resolves to channel 1.
        std::optional<std::uint64_t> layer, art, band;
        std::uint32_t channel, articulation, group;
    };
    const Row rows[] = {
        {20, 6, 2, 1, 1, 1},                      // resolved; a repeated id takes the first
        {99, 99, 0, 0, 0, 0},                     // unknown ids; band 0 counts as 1
        {std::nullopt, std::nullopt, std::nullopt, 0, 0, 0},
        {10, 5, 9, 0, 0, 2},                      // band past the last lands in the last
    };
    std::uint64_t uid = 1;
    // Uids run 1 to 4 in row order, well below the stored next_uid of 100, so the two counters
    // checked at the end can be told apart.
    for (const Row& r : rows) lib.samples.push_back(sampleRow(uid++, r.layer, r.art, r.band));
    lib.mtad.next_uid = 100;
    ZovEditModel m;
    openModel(m, lib);
    // A definition without a name is called after its id in the file, not after its index.
    EXPECT_EQ(m.channels[1].name, "Layer 20");
    EXPECT_EQ(m.articulations[1].name, "Art 6");
    ASSERT_EQ(m.liveCount, 4u);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ZChip& c = m.chips[i];
        EXPECT_EQ(c.channel, rows[i].channel) << i;
        EXPECT_EQ(c.articulation, rows[i].articulation) << i;
        EXPECT_EQ(c.band, m.bandIds[rows[i].group]) << i;
        EXPECT_EQ(c.positionKey, i + 1) << "row order is the first order";
    }
    EXPECT_EQ(m.nextUid, 100u);
    EXPECT_EQ(m.maxOpenedUid, 4u);
    // Position keys start at 1, so four rows use 1 to 4 and the next free key is 5.
    EXPECT_EQ(m.nextPositionKey, 5u);
    EXPECT_MODEL_SOUND(m);
}

TEST(ZovEditModel, SampleFactsAndTheirDefaults) {
    fmt::Zov6Model lib;
    // This row sets nothing but its two uids, so what the first chip shows below is a default.
    fmt::SmplEntry bare;
    bare.uid = 7;
    bare.audi_uid = 8;
    fmt::SmplEntry full = sampleRow(3, std::nullopt, std::nullopt, std::nullopt);
    full.name = "Snare hit";
    // With both values present the level comes from rms, 0.3. The row with a peak alone falls back
    // to that peak, 0.6.
    full.peak = 0.9;
    full.rms = 0.3;
    full.gain = -2.5;
    full.tune = 0.75;
    full.mute = true;
    full.solo = true;
    full.playback_start = 100;
    full.playback_end = 4000;
    // The zero in the middle must stay in place, because the position in the list tells which of
    // the three links is meant.
    full.extras.push_back(fmt::makeRoomLinksKv({11, 0, 13}));
    lib::hitsort::writeSortLock(full, true);
    fmt::SmplEntry peakOnly = sampleRow(5, std::nullopt, std::nullopt, std::nullopt);
    peakOnly.peak = 0.6;
    lib.samples = {bare, full, peakOnly};
    lib.mtad.next_uid = 2;  // below the uids: the counter passes them
    lib.mtad.drum_type = "hihat";
    lib.mtad.name = "Kit";
    ZovEditModel m;
    openModel(m, lib);
    EXPECT_EQ(m.name, "Kit");
    EXPECT_EQ(m.drumType, 2);
    const ZChip& a = m.chips[0];
    EXPECT_EQ(a.rate, 44100u);
    EXPECT_EQ(a.bits, 16u);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.frames, 0u);
    EXPECT_EQ(a.playbackStart, 0u);
    EXPECT_EQ(a.playbackEnd, 0u);
    EXPECT_EQ(a.level, 0.0);
    EXPECT_FALSE(a.contentHash);
    EXPECT_FALSE(a.sortLocked);
    EXPECT_TRUE(a.authored);
    EXPECT_EQ(a.roomLinks, (std::array<std::uint64_t, 3>{0, 0, 0}));
    const ZChip& b = m.chips[1];
    EXPECT_EQ(b.name, "Snare hit");
    EXPECT_EQ(b.level, 0.3);
    EXPECT_EQ(b.gain, -2.5);
    EXPECT_EQ(b.tune, 0.75);
    EXPECT_TRUE(b.mute);
    EXPECT_TRUE(b.solo);
    EXPECT_TRUE(b.sortLocked);
    EXPECT_EQ(b.rate, 48000u);
    EXPECT_EQ(b.bits, 24u);
    EXPECT_EQ(b.playbackStart, 100u);
    EXPECT_EQ(b.playbackEnd, 4000u);
    EXPECT_EQ(b.sourceRow, 1u);
    EXPECT_EQ(b.roomLinks, (std::array<std::uint64_t, 3>{11, 0, 13}));
    EXPECT_EQ(m.chips[2].level, 0.6);
    // Without a stored range the playback end is the full length of the row, 4800 frames.
    EXPECT_EQ(m.chips[2].playbackEnd, 4800u);
    // The largest sample uid is 7, so the counter is raised from the stored 2 to 8; a lower value
    // would hand out a uid that is already in use.
    EXPECT_EQ(m.nextUid, 8u);
    EXPECT_EQ(m.editCount, m.savedCount);
    EXPECT_FALSE(m.hasUnsavedChanges());
    EXPECT_MODEL_SOUND(m);
}

TEST(ZovEditModel, StoredMeasurementIsUsedOnlyForItsOwnAudio) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(fmt::SmplEntry&);  // applied after the measurement was stored
        bool accepted;
    };
    const Case cases[] = {
        {"unchanged", [](fmt::SmplEntry&) {}, true},
        {"other content hash", [](fmt::SmplEntry& r) { (*r.plain_hash)[0] ^= 1; }, false},
        {"other rate", [](fmt::SmplEntry& r) { r.rate = 44100; }, false},
        {"other bits", [](fmt::SmplEntry& r) { r.bits = 16; }, false},
        {"other channel count", [](fmt::SmplEntry& r) { r.channels = 2; }, false},
        {"other frame count", [](fmt::SmplEntry& r) { r.frames = 4801; }, false},
        {"other playback range", [](fmt::SmplEntry& r) { r.playback_start = 1; }, false},
        {"no content hash", [](fmt::SmplEntry& r) { r.plain_hash.reset(); }, false},
        {"onset at the playback end", [](fmt::SmplEntry& r) {
             // The old measurement is cleared first so that the new one is the only one in the
             // row. The playback end is exclusive, so with 4800 frames the last valid onset is
             // 4799.
             r.extras.clear();
             auto m = test::measured(-12.0);
             m.onsetFrame = 4800;
             lib::hitsort::writeMeasurement(r, m);
         }, false},
    };
    for (const Case& c : cases) {
        fmt::SmplEntry row = sampleRow(1, std::nullopt, std::nullopt, std::nullopt);
        auto stored = test::measured(-12.5);
        stored.onsetFrame = 100;
        // The measurement is stored before the row is changed, so it still describes the earlier
        // audio. Changing the row first would make every case look unchanged.
        lib::hitsort::writeMeasurement(row, stored);
        c.change(row);
        fmt::Zov6Model lib;
        lib.samples = {row};
        lib.mtad.next_uid = 2;
        ZovEditModel m;
        openModel(m, lib);
        const ZChip& chip = m.chips[0];
        EXPECT_EQ(chip.measurement.ok, c.accepted) << c.what;
        // The sample is listed for attention exactly when its stored measurement was turned down.
        EXPECT_EQ(m.attention.count(1) == 0, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(chip.measurement.hasValue);
            EXPECT_EQ(chip.measurement.level, -12.5);
            EXPECT_EQ(chip.measurement.onsetFrame, 100u);
            EXPECT_TRUE(std::isinf(chip.measurement.window10Db));
        } else {
            EXPECT_FALSE(chip.measurement.hasValue) << c.what;
            // A refused measurement leaves an infinite level behind and not the stored -12.5, so
            // stale numbers cannot be taken for measured ones.
            EXPECT_TRUE(std::isinf(chip.measurement.level)) << c.what;
        }
        EXPECT_MODEL_SOUND(m);
    }
}

TEST(ZovEditModel, RepeatedSampleUidIsLiveOnce) {
    // A reader refuses such rows, but a model built in memory may hold them:
    // the later row takes the uid and the earlier stays as a tombstone.
    fmt::Zov6Model lib;
    // The two rows with uid 5 stand in different groups, so the column counts show which of them
    // is alive.
    lib.mtad.bands = {bandRecord(1), bandRecord(2)};
    lib.samples = {sampleRow(5, std::nullopt, std::nullopt, 1), sampleRow(6, std::nullopt, std::nullopt, 1),
                   sampleRow(5, std::nullopt, std::nullopt, 2)};
    lib.samples[2].name = "later";
    lib.mtad.next_uid = 7;
    ZovEditModel m;
    openModel(m, lib);
    EXPECT_EQ(m.liveCount, 2u);
    // Tombstones stay in chips, so its size is not the number of samples; liveCount is.
    EXPECT_EQ(m.chips.size(), 3u);
    EXPECT_EQ(m.liveChip(5)->name, "later");
    // Group 1 keeps just uid 6, as the earlier row of uid 5 stood there too. Group 2 holds the
    // later row.
    EXPECT_EQ(m.bands[0].index.visibleCount({}), 1u);
    EXPECT_EQ(m.bands[1].index.visibleCount({}), 1u);
    EXPECT_MODEL_SOUND(m);
}

TEST(ZovEditModel, NewZovIsThePlaceholder) {
    ZovEditModel m;
    m.newZov();
    EXPECT_EQ(m.name, "Untitled");
    EXPECT_EQ(groupNames(m), (std::vector<std::string>{"Ghost", "Soft", "Medium", "Hard"}));
    EXPECT_EQ(m.bandIds, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // The dividers follow the same midpoint rule as for an opened file: impulses of 16, 52, 84 and
    // 116 in 127ths give 34, 68 and 100.
    EXPECT_EQ(m.bounds, (std::vector<int>{34, 68, 100}));
    const double want[] = {16 / 127.0, 52 / 127.0, 84 / 127.0, 116 / 127.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.impulses[i], want[i], 1e-12);
    EXPECT_EQ(m.channelKinds(true), std::vector<int>{0});
    EXPECT_EQ(m.nextBandId, 5u);
    EXPECT_FALSE(m.hasUnsavedChanges());
    EXPECT_MODEL_SOUND(m);
    // Group ids keep growing across fills; position keys start again.
    openModel(m, test::spreadLibrary(3, 1, 1, 2));
    // The placeholder used ids 1 to 4, so the two new groups get 5 and 6. An id remembered from
    // the earlier fill can therefore not match a new group by accident.
    EXPECT_EQ(m.bandIds, (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(m.chips[0].positionKey, 1u);
    EXPECT_MODEL_SOUND(m);
}

TEST(ZovEditModel, ResetClearsTheHistoryButKeepsCounters) {
    ZovEditModel m;
    openModel(m, test::spreadLibrary(4, 1, 1, 2));
    // With no sink installed these edits land in the model's own history, which gives the reset
    // something to clear.
    m.setChipMute(1, true);
    m.setChipMute(2, true);
    ASSERT_EQ(m.history.kept().size(), 2u);
    const auto edits = m.editCount;
    const auto structure = m.structureCount;
    m.resetAll();
    EXPECT_TRUE(m.history.kept().empty());
    EXPECT_EQ(m.editCount, edits);
    EXPECT_EQ(m.structureCount, structure);
    // Opening two groups used ids 1 and 2, and the reset does not start the numbering again.
    // Position keys do restart, as the last check shows.
    EXPECT_EQ(m.nextBandId, 3u);
    EXPECT_TRUE(m.chips.empty());
    EXPECT_EQ(m.liveCount, 0u);
    EXPECT_EQ(m.drumType, 5);
    EXPECT_EQ(m.nextPositionKey, 1u);
}

TEST(ZovEditModel, AttachToAnUnknownGroupSetsOnlyTheFields) {
    ZovEditModel m;
    openModel(m, test::spreadLibrary(2, 1, 1, 1));
    ZChip& chip = m.chips[0];
    // The chip leaves its column first. The values to compare are read after this step, so that
    // whatever the detach changes is not blamed on the attach.
    m.detachFromBand(chip);
    const auto sortGeneration = m.sortGeneration;
    const auto attention = m.attention;
    const auto nextKey = m.nextPositionKey;
    // No group has id 999, so there is no column to enter: the chip takes both values, but sort
    // generation, attention and the next key stay put. Key 500 would otherwise have pushed the
    // next key past it.
    m.attachToBand(chip, 999, 500);
    EXPECT_EQ(chip.band, 999u);
    EXPECT_EQ(chip.positionKey, 500u);
    EXPECT_EQ(m.sortGeneration, sortGeneration);
    EXPECT_EQ(m.attention, attention);
    EXPECT_EQ(m.nextPositionKey, nextKey);
    // Of the two samples in the group only the one that was never detached is still listed.
    EXPECT_EQ(m.bands[0].index.visibleCount({}), 1u);
}

TEST(ZovEditModel, ApplyBoundsAndImpulsesCountsEveryGroup) {
    ZovEditModel m;
    m.newZov();
    // Three dividers match the four groups, but just two impulses are given, so groups three and
    // four keep theirs.
    m.applyBoundsAndImpulses({20, 60, 90}, {0.1, 0.3});
    EXPECT_EQ(m.bounds, (std::vector<int>{20, 60, 90}));
    EXPECT_EQ(m.impulses[0], 0.1);
    EXPECT_EQ(m.impulses[1], 0.3);
    EXPECT_NEAR(m.impulses[2], 84 / 127.0, 1e-12);  // beyond the list: kept
    EXPECT_TRUE(m.groupsEdited);
    // The change count goes up for the untouched groups as well, since the call treats the
    // division as one change to the whole set.
    for (std::uint32_t id : m.bandIds) EXPECT_EQ(m.bandChanges[id], 1u);
}


TEST(ZovEditModel, InvariantCheckerSeesEachDamage) {
    // The checker the command tests rely on must notice each kind of damage.
    struct Case {
        const char* what;
        void (*damage)(ZovEditModel&);
        const char* reported;  // a piece of the sentence expected
    };
    // Three groups need two dividers. The list 90, 40 has the right length and breaks only the
    // order, while a lone 40 breaks the count. The tombstone case lowers liveCount together with
    // the index entry, so that those two still agree and the sample left in its column is what
    // stands out. In the missing-sample case the chip's position key is what finds its entry in
    // the column.
    const Case cases[] = {
        {"live count off", [](ZovEditModel& m) { ++m.liveCount; }, "liveCount"},
        {"sample in two columns",
         [](ZovEditModel& m) { m.bands[1].index.attach(BandIndex::listKey(0, 0), 99, 0); }, "alive in 2 columns"},
        {"tombstone alive", [](ZovEditModel& m) { m.liveIndex.erase(1); --m.liveCount; }, "not live"},
        {"sample missing from its column",
         [](ZovEditModel& m) { m.bands[0].index.remove(BandIndex::listKey(0, 0), m.chips[0].positionKey); },
         "alive in 0 columns"},
        {"attention wrong", [](ZovEditModel& m) { m.attention.erase(2); }, "attention wrong"},
        {"dividers out of order", [](ZovEditModel& m) { m.bounds = {90, 40}; }, "out of order"},
        {"divider count", [](ZovEditModel& m) { m.bounds = {40}; }, "dividers for"},
        {"impulse cache stale", [](ZovEditModel& m) { m.bands[0].impulse = 0.9; }, "impulse cache"},
        {"group ids not parallel", [](ZovEditModel& m) { m.bandIds[0] = 77; }, "bandIds[0]"},
        {"filter past the channels", [](ZovEditModel& m) { m.filter.channel = 5; }, "channel filter"},
        {"selection of a removed sample", [](ZovEditModel& m) { m.selection.insert(404); }, "selection"},
        {"uid counter behind", [](ZovEditModel& m) { m.nextUid = 2; }, "nextUid"},
    };
    for (const Case& c : cases) {
        ZovEditModel m;
        test::openModel(m, test::spreadLibrary(6, 1, 1, 3));
        // The model must be sound before the damage; otherwise a complaint could come from the
        // fixture and the case would prove nothing.
        ASSERT_TRUE(test::checkInvariants(m).empty()) << c.what;
        c.damage(m);
        const auto broken = test::checkInvariants(m);
        // One kind of damage may break several rules at once, so the expected piece may be in any
        // of the reported sentences.
        const bool named = std::any_of(broken.begin(), broken.end(),
                                       [&](const std::string& s) { return s.find(c.reported) != std::string::npos; });
        EXPECT_TRUE(named) << c.what << ": " << testing::PrintToString(broken);
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
