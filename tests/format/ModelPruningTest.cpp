/*
 * Exercises pruneEmptyGroups, which returns a copy of a model without the bands, articulations and
 * layers that no row uses. Surviving bands are renumbered from 1 in id order and the rows' band
 * ids follow, while articulations and layers keep their ids. A row that leaves out an id still
 * counts as a user: of band 1, or of the first articulation or layer definition. Unsound
 * definitions all give the same error, and summary histograms are recomputed only when a summary
 * is present. Small builders make the models, and most tests change one further before pruning it.
 */
#include "format/ModelPruning.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tw6::fmt {
namespace {

DynamicsBand band(std::uint64_t id, const char* name = nullptr) {
    DynamicsBand b;
    b.band = id;
    // A null name skips the assignment, so the band keeps its default name.
    if (name) b.name = name;
    return b;
}
ArticulationDef articulation(std::uint64_t id) {
    ArticulationDef a;
    a.id = id;
    return a;
}
LayerDef layer(std::uint64_t id) {
    LayerDef l;
    l.id = id;
    return l;
}

// A row in the given group, articulation and channel (0 leaves the id out).
SmplEntry row(std::uint64_t uid, std::uint64_t bandId, std::uint64_t articulationId = 1, std::uint64_t layerId = 1) {
    SmplEntry r;
    r.uid = uid;
    // Keeps payload uids apart from row uids: row 3 gets 103.
    r.audi_uid = 100 + uid;
    if (bandId) r.band_id = bandId;
    if (articulationId) r.articulation_id = articulationId;
    if (layerId) r.layer_id = layerId;
    return r;
}

// One articulation 1 and one channel 1, used by every row built above.
Zov6Model modelWith(std::vector<DynamicsBand> bands, std::vector<SmplEntry> rows) {
    Zov6Model m;
    // Lies above every uid the builders hand out here: rows go up to 9 and their audi_uid up to
    // 109.
    m.mtad.next_uid = 1000;
    m.mtad.bands = std::move(bands);
    m.mtad.articulations = {articulation(1)};
    m.mtad.layers = {layer(1)};
    m.samples = std::move(rows);
    return m;
}

std::vector<std::uint64_t> bandIds(const Zov6Model& m) {
    std::vector<std::uint64_t> ids;
    for (const auto& b : m.mtad.bands) ids.push_back(b.band);
    return ids;
}

TEST(PruneEmptyGroups, DropsUnusedGroupsAndRenumbersTheRest) {
    DynamicsBand nine = band(9, "loud");
    nine.lower = 0.5;
    nine.extras.push_back(makeGroupImpulseKv(0.75));
    // Stored out of id order: the survivors are sorted by id before renumbering.
    const Zov6Model in = modelWith({nine, band(3), band(7, "soft")}, {row(1, 7), row(2, 9), row(3, 9)});
    auto r = pruneEmptyGroups(in);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const PrunedGroups& p = r.value();
    EXPECT_EQ(p.removedBands, 1u);
    EXPECT_EQ(p.removedArticulations, 0u);
    EXPECT_EQ(p.removedLayers, 0u);
    // Maps old id to new id, for survivors only. Bands 7 and 9 have rows and become 1 and 2; band
    // 3 has none, so it is dropped and gets no entry.
    EXPECT_EQ(p.bandIdMap, (std::map<std::uint64_t, std::uint64_t>{{7, 1}, {9, 2}}));
    EXPECT_EQ(bandIds(p.model), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(p.model.mtad.bands[0].name, "soft");
    // Only the id changes: bounds, name and impulse travel with the group.
    DynamicsBand expectedNine = nine;
    expectedNine.band = 2;
    EXPECT_EQ(p.model.mtad.bands[1], expectedNine);
    // Rows keep their order; only the band id is translated: 7 to 1 for the first row, 9 to 2 for
    // the other two.
    EXPECT_EQ(p.model.samples[0].band_id, 1u);
    EXPECT_EQ(p.model.samples[1].band_id, 2u);
    EXPECT_EQ(p.model.samples[2].band_id, 2u);
    // The input is left as it was.
    EXPECT_EQ(bandIds(in), (std::vector<std::uint64_t>{9, 3, 7}));
    EXPECT_EQ(in.samples[0].band_id, 7u);
}

TEST(PruneEmptyGroups, RowWithoutGroupIdPlaysInGroupOne) {
    {
        // The first row has no band id and so needs band 1, which is not defined. The call fails
        // even though the second row finds its band 2.
        auto r = pruneEmptyGroups(modelWith({band(2)}, {row(1, 0), row(2, 2)}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, "duplicate or missing group definition");
    }
    auto r = pruneEmptyGroups(modelWith({band(5), band(1)}, {row(1, 0), row(2, 5), row(3, 1)}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The missing id is not filled in. The row still means the same band afterwards, because 1 is
    // the lowest id allowed: once in use, band 1 sorts first and maps to 1 again.
    EXPECT_FALSE(r.value().model.samples[0].band_id.has_value());
    EXPECT_EQ(r.value().model.samples[1].band_id, 2u);
    EXPECT_EQ(r.value().model.samples[2].band_id, 1u);
    EXPECT_EQ(r.value().bandIdMap, (std::map<std::uint64_t, std::uint64_t>{{1, 1}, {5, 2}}));
}

struct Failure {
    const char* what;
    std::function<void(Zov6Model&)> change;
};

TEST(PruneEmptyGroups, RefusesUnsoundDefinitions) {
    // Definitions are checked even where no row uses them: the two bands with id 4 would both be
    // dropped, yet the repeat is refused. Id 0 is refused likewise for bands and articulations.
    const Failure cases[] = {
        {"two unused groups share an id", [](Zov6Model& m) { m.mtad.bands.push_back(band(4)); m.mtad.bands.push_back(band(4)); }},
        {"group id 0", [](Zov6Model& m) { m.mtad.bands.push_back(band(0)); }},
        {"used group not defined", [](Zov6Model& m) { m.samples.push_back(row(9, 3)); }},
        {"repeated articulation", [](Zov6Model& m) { m.mtad.articulations.push_back(articulation(1)); }},
        {"articulation id 0", [](Zov6Model& m) { m.mtad.articulations.push_back(articulation(0)); }},
        {"used channel not defined", [](Zov6Model& m) { m.samples.push_back(row(9, 1, 1, 4)); }},
        {"rows but no channel definitions", [](Zov6Model& m) { m.mtad.layers.clear(); }},
        {"repeated channel", [](Zov6Model& m) { m.mtad.layers.push_back(layer(1)); }},
    };
    for (const auto& c : cases) {
        // Sound by itself, with one band, one articulation and one layer, all in use, so the
        // change applied next is the only reason to fail.
        Zov6Model m = modelWith({band(1)}, {row(1, 1)});
        c.change(m);
        auto r = pruneEmptyGroups(m);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid) << c.what;
        // The message is the same for every cause, so the case name is what tells a failing case
        // apart.
        EXPECT_EQ(r.error().message, "duplicate or missing group definition") << c.what;
    }
}

TEST(PruneEmptyGroups, ArticulationsAndChannelsKeepTheirIds) {
    // Both rows use articulation 5. The first names layer 2, the second names none.
    Zov6Model m = modelWith({band(1)}, {row(1, 1, 5, 2), row(2, 1, 5, 0)});
    m.mtad.articulations = {articulation(1), articulation(2), articulation(5)};
    // The row without a channel id counts for the first channel definition.
    m.mtad.layers = {layer(3), layer(2), layer(8)};
    auto r = pruneEmptyGroups(m);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const PrunedGroups& p = r.value();
    EXPECT_EQ(p.removedArticulations, 2u);
    ASSERT_EQ(p.model.mtad.articulations.size(), 1u);
    EXPECT_EQ(p.model.mtad.articulations[0].id, 5u);
    // Only layer 8 goes: layer 2 is named by a row, and layer 3 is held by the row without an id
    // because it is defined first.
    EXPECT_EQ(p.removedLayers, 1u);
    ASSERT_EQ(p.model.mtad.layers.size(), 2u);
    EXPECT_EQ(p.model.mtad.layers[0].id, 3u);  // order kept, not sorted
    EXPECT_EQ(p.model.mtad.layers[1].id, 2u);
    EXPECT_EQ(p.model.samples[0].articulation_id, 5u);
    // Stays unset, which works only because the stored order is kept. Sorting by id would put
    // layer 2 first and move this row to another layer.
    EXPECT_FALSE(p.model.samples[1].layer_id.has_value());
}

TEST(PruneEmptyGroups, RowWithoutArticulationKeepsTheFirstDefinition) {
    // Unlike bands, a missing articulation does not stand for id 1. It falls to the first
    // definition, here 4, and the absence of an articulation 1 is no error.
    Zov6Model m = modelWith({band(1)}, {row(1, 1, 0)});
    m.mtad.articulations = {articulation(4), articulation(6)};
    auto r = pruneEmptyGroups(m);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().model.mtad.articulations.size(), 1u);
    EXPECT_EQ(r.value().model.mtad.articulations[0].id, 4u);
    EXPECT_EQ(r.value().removedArticulations, 1u);
}

TEST(PruneEmptyGroups, SummaryHistogramsAreRebuiltOnlyWhenPresent) {
    Zov6Model m = modelWith({band(3), band(7), band(9)}, {row(1, 7, 2, 0), row(2, 9, 0, 1), row(3, 9, 2, 1)});
    m.mtad.articulations = {articulation(1), articulation(2)};
    {
        auto r = pruneEmptyGroups(m);
        ASSERT_TRUE(r.ok()) << r.error().message;
        // With no summary present, pruning does not create one, even though the rows would give
        // counts.
        EXPECT_EQ(r.value().model.summ, SummData{});
    }
    m.summ.present = true;
    m.summ.sample_count = 3;
    // These counts do not match the rows, so merely renaming the keys of the old histogram would
    // not give the expected result.
    m.summ.band_histogram = {{3, 9}, {7, 1}};
    m.summ.layer_histogram = {{0, 1}};
    m.summ.thumbnail.assign(256, 0x11);
    m.summ.total_frames = 1234;
    m.summ.extras.push_back(RawKv{16, {0xA0}});
    auto r = pruneEmptyGroups(m);
    ASSERT_TRUE(r.ok()) << r.error().message;
    SummData expected = m.summ;
    // Keyed by the new ids: old band 7 has one row and becomes 1, old band 9 has two rows and
    // becomes 2.
    expected.band_histogram = {{1, 1}, {2, 2}};
    expected.articulation_histogram = {{1, 1}, {2, 2}};  // the row without one counts for the first
    // Two rows name layer 1, and the row without an id counts for the first definition, which is
    // also 1, making 3.
    expected.layer_histogram = {{1, 3}};
    EXPECT_EQ(r.value().model.summ, expected);
}

TEST(PruneEmptyGroups, ModelsWithoutRows) {
    {
        Zov6Model empty;
        empty.mtad.name = "x";
        auto r = pruneEmptyGroups(empty);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value().model, empty);
        EXPECT_TRUE(r.value().bandIdMap.empty());
        EXPECT_EQ(r.value().removedBands + r.value().removedArticulations + r.value().removedLayers, 0u);
    }
    // The builder adds one articulation and one layer as well; with no rows nothing is in use, so
    // all three lists end up empty.
    auto r = pruneEmptyGroups(modelWith({band(2), band(1)}, {}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(r.value().model.mtad.bands.empty());
    EXPECT_TRUE(r.value().model.mtad.articulations.empty());
    EXPECT_TRUE(r.value().model.mtad.layers.empty());
    EXPECT_EQ(r.value().removedBands, 2u);
    EXPECT_EQ(r.value().removedArticulations, 1u);
    EXPECT_EQ(r.value().removedLayers, 1u);
}

TEST(PruneEmptyGroups, EverythingElseIsCopied) {
    Zov6Model m = modelWith({band(4)}, {row(1, 4)});
    m.peak.rows.assign(1024, 3);
    m.lgcy = LgcyData{};
    m.lgcy->warnings = {"w"};
    PreservedChunk c;
    c.type = 0x4D444850;
    c.bytes = {1, 2};
    c.length = 2;
    m.preserved.push_back(c);
    m.mtad.extras.push_back(RawKv{15, {0xA0}});
    auto r = pruneEmptyGroups(m);
    ASSERT_TRUE(r.ok()) << r.error().message;
    Zov6Model expected = m;
    // Band 4 is the only one and becomes 1. Comparing whole models means that any other member
    // lost or altered on the way fails the test.
    expected.mtad.bands[0].band = 1;
    expected.samples[0].band_id = 1;
    EXPECT_EQ(r.value().model, expected);
}

}  // namespace
}  // namespace tw6::fmt
