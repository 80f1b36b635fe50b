/*
 * Checks how an edited model is laid back over the library it was opened from. A test builds a
 * source library, opens it, changes the edit model through its fields or commands, and hands both
 * to projectForSave, which returns a new library and leaves its two inputs alone. Stored values
 * that the edit did not change are expected to come through as they were, unknown keys included.
 * Model and source must belong together, so a test that changes the source afterwards opens it
 * again. Results are then pruned and validated in that order, the way a save treats them.
 */
#include "editing/SaveProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "analysis/HitMeasurement.h"
#include "editing/RoomPairing.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"
#include "format/Container.h"
#include "format/ModelPruning.h"
#include "format/ModelValidation.h"
#include "format/SmplChunk.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::ArticulationDef;
using tw6::fmt::DynamicsBand;
using tw6::fmt::LayerDef;
using tw6::fmt::RawKv;
using tw6::fmt::SmplEntry;
using tw6::fmt::Zov6Model;

tw6::fmt::Hash128 hashOf(std::uint8_t seed) {
    tw6::fmt::Hash128 h{};
    // Bytes count up from the seed and wrap at 256, so each seed gives its own hash and a mixed-up
    // row shows at once.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(seed + i);
    return h;
}

DynamicsBand record(std::uint64_t id, std::optional<std::string> name, std::optional<double> impulse) {
    DynamicsBand b;
    b.band = id;
    b.name = std::move(name);
    // Without an impulse the record gets no such key at all, which is not the same as a stored
    // impulse of 0.
    if (impulse) b.extras.push_back(tw6::fmt::makeGroupImpulseKv(*impulse));
    return b;
}

// Kind and level stay absent when not given. The level test depends on that, since an absent level
// and a stored one are treated differently.
LayerDef layer(std::uint64_t id, const char* name, std::optional<std::uint64_t> kind,
               std::optional<double> level = std::nullopt) {
    LayerDef l;
    l.id = id;
    l.name = name;
    l.kind = kind;
    l.level = level;
    return l;
}

// A row of a whole-file sample with a stored, still valid measurement.
SmplEntry storedRow(std::uint64_t uid, const char* name, std::uint64_t layerId, std::uint64_t bandId) {
    SmplEntry r;
    r.uid = uid;
    r.audi_uid = uid;
    r.name = name;
    r.layer_id = layerId;
    r.articulation_id = 1;
    r.band_id = bandId;
    r.rate = 48000;
    r.bits = 24;
    r.channels = 1;
    r.frames = 1000;
    r.peak = 0.9;
    r.rms = 0.25;
    r.codec = 0;
    // Derived from the uid, so no two rows of the source share a hash.
    r.plain_hash = hashOf(static_cast<std::uint8_t>(uid));
    tw6::lib::hitsort::Measurement m;
    m.ok = true;
    m.hasValue = true;
    m.level = -12.5;
    m.onsetFrame = 10;
    // Written once the audio fields and the hash are filled in, so the measurement goes onto a
    // finished row.
    tw6::lib::hitsort::writeMeasurement(r, m);
    return r;
}

// Two matching group records, a Direct and a Room A channel, one
// articulation, three rows; unknown keys and chunks the editor never models.
Zov6Model sourceLibrary() {
    Zov6Model m;
    m.mtad.name = "Kit";
    m.mtad.drum_type = "ride";
    // Well above the stored uids 3 to 5. Tests that add samples use uids from 60, which are clear
    // of both.
    m.mtad.next_uid = 50;
    m.mtad.layers = {layer(1, "Direct", 0), layer(2, "Room A", 1)};
    ArticulationDef center;
    center.id = 1;
    center.name = "CENTER";
    m.mtad.articulations = {center};
    DynamicsBand soft = record(1, "Soft", 0.25);
    soft.lower = 0.0;
    soft.upper = 0.5;
    // A key the editor does not model, placed after the impulse; a rebuilt record has to carry it
    // along.
    soft.extras.push_back({9, {0x01}});
    DynamicsBand hard = record(2, "Hard", 0.75);
    hard.lower = 0.5;
    hard.upper = 1.0;
    m.mtad.bands = {soft, hard};
    m.mtad.extras.push_back({40, {0x63, 'a', 'b', 'c'}});
    m.samples = {storedRow(3, "Snare Direct", 1, 1), storedRow(4, "Snare Room A", 2, 1),
                 storedRow(5, "Snare 2 Direct", 1, 2)};
    // Links the pair in both directions: row 3 lists room 4 in the first of three slots, and row 4
    // names 3 as its direct sample. Deleting either one must therefore clear the reference held by
    // the other.
    m.samples[0].extras.push_back(tw6::fmt::makeRoomLinksKv({4, 0, 0}));
    // The links were appended behind the measurement keys, but extras are kept in key order, and
    // the comparison of whole libraries would notice a different order.
    std::stable_sort(m.samples[0].extras.begin(), m.samples[0].extras.end(),
                     [](const RawKv& a, const RawKv& b) { return a.key < b.key; });
    m.samples[1].direct_uid = 3;
    m.samples[2].extras.push_back({1003, {0xF5}});
    m.samples[2].take = 7;
    // The highest key of the row, so it must still be the last one after a projection that
    // rewrites keys before it.
    m.samples[2].extras.push_back({2000, {0x01}});
    tw6::fmt::PreservedChunk phdm{tw6::fmt::makeChunkType("PHDM"), 0, 2, 0, {1, 2}, true};
    tw6::fmt::PreservedChunk xtra{tw6::fmt::chunk::kXtra, 0, 1, 0, {9}, false};
    // PHDM goes last on purpose: the unedited test drops it from its expected library with
    // pop_back.
    m.preserved = {xtra, phdm};
    return m;
}

