#include "editing/AutoSort.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "analysis/DynamicsRecommendation.h"
#include "editing/ZovEditModel.h"
#include "format/SmplChunk.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::SmplEntry;
using tw6::fmt::Zov6Model;
using tw6::lib::hitsort::Measurement;

using tw6::test::measured;
using tw6::test::UndoSink;

// Eight direct samples in the softest of four groups whose levels fall into
// four clear pairs (uids 1..8), and room samples on Room A: 11 linked from
// direct 3, 12 and 13 linked from nobody.
constexpr double kDirectLevels[] = {-40, -39, -30, -29, -20, -19, -10, -9};

Zov6Model library() {
    Zov6Model m;
    tw6::fmt::LayerDef direct;
    direct.id = 1;
    direct.name = "Direct";
    direct.kind = 0;
    tw6::fmt::LayerDef room = direct;
    room.id = 2;
    room.name = "Room A";
    room.kind = 1;
    m.mtad.layers = {direct, room};
    for (std::uint64_t b = 1; b <= 4; ++b) {
        tw6::fmt::DynamicsBand band;
        band.band = b;
        band.extras.push_back(tw6::fmt::makeGroupImpulseKv((static_cast<double>(b) - 0.5) / 4.0));
        m.mtad.bands.push_back(band);
    }
    const auto row = [](std::uint64_t uid, std::uint64_t layer) {
        SmplEntry r;
        r.uid = uid;
        r.audi_uid = uid;
        r.layer_id = layer;
        r.band_id = 1;
        r.frames = 1000;
        return r;
    };
    for (std::uint64_t uid = 1; uid <= 8; ++uid) m.samples.push_back(row(uid, 1));
    m.samples[2].extras.push_back(tw6::fmt::makeRoomLinksKv({11, 0, 0}));
    for (std::uint64_t uid : {11, 12, 13}) m.samples.push_back(row(uid, 2));
    m.mtad.next_uid = 20;
    return m;
}

const std::map<std::uint64_t, double> kRoomLevels = {{11, -35}, {12, -38}, {13, -8}};

// Opened, every sample measured and counted as new, so the recommendation
// clusters by level alone.
struct Fixture {
    ZovEditModel model;
    UndoSink sink;

    explicit Fixture(const Zov6Model& source = library()) {
        model.openFromModel(source);
        model.sink = &sink;
        for (ZChip& chip : model.chips) chip.authored = false;
        for (std::uint64_t uid = 1; uid <= 8; ++uid) model.setHitMeasurement(uid, measured(kDirectLevels[uid - 1]));
        for (const auto& [uid, level] : kRoomLevels) model.setHitMeasurement(uid, measured(level));
    }
    ~Fixture() { model.sink = nullptr; }

    // Group position of each live sample, by uid.
    std::map<std::uint64_t, std::int32_t> groups() const {
        std::map<std::uint64_t, std::int32_t> out;
        for (const auto& [uid, index] : model.liveIndex) out[uid] = model.bandPosition(model.chips[index].band);
        return out;
    }
    ZChip& chip(std::uint64_t uid) { return *model.liveChip(uid); }
};

TEST(AutoSort, MovesDirectsByLevelAndLinkedRoomsWithThemInOneUndoableStep) {
    Fixture f;
    const std::string before = tw6::test::describeModel(f.model);
    f.model.autoSort(false);
    ASSERT_EQ(f.sink.done(), 1u);
    EXPECT_STREQ(f.sink.lastDone()->name(), "Move samples");
    EXPECT_MODEL_SOUND(f.model);
    const auto g = f.groups();
    const std::map<std::uint64_t, std::int32_t> directs = {{1, 0}, {2, 0}, {3, 1}, {4, 1},
                                                           {5, 2}, {6, 2}, {7, 3}, {8, 3}};
    for (const auto& [uid, group] : directs) EXPECT_EQ(g.at(uid), group) << uid;
    EXPECT_EQ(g.at(11), 1);  // follows direct 3, although its own level is soft

    ASSERT_TRUE(f.sink.undo(f.model));
    EXPECT_EQ(tw6::test::describeModel(f.model), before);
    EXPECT_MODEL_SOUND(f.model);
}

TEST(AutoSort, MovedSamplesLandAtTheEndOfTheirNewGroupsInSampleOrder) {
    Fixture f;
    const std::uint64_t firstNewKey = f.model.nextPositionKey;
    f.model.autoSort(false);
    // 3 moves before 4 and 11 (sample order), so it takes the first fresh key.
    EXPECT_EQ(f.chip(3).positionKey, firstNewKey);
    EXPECT_LT(f.chip(4).positionKey, f.chip(11).positionKey);
    EXPECT_FALSE(f.chip(3).sortLocked);  // auto-sort leaves locks alone
}