Zov6Model project(const ZovEditModel& model, const Zov6Model& source) {
    auto r = projectForSave(model, source);
    EXPECT_TRUE(r.ok());
    // A result that succeeded still answers error(), with the default code and an empty message.
    // This checks that no real error is hidden behind a success.
    EXPECT_EQ(r.error().code, tw6::fmt::ErrorCode::ReadIo);
    EXPECT_TRUE(r.error().message.empty());
    return std::move(r).value();
}

// What every save does with a projection before writing it.
void expectSavable(const Zov6Model& projected, const char* what) {
    // Pruning comes first because the pruned library is the one that gets written, so that is the
    // one that has to be valid.
    const auto pruned = tw6::fmt::pruneEmptyGroups(projected);
    // ASSERT leaves only this helper, before pruned is read; the calling test goes on.
    ASSERT_TRUE(pruned.ok()) << what << ": " << pruned.error().message;
    const auto valid = tw6::fmt::validateModel(pruned->model);
    EXPECT_TRUE(valid.ok()) << what << ": " << valid.error().message;
}

// Takes the pointer without a check, so the uid must belong to a live sample.
ZChip& chipOf(ZovEditModel& model, std::uint64_t uid) { return *model.liveChip(uid); }

// Adds a new live sample at the end of the group at `group`.
ZChip& addChip(ZovEditModel& model, std::uint64_t uid, std::uint32_t group, const char* name = "",
               std::uint32_t articulation = 0) {
    // Puts the chip in place without a command, so there is nothing to undo and the model's own
    // records must be kept in step here: the entry, the live index, the live count, the group's
    // membership and the next uid.
    ZChip chip;
    chip.uid = uid;
    chip.articulation = articulation;
    chip.name = name;
    chip.rate = 44100;
    chip.bits = 32;
    chip.channels = 2;
    chip.frames = 500;
    chip.playbackEnd = 500;
    chip.level = 0.125;
    chip.contentHash = hashOf(99);
    model.chips.push_back(chip);
    const auto index = static_cast<std::uint32_t>(model.chips.size() - 1);
    model.liveIndex[uid] = index;
    ++model.liveCount;
    // Attaches the stored entry, not the local chip it was copied from, as changes to the local
    // one would be lost. The group index is turned into an id here.
    model.attachToBand(model.chips[index], model.bandIds[group], model.takePositionKey());
    // The larger value wins, so uids may be added out of order: 61 and then 60 still leaves 62.
    model.nextUid = std::max(model.nextUid, uid + 1);
    return model.chips[index];
}

TEST(ProjectForSave, AnUneditedLibraryComesBackWithOnlyTheListedDifferences) {
    Zov6Model source = sourceLibrary();
    source.samples[0].layer_id.reset();  // the open fills channel id 1 in
    source.samples[1].articulation_id.reset();
    ZovEditModel model;
    model.openFromModel(source);
    const Zov6Model projected = project(model, source);

    // Starts from the source and applies each allowed difference: the PHDM chunk is dropped, the
    // next uid comes from the model, and the two ids taken out above are filled in. Comparing
    // whole libraries makes any other difference fail.
    Zov6Model expected = source;
    expected.preserved.pop_back();  // PHDM
    expected.mtad.next_uid = model.nextUid;
    expected.samples[0].layer_id = 1;
    expected.samples[1].articulation_id = 1;
    EXPECT_EQ(projected, expected);
    expectSavable(projected, "unedited");
}

TEST(ProjectForSave, FillsAFreshSourceFromTheEdit) {
    // Two groups, one channel, one articulation, three samples, no source.
    const Zov6Model empty;
    ZovEditModel model;
    model.openFromModel(empty);
    // Opening leaves a group behind even when the library has none, so it is cleared before the
    // two groups of this test are made. Both lists go together, because bandIds has to match bands
    // by index.
    model.bands.clear();
    model.bandIds.clear();
    for (const char* name : {"Soft", "Loud"}) {
        ZovEditModel::Band band;
        band.id = model.nextBandId++;
        band.name = name;
        // The list is still empty on the first pass, as the band is pushed at the end: Soft gets
        // 0.25 and Loud 0.75.
        band.impulse = model.bands.empty() ? 0.25 : 0.75;
        model.bandIds.push_back(band.id);
        model.bands.push_back(std::move(band));
    }
    // Two groups need one bound between them. It is on a scale of 0 to 127 and is saved as 64 /
    // 127, about 0.504, both as the upper end of the first record and as the lower end of the
    // second.
    model.bounds = {64};
    addChip(model, 1, 0, "a");
    addChip(model, 2, 1, "b");
    addChip(model, 3, 0);
    const Zov6Model p = project(model, empty);

    ASSERT_EQ(p.mtad.bands.size(), 2u);
    EXPECT_EQ(p.mtad.bands[0].band, 1u);
    EXPECT_EQ(p.mtad.bands[0].name, "Soft");
    EXPECT_EQ(p.mtad.bands[0].lower, 0.0);
    EXPECT_EQ(p.mtad.bands[0].upper, 64 / 127.0);
    EXPECT_EQ(tw6::fmt::readGroupImpulse(p.mtad.bands[0]), 0.25);
    EXPECT_EQ(p.mtad.bands[1].band, 2u);
    EXPECT_EQ(p.mtad.bands[1].lower, 64 / 127.0);
    EXPECT_EQ(p.mtad.bands[1].upper, 1.0);
    EXPECT_EQ(tw6::fmt::readGroupImpulse(p.mtad.bands[1]), 0.75);
    ASSERT_EQ(p.mtad.layers.size(), 1u);
    // The channel made for a library without any has no stored record to copy, so it is written
    // out with the custom kind.
    EXPECT_EQ(p.mtad.layers[0], layer(1, "Direct", tw6::fmt::kLayerKindCustom));
    ASSERT_EQ(p.mtad.articulations.size(), 1u);
    EXPECT_EQ(p.mtad.articulations[0].name, "CENTER");
    ASSERT_EQ(p.samples.size(), 3u);
    EXPECT_EQ(p.mtad.next_uid, 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        const SmplEntry& r = p.samples[i];
        EXPECT_EQ(r.uid, i + 1);
        EXPECT_EQ(r.audi_uid, r.uid);
        EXPECT_EQ(r.codec, 0u);
        // The chip's level is what a row stores as its rms.
        EXPECT_EQ(r.rms, 0.125);
        EXPECT_EQ(r.rate, 44100u);
        EXPECT_EQ(r.bits, 32u);
        EXPECT_EQ(r.channels, 2u);
        EXPECT_EQ(r.frames, 500u);
        EXPECT_EQ(r.layer_id, 1u);
        EXPECT_EQ(r.articulation_id, 1u);
        EXPECT_EQ(r.plain_hash, hashOf(99));
        // Values that are still at their defaults are left out of a new row, not written as 0 or
        // false.
        EXPECT_FALSE(r.gain || r.tune || r.mute || r.solo || r.peak || r.audt_uid || r.head_frames);
        // Playing from 0 to 500 is the whole of 500 frames, so no range is stored.
        EXPECT_FALSE(r.playback_start || r.playback_end);
    }
    EXPECT_EQ(p.samples[1].band_id, 2u);
    EXPECT_EQ(p.samples[2].band_id, 1u);
    EXPECT_FALSE(p.samples[2].name);  // an empty name is not written
    expectSavable(p, "fresh");
}

TEST(ProjectForSave, ALibraryWithoutGroupRecordsGetsOneRecord) {
    Zov6Model source = sourceLibrary();
    // The records and the ids pointing at them go together, so the source is one that never had
    // groups.
    source.mtad.bands.clear();
    for (auto& row : source.samples) row.band_id.reset();
    ZovEditModel model;
    model.openFromModel(source);
    const Zov6Model p = project(model, source);
    ASSERT_EQ(p.mtad.bands.size(), 1u);
    EXPECT_EQ(p.mtad.bands[0].band, 1u);
    EXPECT_EQ(p.mtad.bands[0].lower, 0.0);
    EXPECT_EQ(p.mtad.bands[0].upper, 1.0);
    EXPECT_EQ(p.mtad.bands[0].name, model.bands[0].name);
    // Nothing in the source gives an impulse, so the single group gets the middle value.
    EXPECT_EQ(tw6::fmt::readGroupImpulse(p.mtad.bands[0]), 0.5);
    for (const auto& row : p.samples) EXPECT_FALSE(row.band_id);  // group 1 needs no id
    expectSavable(p, "no records");
}