TEST(AutoSort, UnlinkedRoomSamplesAreSortedAmongThemselves) {
    Fixture f;
    f.model.prepareHitSort();
    std::vector<tw6::lib::hitsort::Record> rooms;
    for (std::uint64_t uid : {12, 13}) {
        tw6::lib::hitsort::Record r;
        r.uid = uid;
        r.band = 0;
        r.measurement = f.chip(uid).measurement;
        rooms.push_back(r);
    }
    const auto expected = tw6::lib::hitsort::recommend(rooms, f.model.bounds);
    EXPECT_EQ(f.model.hints.at(12), expected[0]);
    EXPECT_EQ(f.model.hints.at(13), expected[1]);
}

TEST(AutoSort, WaitsUntilEverySampleIsMeasured) {
    Fixture f;
    Measurement unusable;  // never measured: ok false
    f.model.setHitMeasurement(5, unusable);
    EXPECT_EQ(f.model.attention.count(5), 1u);
    f.model.prepareHitSort();
    EXPECT_TRUE(f.model.hints.empty());
    EXPECT_TRUE(f.model.units.empty());
    f.model.autoSort(false);
    EXPECT_EQ(f.sink.done(), 0u);

    // A silent but final measurement counts as measured, and stays put.
    Measurement silent;
    silent.ok = true;
    f.model.setHitMeasurement(5, silent);
    EXPECT_TRUE(f.model.attention.empty());
    f.model.prepareHitSort();
    EXPECT_EQ(f.model.hints.size(), f.model.liveCount);
    EXPECT_FALSE(f.model.hints.at(5).moved);
}

TEST(AutoSort, CancelledAndUnknownMeasurementsChangeNothing) {
    Fixture f;
    const std::uint64_t generation = f.model.sortGeneration;
    const Measurement kept = f.chip(4).measurement;
    Measurement cancelled = measured(-1);
    cancelled.cancelled = true;
    f.model.setHitMeasurement(4, cancelled);
    f.model.setHitMeasurement(999, measured(-1));
    EXPECT_EQ(f.model.sortGeneration, generation);
    EXPECT_EQ(f.chip(4).measurement, kept);
    const std::uint64_t edits = f.model.editCount;
    f.model.setHitMeasurement(4, measured(-2));
    EXPECT_EQ(f.model.sortGeneration, generation + 1);
    EXPECT_EQ(f.model.editCount, edits);  // not an edit
    EXPECT_EQ(f.model.changedUids.back(), 4u);
}

TEST(AutoSort, StoredMeasurementsAreReusedWithoutMeasuringAgain) {
    Zov6Model source = library();
    for (SmplEntry& row : source.samples) {
        row.plain_hash = tw6::fmt::Hash128{static_cast<std::uint8_t>(row.uid)};
        const double level = row.uid <= 8 ? kDirectLevels[row.uid - 1] : kRoomLevels.at(row.uid);
        tw6::lib::hitsort::writeMeasurement(row, measured(level));
    }
    ZovEditModel model;
    model.openFromModel(source);
    for (ZChip& chip : model.chips) chip.authored = false;
    EXPECT_TRUE(model.attention.empty());
    model.autoSort(false);
    EXPECT_EQ(model.bandPosition(model.liveChip(8)->band), 3);
}

// Direct 4 sits half a step above the divider between groups 2 and 3, too
// near it for a clear answer: it goes where its place falls, still unclear,
// and room 12 that it links goes with it. A locked sample in the same spot
// and a silent one (no place at all) stay where they are.
TEST(AutoSort, AnUnclearSampleGoesWhereItsPlaceFalls) {
    Zov6Model source = library();
    source.samples[3].extras.push_back(tw6::fmt::makeRoomLinksKv({12, 0, 0}));
    Fixture f(source);
    ASSERT_EQ(f.model.bounds.size(), 3u);
    // The clusters' centres run from -39.5 to -9.5 dB over the scale 0 to 127.
    const auto levelAt = [](double place) { return -39.5 + place * 30.0 / 127.0; };
    const double nearDivider = levelAt(f.model.bounds[1] + 0.5);
    f.model.setHitMeasurement(4, measured(nearDivider));
    f.model.setHitMeasurement(5, measured(nearDivider));
    f.chip(5).sortLocked = true;
    Measurement silent = measured(-60);
    silent.hasValue = false;
    f.model.setHitMeasurement(6, silent);
    f.model.prepareHitSort();
    const auto& hint = f.model.hints.at(4);
    EXPECT_FALSE(hint.clear);
    EXPECT_TRUE(hint.moved);
    EXPECT_EQ(hint.band, 2u);
    EXPECT_FALSE(f.model.hints.at(12).clear);  // as clear as its direct

    EXPECT_EQ(f.model.autoSort(false), 6u);  // 3, 4, 7, 8 and the rooms of 3 and 4
    const auto g = f.groups();
    EXPECT_EQ(g.at(4), 2);
    EXPECT_EQ(g.at(12), 2);
    EXPECT_EQ(g.at(5), 0);  // locked
    EXPECT_EQ(g.at(6), 0);  // no place
    EXPECT_EQ(g.at(3), 1);
    EXPECT_EQ(g.at(7), 3);
}