TEST(ProjectForSave, GroupRecordsAreRebuiltFromTheEditedGroups) {
    Zov6Model source = sourceLibrary();
    source.mtad.bands[1].name.reset();  // shown as "Band 2"
    ZovEditModel model;
    model.openFromModel(source);
    model.bands[0].name = "Ghost";
    model.bands[1].impulse = 0.875;
    model.bounds = {40};
    // The fields above were changed without a command, so the flag that asks for rebuilt records
    // is set by hand.
    model.groupsEdited = true;
    Zov6Model p = project(model, source);
    ASSERT_EQ(p.mtad.bands.size(), 2u);
    const DynamicsBand& first = p.mtad.bands[0];
    EXPECT_EQ(first.name, "Ghost");
    EXPECT_EQ(first.lower, 0.0);
    EXPECT_EQ(first.upper, 40 / 127.0);
    // The unknown key of the record is kept, the impulse replaced, in key order.
    ASSERT_EQ(first.extras.size(), 2u);
    // The impulse of this group was not edited, so the rebuilt key equals the stored one; 9
    // follows it because extras stay in key order.
    EXPECT_EQ(first.extras[0], tw6::fmt::makeGroupImpulseKv(0.25));
    EXPECT_EQ(first.extras[1].key, 9u);
    const DynamicsBand& second = p.mtad.bands[1];
    EXPECT_FALSE(second.name);  // still "Band 2": stays unnamed
    EXPECT_EQ(second.lower, 40 / 127.0);
    EXPECT_EQ(second.upper, 1.0);
    EXPECT_EQ(tw6::fmt::readGroupImpulse(second), 0.875);
    expectSavable(p, "rebuilt");

    // Projects the same source again with one more change. The name now differs from the one shown
    // for an unnamed record, so it has to be written.
    model.bands[1].name = "Loud";
    p = project(model, source);
    EXPECT_EQ(p.mtad.bands[1].name, "Loud");
    expectSavable(p, "renamed");
}

TEST(ProjectForSave, RecordsNotNumberedOneToNAreRebuiltEvenWithoutAnEdit) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> ids;
    };
    // In none of these lists do the ids read 1, 2, 3 by position. Each is therefore rebuilt,
    // although groupsEdited stays false.
    const Case cases[] = {
        {"records 2, 1, 7", {2, 1, 7}},
        {"records 10, 20, 30", {10, 20, 30}},
        {"a repeated record", {1, 1, 2}},
    };
    for (const Case& c : cases) {
        Zov6Model source = sourceLibrary();
        source.mtad.bands.clear();
        for (std::uint64_t id : c.ids) source.mtad.bands.push_back(record(id, "G" + std::to_string(id), std::nullopt));
        // No record in the table has id 3, yet the rows stay at 3 after the save: a row's band id
        // counts the groups by position. That is why the records must end up numbered the same
        // way.
        source.samples[0].band_id = 3;
        source.samples[1].band_id = 3;
        source.samples[2].band_id = 1;
        ZovEditModel model;
        model.openFromModel(source);
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.mtad.bands.size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(p.mtad.bands[i].band, i + 1) << c.what;
            EXPECT_EQ(p.mtad.bands[i].name, model.bands[i].name) << c.what;
            // The records were stored without an impulse, so the value compared here is the one
            // the model filled in when it opened them.
            EXPECT_EQ(tw6::fmt::readGroupImpulse(p.mtad.bands[i]), model.bands[i].impulse) << c.what;
        }
        EXPECT_EQ(p.samples[0].band_id, 3u) << c.what;
        expectSavable(p, c.what);
    }
}

TEST(ProjectForSave, DrumTypeWordIsWrittenOnlyWhenTheTypeChanged) {
    struct Case {
        std::optional<std::string> stored;
        std::uint8_t edited;
        std::optional<std::string> written;
    };
    // The stored word is read as a type number and only a different number replaces it: "ride"
    // with 4 stays, with 0 it becomes "kick". No stored word counts as 5, so 5 over nothing writes
    // nothing, while 5 over "snare" writes "unknown". Number 9 is written as "unknown" as well.
    const Case cases[] = {
        {"ride", 4, "ride"},         {"ride", 0, "kick"},       {"snare", 5, "unknown"},
        {std::nullopt, 5, std::nullopt}, {std::nullopt, 2, "hh"}, {"Kick", 9, "unknown"},
        {"hihat", 3, "tom"},
    };
    for (const Case& c : cases) {
        Zov6Model source = sourceLibrary();
        source.mtad.drum_type = c.stored;
        ZovEditModel model;
        model.openFromModel(source);
        model.drumType = c.edited;
        const Zov6Model p = project(model, source);
        EXPECT_EQ(p.mtad.drum_type, c.written) << c.stored.value_or("(none)") << " -> " << int(c.edited);
        expectSavable(p, "drum type");
    }
}

TEST(ProjectForSave, ChannelLevelsFollowTheLevelRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        LayerDef stored;
        std::optional<double> edited;
        std::optional<double> written;
    };
    // The edited level is compared with what the stored record counts as: its own level, or
    // without one 0 for kind 1 and 1 for the rest. So 1.0 over a room without a level is written,
    // while 1.0 over kind 0 without a level leaves it absent. Two NaNs count as equal here,
    // although == would call them different.
    const Case cases[] = {
        {"no edited level", layer(2, "R", 1, 0.5), std::nullopt, 0.5},
        {"edited differs", layer(2, "R", 1, 0.5), 0.25, 0.25},
        {"edited equals stored", layer(2, "R", 1, 0.5), 0.5, 0.5},
        {"room without level counts 0", layer(2, "R", 1), 0.0, std::nullopt},
        {"room without level, edited 1", layer(2, "R", 1), 1.0, 1.0},
        {"other without level counts 1", layer(2, "R", 0), 1.0, std::nullopt},
        {"custom without kind counts 1", layer(2, "R", std::nullopt), 0.0, 0.0},
        {"NaN over NaN is no change", layer(2, "R", 1, nan), nan, nan},
        {"NaN over a number", layer(2, "R", 1, 0.5), nan, nan},
    };
    for (const Case& c : cases) {
        // Each case runs twice, because channels are written in two ways, over the source list or
        // as a new list in id order. The level rule has to give the same result in both.
        for (bool reorder : {false, true}) {
            Zov6Model source = sourceLibrary();
            source.mtad.layers[1] = c.stored;
            ZovEditModel model;
            model.openFromModel(source);
            model.channels[1].editedLevel = c.edited;
            model.defsEdited = reorder;
            const Zov6Model p = project(model, source);
            expectSavable(p, c.what);
            const auto level = p.mtad.layers[1].level;
            ASSERT_EQ(level.has_value(), c.written.has_value()) << c.what;
            // Both sides are absent here, as the assertion above showed, so there is no number to
            // compare.
            if (!level) continue;
            // NaN is not equal to itself, so this case cannot go through EXPECT_EQ.
            if (std::isnan(*c.written)) {
                EXPECT_TRUE(std::isnan(*level)) << c.what;
            } else {
                EXPECT_EQ(*level, *c.written) << c.what;
            }
        }
    }
}

TEST(ProjectForSave, DefinitionsMadeInTheEditorAreAppendedOrListedInDisplayOrder) {
    Zov6Model source = sourceLibrary();
    ZovEditModel model;
    model.openFromModel(source);
    ZovEditModel::NamedDef roomB;
    roomB.id = 3;
    roomB.name = "Room B";
    roomB.editorKind = 2;
    roomB.editedLevel = 0.5;
    // Pushed without setting defsEdited: the two source channels must come through unchanged, with
    // the new one after them.
    model.channels.push_back(roomB);
    ZovEditModel::NamedDef edge;
    edge.id = 2;
    edge.name = "EDGE";
    model.articulations.push_back(edge);
    addChip(model, 60, 0, "Edge hit", 1);  // a user, so that pruning keeps it

    Zov6Model p = project(model, source);
    ASSERT_EQ(p.mtad.layers.size(), 3u);
    EXPECT_EQ(p.mtad.layers[0], source.mtad.layers[0]);
    EXPECT_EQ(p.mtad.layers[1], source.mtad.layers[1]);
    // A channel made in the editor has no stored kind, so its editor kind 2 does not show; it is
    // saved as custom with its edited level.
    EXPECT_EQ(p.mtad.layers[2], layer(3, "Room B", tw6::fmt::kLayerKindCustom, 0.5));
    ASSERT_EQ(p.mtad.articulations.size(), 2u);
    EXPECT_EQ(p.mtad.articulations[1].id, 2u);
    EXPECT_EQ(p.mtad.articulations[1].name, "EDGE");

    // Reordered: ids renumbered and listed by id; copies keep their unknown keys.
    source.mtad.layers[1].extras.push_back({12, {0x02}});
    // The source has just changed, so it is opened again. That also drops the channel,
    // articulation and sample added above, which is why two channels are expected next.
    model.openFromModel(source);
    // Swaps only the ids, while the model still lists Direct first. The saved list goes by id, so
    // Room A comes first with its unknown key, and the rows swap ids with their channels.
    model.channels[0].id = 2;
    model.channels[1].id = 1;
    model.defsEdited = true;
    p = project(model, source);
    ASSERT_EQ(p.mtad.layers.size(), 2u);
    EXPECT_EQ(p.mtad.layers[0].id, 1u);
    EXPECT_EQ(p.mtad.layers[0].name, "Room A");
    EXPECT_EQ(p.mtad.layers[0].extras.size(), 1u);
    EXPECT_EQ(p.mtad.layers[1].id, 2u);
    EXPECT_EQ(p.mtad.layers[1].name, "Direct");
    EXPECT_EQ(p.samples[0].layer_id, 2u);  // rows follow their channel's new id
    EXPECT_EQ(p.samples[1].layer_id, 1u);
    expectSavable(p, "reordered");
}