TEST(AutoSort, LockedSamplesStay) {
    Fixture f;
    f.chip(8).sortLocked = true;
    ++f.model.sortGeneration;
    f.model.autoSort(false);
    EXPECT_EQ(f.groups().at(8), 0);
    EXPECT_EQ(f.groups().at(7), 3);
}

TEST(AutoSort, ALockedRoomHoldsItsWholeUnitInPlace) {
    Zov6Model source = library();
    // Direct 3 also links room 12, and direct 5 links room 12 too: one unit
    // of 3, 5, 11 and 12.
    source.samples[2].extras.clear();
    source.samples[2].extras.push_back(tw6::fmt::makeRoomLinksKv({11, 0, 0}));
    source.samples[4].extras.push_back(tw6::fmt::makeRoomLinksKv({11, 0, 0}));
    Fixture f(source);
    f.chip(11).sortLocked = true;
    ++f.model.sortGeneration;
    f.model.autoSort(false);
    const auto g = f.groups();
    EXPECT_EQ(g.at(3), 0);
    EXPECT_EQ(g.at(5), 0);
    EXPECT_EQ(g.at(11), 0);
    EXPECT_EQ(g.at(4), 1);  // the rest still sorts
    EXPECT_EQ(g.at(6), 2);
}

TEST(AutoSort, ARoomLinkedFromTwoDirectsFollowsOnlyWhenTheyAgree) {
    struct Case {
        std::uint64_t secondDirect;
        std::int32_t roomGroup;
    };
    // Directs 3 and 4 both go to group 1; directs 3 and 5 disagree.
    for (const Case& c : {Case{4, 1}, Case{5, 0}}) {
        Zov6Model source = library();
        source.samples[c.secondDirect - 1].extras.push_back(tw6::fmt::makeRoomLinksKv({11, 0, 0}));
        Fixture f(source);
        f.model.autoSort(false);
        EXPECT_EQ(f.groups().at(11), c.roomGroup) << c.secondDirect;
        EXPECT_EQ(f.model.units.at(11), f.model.units.at(3));
        EXPECT_EQ(f.model.units.at(c.secondDirect), f.model.units.at(3));
    }
}

TEST(AutoSort, StepMovesOnlyTheFirstUnitWithAMove) {
    Fixture f;
    f.model.autoSort(true);
    auto g = f.groups();
    EXPECT_EQ(g.at(3), 1);
    EXPECT_EQ(g.at(11), 1);  // the room of 3's unit moves along
    EXPECT_EQ(g.at(4), 0);
    EXPECT_EQ(g.at(8), 0);
    f.model.autoSort(true);
    g = f.groups();
    EXPECT_EQ(g.at(4), 1);
    EXPECT_EQ(g.at(5), 0);
    EXPECT_EQ(f.sink.done(), 2u);
}

TEST(AutoSort, NothingToMoveRunsNoCommand) {
    Fixture f;
    f.model.autoSort(false);
    ASSERT_EQ(f.sink.done(), 1u);
    const std::uint64_t edits = f.model.editCount;
    f.model.autoSort(false);  // everything is where it belongs now
    EXPECT_EQ(f.sink.done(), 1u);
    EXPECT_EQ(f.model.editCount, edits);

    // One group: no dividers, so nobody moves.
    Zov6Model single = library();
    single.mtad.bands.resize(1);
    Fixture one(single);
    one.model.autoSort(false);
    EXPECT_EQ(one.sink.done(), 0u);
}

TEST(AutoSort, HintsAreComputedOncePerChange) {
    Fixture f;
    f.model.prepareHitSort();
    EXPECT_EQ(f.model.hintGeneration, f.model.sortGeneration);
    f.model.hints.at(1).band = 3;  // a recomputation would overwrite this
    f.model.prepareHitSort();
    EXPECT_EQ(f.model.hints.at(1).band, 3u);
    f.model.setHitMeasurement(1, measured(-40));
    f.model.prepareHitSort();
    EXPECT_EQ(f.model.hints.at(1).band, 0u);
}

TEST(AutoSort, RepeatedOrZeroUidsGiveNoHints) {
    for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{2}}) {
        Fixture f;
        // A second chip that counts as live: its uid is one the live index
        // knows (2), or 0 made known.
        ZChip copy = f.chip(1);
        copy.uid = bad;
        f.model.chips.push_back(copy);
        if (bad == 0) f.model.liveIndex[0] = static_cast<std::uint32_t>(f.model.chips.size() - 1);
        ++f.model.sortGeneration;
        f.model.prepareHitSort();
        EXPECT_TRUE(f.model.hints.empty()) << bad;
        EXPECT_TRUE(f.model.units.empty()) << bad;
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