TEST(ProjectForSave, RowFieldsAreWrittenOnlyWhereTheEditDiffers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case has three steps: storeRow changes the third source row before it is opened, edit
    // changes the chip made from it, and check reads the same row after the projection.
    struct Case {
        const char* what;
        std::function<void(SmplEntry&)> storeRow;  // the source row before opening
        std::function<void(ZChip&)> edit;
        std::function<void(const SmplEntry&)> check;
    };
    const std::vector<Case> cases = {
        {"gain 0 over stored 3 is written", [](SmplEntry& r) { r.gain = 3.0; }, [](ZChip& c) { c.gain = 0.0; },
         [](const SmplEntry& r) { EXPECT_EQ(r.gain, 0.0); }},
        {"unchanged absent gain stays absent", [](SmplEntry&) {}, [](ZChip&) {},
         [](const SmplEntry& r) { EXPECT_FALSE(r.gain); }},
        {"NaN tune always written", [](SmplEntry&) {}, [nan](ZChip& c) { c.tune = nan; },
         [](const SmplEntry& r) { EXPECT_TRUE(r.tune && std::isnan(*r.tune)); }},
        {"mute and solo", [](SmplEntry& r) { r.solo = true; },
         [](ZChip& c) {
             // Solo is stored as true and switched off here, so it must be saved as an explicit
             // false. Dropping the key would do for an absent value, but this one has a stored
             // value to replace.
             c.mute = true;
             c.solo = false;
         },
         [](const SmplEntry& r) {
             EXPECT_EQ(r.mute, true);
             EXPECT_EQ(r.solo, false);
         }},
        {"playback range against the frames rule", [](SmplEntry&) {},
         [](ZChip& c) {
             // The start is left at 0 and needs no key; the end of 800 differs from the row's 1000
             // frames and does.
             c.playbackStart = 0;
             c.playbackEnd = 800;
         },
         [](const SmplEntry& r) {
             EXPECT_FALSE(r.playback_start);
             EXPECT_EQ(r.playback_end, 800u);
         }},
        {"a new name is written", [](SmplEntry&) {}, [](ZChip& c) { c.name = "Renamed"; },
         [](const SmplEntry& r) { EXPECT_EQ(r.name, "Renamed"); }},
        {"an empty name never clears one", [](SmplEntry&) {}, [](ZChip& c) { c.name.clear(); },
         [](const SmplEntry& r) { EXPECT_EQ(r.name, "Snare 2 Direct"); }},
        {"first group and no band id", [](SmplEntry& r) { r.band_id.reset(); }, [](ZChip&) {},
         [](const SmplEntry& r) { EXPECT_FALSE(r.band_id); }},
        {"replaced audio", [](SmplEntry& r) {
             // References and a codec that describe the old audio. The replacement must drop
             // audt_uid and put the codec back to 0, while head_frames stays.
             r.audt_uid = 40;
             r.head_frames = 100;
             r.codec = 1;
         },
         [](ZChip& c) {
             // A version other than 0 marks the audio as replaced. That is what makes the row take
             // its rate, bits, channels, frames and level from the chip.
             c.audioVersion = 2;
             c.rate = 96000;
             c.bits = 32;
             c.channels = 2;
             c.frames = 300;
             c.playbackEnd = 300;
             c.level = 0.5;
             c.contentHash.reset();
         },
         [](const SmplEntry& r) {
             EXPECT_EQ(r.rate, 96000u);
             EXPECT_EQ(r.bits, 32u);
             EXPECT_EQ(r.channels, 2u);
             EXPECT_EQ(r.frames, 300u);
             EXPECT_EQ(r.rms, 0.5);
             EXPECT_EQ(r.codec, 0u);
             EXPECT_EQ(r.audi_uid, r.uid);
             EXPECT_FALSE(r.audt_uid);
             EXPECT_EQ(r.peak, 0.9);         // not touched
             EXPECT_EQ(r.head_frames, 100u);  // not touched
             // The chip has no hash for the new audio, so the old one must go, and the stored
             // measurement of the old audio may no longer read as valid.
             EXPECT_FALSE(r.plain_hash);
             EXPECT_FALSE(tw6::lib::hitsort::readMeasurement(r).ok);
         }},
        {"sort lock and measurement follow the chip", [](SmplEntry&) {},
         [](ZChip& c) {
             // Both values live in the row's extras, so writing them must leave the other extras
             // in place and in order, key 2000 still last.
             c.sortLocked = false;
             c.measurement.level = -3.0;
         },
         [](const SmplEntry& r) {
             EXPECT_FALSE(tw6::lib::hitsort::readSortLock(r));
             EXPECT_EQ(tw6::lib::hitsort::readMeasurement(r).level, -3.0);
             EXPECT_EQ(r.take, 7u);  // untouched fields pass through
             EXPECT_EQ(r.extras.back().key, 2000u);
         }},
    };
    for (const Case& c : cases) {
        Zov6Model source = sourceLibrary();
        c.storeRow(source.samples[2]);
        ZovEditModel model;
        model.openFromModel(source);
        // Sample 5 is the third source row, the one storeRow changed and the one checked below.
        c.edit(chipOf(model, 5));
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.samples.size(), 3u) << c.what;
        SCOPED_TRACE(c.what);
        c.check(p.samples[2]);
        expectSavable(p, c.what);
    }
}

TEST(ProjectForSave, MovedSamplesTakeTheirGroupsPosition) {
    Zov6Model source = sourceLibrary();
    ZovEditModel model;
    model.openFromModel(source);
    // The move takes a group index, the row a band id: index 1 becomes id 2.
    model.moveChips({3}, 1);
    const Zov6Model p = project(model, source);
    EXPECT_EQ(p.samples[0].band_id, 2u);
    EXPECT_TRUE(tw6::lib::hitsort::readSortLock(p.samples[0]));  // a hand move locks
}

TEST(ProjectForSave, DeletedSamplesLeaveNoRowAndNoReference) {
    {
        Zov6Model source = sourceLibrary();
        ZovEditModel model;
        model.openFromModel(source);
        // Retires the sample without a command. Its row must go, and so must the link to it that
        // row 3 still has in the source.
        model.retireLive(4);  // the room
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.samples.size(), 2u);
        EXPECT_EQ(p.samples[1].uid, 5u);
        EXPECT_EQ(tw6::fmt::readRoomLinks(p.samples[0]), (std::array<std::uint64_t, 3>{0, 0, 0}));
        expectSavable(p, "room deleted");
    }
    {
        Zov6Model source = sourceLibrary();
        ZovEditModel model;
        model.openFromModel(source);
        // The other way round: the room sample stays and keeps its row, but may not name a direct
        // sample that is no longer saved.
        model.retireLive(3);  // the direct
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.samples.size(), 2u);
        EXPECT_EQ(p.samples[0].uid, 4u);
        EXPECT_FALSE(p.samples[0].direct_uid);
        expectSavable(p, "direct deleted");
    }
}

// Deletes definition `index` the way the editor does: samples on it are
// removed, samples on later definitions shift down.
void deleteDefinition(ZovEditModel& model, bool isChannel, std::uint32_t index) {
    auto cmd = std::make_unique<DeleteDefCmd>();
    cmd->isChannel = isChannel;
    cmd->index = index;
    // Copied before the command runs, since the definition is gone from the model afterwards and
    // undo needs it.
    cmd->def = model.defs(isChannel)[index];
    cmd->savedFilter = model.filter;
    for (std::size_t i = 0; i < model.chips.size(); ++i) {
        const ZChip& chip = model.chips[i];
        const std::uint32_t at = isChannel ? chip.channel : chip.articulation;
        // Tombstones and samples on earlier definitions are left out: the first are gone already,
        // and the second keep their index.
        if (!model.isLive(chip.uid) || at < index) continue;
        cmd->entries.push_back({static_cast<std::uint32_t>(i),
                                at == index ? DeleteDefCmd::kRemoved : DeleteDefCmd::kShifted});
    }
    ASSERT_TRUE(model.runCmd(std::move(cmd)));
}

TEST(ProjectForSave, DeletedDefinitionsLeaveNoReferenceBehind) {
    {
        Zov6Model source = sourceLibrary();
        ZovEditModel model;
        model.openFromModel(source);
        deleteDefinition(model, true, 1);  // Room A, with its room sample
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.mtad.layers.size(), 1u);
        EXPECT_EQ(p.mtad.layers[0].id, 1u);
        ASSERT_EQ(p.samples.size(), 2u);
        for (const SmplEntry& row : p.samples) EXPECT_EQ(row.layer_id, 1u);
        EXPECT_EQ(tw6::fmt::readRoomLinks(p.samples[0]), (std::array<std::uint64_t, 3>{0, 0, 0}));
        expectSavable(p, "channel deleted");
    }
    {
        Zov6Model source = sourceLibrary();
        ArticulationDef edge;
        edge.id = 2;
        edge.name = "EDGE";
        source.mtad.articulations.push_back(edge);
        // Puts sample 5 on the second articulation before opening, so that one sample survives
        // when the first is deleted.
        source.samples[2].articulation_id = 2;
        ZovEditModel model;
        model.openFromModel(source);
        deleteDefinition(model, false, 0);  // CENTER, with samples 3 and 4
        const Zov6Model p = project(model, source);
        ASSERT_EQ(p.mtad.articulations.size(), 1u);
        EXPECT_EQ(p.mtad.articulations[0].name, "EDGE");
        ASSERT_EQ(p.samples.size(), 1u);
        EXPECT_EQ(p.samples[0].uid, 5u);
        EXPECT_EQ(p.samples[0].articulation_id, 2u);  // shifted down, id kept
        expectSavable(p, "articulation deleted");
    }
}

TEST(ProjectForSave, NewRowsFollowTheSourceRowsInChipOrderAndTombstonesNeverSave) {
    Zov6Model source = sourceLibrary();
    ZovEditModel model;
    model.openFromModel(source);
    // Added with uid 61 before 60, so that chip order and uid order differ; the saved rows must
    // follow chip order.
    addChip(model, 61, 1, "New B");
    addChip(model, 60, 0, "New A");
    addChip(model, 62, 0, "Gone");
    model.retireLive(62);
    // Taken after the last addChip, since each of those adds to the list this reference points
    // into.
    ZChip& tuned = chipOf(model, 60);
    tuned.gain = 1.5;
    tuned.mute = true;
    tuned.playbackStart = 20;
    const Zov6Model p = project(model, source);
    ASSERT_EQ(p.samples.size(), 5u);
    EXPECT_EQ(p.samples[3].uid, 61u);
    EXPECT_EQ(p.samples[3].band_id, 2u);
    EXPECT_EQ(p.samples[4].uid, 60u);
    EXPECT_EQ(p.samples[4].band_id, 1u);  // always present on a new row
    EXPECT_EQ(p.samples[4].gain, 1.5);
    EXPECT_EQ(p.samples[4].mute, true);
    EXPECT_EQ(p.samples[4].playback_start, 20u);
    // The removed sample 62 has no row but still counts: the next uid is 63, so its uid is not
    // handed out again.
    EXPECT_EQ(p.mtad.next_uid, 63u);
    expectSavable(p, "added");
}

TEST(ProjectForSave, KeepsItsInputsUnchanged) {
    const Zov6Model source = sourceLibrary();
    const Zov6Model copy = source;
    ZovEditModel model;
    model.openFromModel(source);
    // Rebuilt groups and a dropped row give the projection the most reason to change what it
    // reads, here the group records and the link to sample 4.
    model.groupsEdited = true;
    model.retireLive(4);
    // Taken after the edits, so the comparison covers the projection alone.
    const auto before = model.chips;
    project(model, source);
    EXPECT_EQ(source, copy);
    EXPECT_EQ(model.chips, before);
}

TEST(ProjectForSave, TheDefaultChannelOfAFileWithoutChannelsIsSavedAsDirect) {
    Zov6Model source = sourceLibrary();
    source.mtad.layers.clear();
    // Rows must not keep channel ids or pair references once the channels are gone, or the source
    // would not hold together.
    for (auto& row : source.samples) {
        row.layer_id.reset();
        row.direct_uid.reset();
        tw6::lib::hitsort::eraseMetadata(row, tw6::fmt::kSmplKeyRoomLinks);
    }
    ZovEditModel model;
    model.openFromModel(source);
    Zov6Model p = project(model, source);
    ASSERT_EQ(p.mtad.layers.size(), 1u);
    EXPECT_EQ(p.mtad.layers[0].name, "Direct");
    // The save stores each channel's kind in import mode before pairing.
    const std::vector<int> kinds = model.channelKinds(true);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], 0);
    EXPECT_TRUE(pairRoomSamples(p, model).empty());
    for (const auto& row : p.samples) EXPECT_FALSE(row.direct_uid);
    expectSavable(p, "no channels");
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
