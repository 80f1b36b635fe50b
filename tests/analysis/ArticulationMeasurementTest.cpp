/*
 * Tests which hits are chosen for an articulation and the measurement built from them. Short row
 * specs become a model whose row indices follow the order of the specs; pickHitRows returns such
 * indices, and the tests turn them back into uids to compare. The measurement tests feed audio to
 * measureArticulations through a reader keyed by the same row index, then check the state, the
 * uids and the card. Uids and row indices are separate numberings, so reordering a spec list
 * changes which audio belongs to which row.
 */
#include "analysis/ArticulationMeasurement.h"

#include "analysis/CardKernels.h"
#include "analysis/ClassicDescriptor.h"
#include "analysis/PhysicalCard.h"
#include "support/PhysicalCards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace tw6::lib {
namespace {

// The cases fill this by position, so the field order is part of every table below: {1, 4, 1, 0,
// 2} is uid 1, articulation 4, band 1, take 0, layer 2. An optional left out stays absent in the
// model, which is how the tests reach the rules for missing keys.
struct RowSpec {
    std::uint64_t uid;
    std::optional<std::uint64_t> articulation{};
    std::optional<std::uint64_t> band{};
    std::optional<std::uint64_t> take{};
    std::optional<std::uint64_t> layer{};
    bool mute = false;
    std::optional<std::uint64_t> directUid{};
};

// Rows keep the order of the specs, so the first spec is row 0 whatever its uid. Without layers
// the model has no channel definitions at all, a case with its own rule in the eligibility test.
fmt::Zov6Model modelOf(const std::vector<RowSpec>& shapes, const std::vector<fmt::LayerDef>& layers = {}) {
    fmt::Zov6Model m;
    m.mtad.layers = layers;
    for (const auto& s : shapes) {
        fmt::SmplEntry r;
        r.uid = s.uid;
        r.articulation_id = s.articulation;
        r.band_id = s.band;
        r.take = s.take;
        r.layer_id = s.layer;
        // An unmuted spec leaves the field at its default instead of storing false.
        if (s.mute) r.mute = true;
        r.direct_uid = s.directUid;
        m.samples.push_back(r);
    }
    return m;
}

fmt::LayerDef layer(std::uint64_t id, std::optional<std::uint64_t> kind) {
    fmt::LayerDef d;
    d.id = id;
    d.kind = kind;
    return d;
}

// Keeps the order of the picks, so comparisons with the result check the order as well as the
// choice.
std::vector<std::uint64_t> pickedUids(const fmt::Zov6Model& m, std::uint64_t articulation) {
    std::vector<std::uint64_t> uids;
    for (std::size_t row : pickHitRows(m, articulation)) uids.push_back(m.samples[row].uid);
    return uids;
}

// The groups are ordered by id, not by row, and the one at index count / 2 is taken. Five groups
// 50, 10, 40, 20, 30 sort to 10, 20, 30, 40, 50; index 2 is group 30, which is uid 5. With an even
// count this gives the upper of the two middle groups.
TEST(PickHitRows, TakesTheMiddleDynamicGroup) {
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
        std::vector<std::uint64_t> picked;
    };
    const std::vector<Case> cases = {
        {"one group", {{1, 0, 4}}, {1}},
        {"groups 1 and 2: the second", {{1, 0, 1}, {2, 0, 2}}, {2}},
        {"groups 1, 2, 3: the second", {{1, 0, 3}, {2, 0, 1}, {3, 0, 2}}, {3}},
        {"groups 1 to 4: the third", {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}}, {3}},
        {"no group id counts as group 1", {{1, 0, std::nullopt}, {2, 0, 2}}, {2}},
        {"groups 1 to 5: the third", {{1, 0, 50}, {2, 0, 10}, {3, 0, 40}, {4, 0, 20}, {5, 0, 30}}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickedUids(modelOf(c.rows), 0), c.picked);
    }
}

// The table follows one rule: position 0 and position n / 3, rounded down. For n = 1 and 2 both
// are position 0, so one hit is picked; n = 8 gives 0 and 2, n = 9 gives 0 and 3.
TEST(PickHitRows, SpreadsTheHitsOverTheTakes) {
    // n rows in one group with takes in reverse of their uids: the picks
    // are counted in take order.
    const std::map<std::uint64_t, std::vector<std::size_t>> picks = {
        {1, {0}},    {2, {0}},    {3, {0, 1}}, {4, {0, 1}},  {5, {0, 1}},  {6, {0, 2}},
        {7, {0, 2}}, {8, {0, 2}}, {9, {0, 3}}, {10, {0, 3}}, {11, {0, 3}}, {12, {0, 4}},
    };
    for (const auto& [n, positions] : picks) {
        SCOPED_TRACE(n);
        std::vector<RowSpec> rows;
        for (std::uint64_t i = 0; i < n; ++i) rows.push_back({10 + i, 3, 1, n - i});
        std::vector<std::uint64_t> expected;
        // Row i has take n - i, so position p in take order is the row with i = n - 1 - p. For n =
        // 6, positions 0 and 2 are uids 15 and 13.
        for (std::size_t p : positions) expected.push_back(10 + n - 1 - p);
        EXPECT_EQ(pickedUids(modelOf(rows), 3), expected);
    }
}

// The row without a take sorts before take 2, and the three rows with equal takes follow by uid:
// 8, 5, 7, 9. Four rows give positions 0 and 1, hence 8 and 5.
TEST(PickHitRows, TiesInTakeFallBackToUid) {
    const auto m = modelOf({{9, 1, 1, 2}, {7, 1, 1, 2}, {8, 1, 1, std::nullopt}, {5, 1, 1, 2}});
    EXPECT_EQ(pickedUids(m, 1), (std::vector<std::uint64_t>{8, 5}));
}

// The layer's kind decides, not its id: kinds 1 to 3 are refused, while 0, 6 and a missing kind
// pass. A layer id with no definition passes just when it is 1, and a row without a layer id is
// treated as 1.
TEST(PickHitRows, OnlyUnmutedDirectRowsOfTheArticulation) {
    const std::vector<fmt::LayerDef> layers = {layer(1, 0), layer(2, 1), layer(3, 2), layer(4, 3),
                                               layer(5, 6), layer(6, std::nullopt)};
    struct Case {
        const char* name;
        RowSpec row;
        std::vector<fmt::LayerDef> layers;
        bool eligible;
    };
    const std::vector<Case> cases = {
        {"direct channel", {1, 4, 1, 0, 1}, layers, true},
        {"Room A", {1, 4, 1, 0, 2}, layers, false},
        {"Room B", {1, 4, 1, 0, 3}, layers, false},
        {"Room C", {1, 4, 1, 0, 4}, layers, false},
        {"custom channel", {1, 4, 1, 0, 5}, layers, true},
        {"a channel without a kind counts as custom", {1, 4, 1, 0, 6}, layers, true},
        {"no channel id means channel 1", {1, 4, 1, 0, std::nullopt}, layers, true},
        {"muted", {1, 4, 1, 0, 1, true}, layers, false},
        {"paired with a direct sample", {1, 4, 1, 0, 1, false, 77}, layers, false},
        {"another articulation", {1, 3, 1, 0, 1}, layers, false},
        {"undefined channel 1", {1, 4, 1, 0, 1}, {layer(2, 0)}, true},
        {"undefined channel 2", {1, 4, 1, 0, 2}, {layer(1, 0)}, false},
        {"no definitions: channel 1", {1, 4, 1, 0, 1}, {}, true},
        {"no definitions: no channel id", {1, 4, 1, 0, std::nullopt}, {}, true},
        {"no definitions: channel 3", {1, 4, 1, 0, 3}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickHitRows(modelOf({c.row}, c.layers), 4).size(), c.eligible ? 1u : 0u);
    }
    // Ineligible rows do not count as groups either.
    const auto m = modelOf({{1, 4, 1, 0, 1}, {2, 4, 2, 0, 1, true}, {3, 4, 3, 0, 2}}, layers);
    // Were the muted row and the Room A row counted, groups 1, 2 and 3 would make 2 the middle
    // one, and uid 1 would not be picked.
    EXPECT_EQ(pickedUids(m, 4), (std::vector<std::uint64_t>{1}));
}

// The 200 zeros in front come on top of the generated hit, so preparation has a silent lead-in to
// deal with. The seed also changes the second argument (seed 1 gives 220), which makes the hits
// differ from one another.
std::vector<float> hitAt(std::uint32_t seed, std::size_t n = 6000) {
    std::vector<float> x(200, 0.0f);
    const auto body = test::syntheticHit(n, 180.0 + 40.0 * seed, seed, 0.7f);
    x.insert(x.end(), body.begin(), body.end());
    return x;
}

// Hands out a fixed Pa6 per row and counts the calls.
struct FakeReader {
    // Keyed by row index, not by uid.
    std::map<std::size_t, Pa6> audio;
    std::vector<std::size_t> calls;

    // The returned function points back to this object, which must outlive it. A row with no entry
    // gives an empty Pa6 as a success, so a test can leave out audio without causing a reader
    // failure.
    HitReader reader() {
        return [this](std::size_t row) -> fmt::Result<Pa6> {
            calls.push_back(row);
            auto it = audio.find(row);
            return fmt::Result<Pa6>::success(it == audio.end() ? Pa6{} : it->second);
        };
    }
};

// Articulation 9 has three eligible rows (0, 2 and 4), so positions 0 and 1 in take order are
// picked: rows 0 and 2. Row 4 has audio too, which shows that it is left alone by choice.
TEST(MeasureArticulations, OneEntryPerArticulationInAscendingId) {
    // Articulation 9: two hits in its only group. Articulation 0 (rows
    // without the key): all muted. Articulation 5: its hit is too short.
    const auto m = modelOf({{11, 9, 2, 1}, {12, std::nullopt, 1, 0, std::nullopt, true}, {13, 9, 2, 2},
                            {14, 5, 1}, {15, 9, 2, 3}});
    FakeReader fake;
    fake.audio[0] = {hitAt(1), 48000};
    fake.audio[2] = {hitAt(2), 44100};
    fake.audio[4] = {hitAt(3), 44100};
    fake.audio[3] = {hitAt(4, 700), 44100};
    auto r = measureArticulations(m, DrumType::Tom, fake.reader());
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->size(), 3u);
    const auto& e = r.value();
    // An articulation without a usable hit still gets an entry, with empty uids and an empty card,
    // and rows without the key are gathered under id 0.
    EXPECT_EQ(e[0], (ArticulationMeasurement{0, kProfileNoHits, {}, {}}));
    EXPECT_EQ(e[1], (ArticulationMeasurement{5, kProfileNoHits, {}, {}}));
    EXPECT_EQ(e[2].articulationId, 9u);
    EXPECT_EQ(e[2].profileState, kProfileBuilt);
    EXPECT_EQ(e[2].sampleUids, (std::vector<std::uint64_t>{11, 13}));
    // Only the picked rows were read, in pick order per articulation.
    EXPECT_EQ(fake.calls, (std::vector<std::size_t>{3, 0, 2}));

    // The card is the kernels' card of the prepared hits, with the mean of
    // their classic descriptors.
    const auto a = prepareHit(fake.audio[0]);
    const auto b = prepareHit(fake.audio[2]);
    ASSERT_TRUE(a.ok() && b.ok());
    ClassicDescriptor mean = physicalClassic(a.value(), DrumType::Tom);
    const ClassicDescriptor second = physicalClassic(b.value(), DrumType::Tom);
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = (mean[i] + second[i]) * 0.5;
    const std::span<const float> hits[] = {a.value(), b.value()};
    // The 2 is the card kind expected for Tom. The card is compared whole, so the descriptor mean
    // and the order of the hits both matter.
    EXPECT_EQ(e[2].card, physical::cardFromHits(2, std::span<const double, 57>(mean), hits));
    const physical::Card card = physical::decodeCard(e[2].card);
    EXPECT_EQ(card.kind, 2);
    EXPECT_EQ(card.strikes.size(), 2u);
}

// Three takes give rows 0 and 1 as picks. The silent row 0 is dropped without calling in row 2 as
// a substitute, so the card holds a single strike. Kind 5 is what DrumType::Unknown gives.
TEST(MeasureArticulations, AnUnusableFirstHitLeavesTheSecond) {
    const auto m = modelOf({{1, 2, 1, 1}, {2, 2, 1, 2}, {3, 2, 1, 3}});
    FakeReader fake;
    fake.audio[0] = {std::vector<float>(3000, 0.0f), 44100};  // silent
    fake.audio[1] = {hitAt(5), 96000};
    auto r = measureArticulations(m, DrumType::Unknown, fake.reader());
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->at(0).sampleUids, (std::vector<std::uint64_t>{2}));
    const physical::Card card = physical::decodeCard(r->at(0).card);
    EXPECT_EQ(card.kind, 5);
    EXPECT_EQ(card.strikes.size(), 1u);
}

TEST(MeasureArticulations, AHitNeedsTenTwentyFourPreparedSamples) {
    // Loud from sample 30 on and decaying: preparation keeps every sample.
    auto decaying = [](std::size_t n) {
        std::vector<float> x(n, 0.0f);
        // At sample 1023 the level is still about 0.026, so the tail has not faded to silence when
        // the hit ends.
        for (std::size_t i = 30; i < n; ++i) x[i] = 0.8f * static_cast<float>(std::exp(-double(i) / 300.0));
        return x;
    };
    // The two lengths lie on either side of the limit: 1023 samples leave the articulation without
    // hits, 1024 build a card.
    for (const auto& [n, built] : {std::pair<std::size_t, bool>{1023, false}, {1024, true}}) {
        SCOPED_TRACE(n);
        FakeReader fake;
        fake.audio[0] = {decaying(n), 44100};
        auto r = measureArticulations(modelOf({{1, 1}}), DrumType::Kick, fake.reader());
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->at(0).profileState, built ? kProfileBuilt : kProfileNoHits);
        EXPECT_EQ(r->at(0).sampleUids.size(), built ? 1u : 0u);
    }
}

// Unlike a silent or short hit, which is skipped, each of these ends the whole measurement with an
// error. A reader's own code and message come through unchanged.
TEST(MeasureArticulations, Failures) {
    std::vector<RowSpec> many;
    // The bound is inclusive, so this makes one articulation more than allowed; the next line
    // drops the last one to land exactly on the limit.
    for (std::uint64_t i = 0; i <= kMaxProfiledArticulations; ++i) many.push_back({i + 1, i});
    std::vector<RowSpec> most(many.begin(), many.end() - 1);
    struct Case {
        const char* name;
        fmt::Zov6Model model;
        HitReader reader;
        fmt::ErrorCode code;
        std::string message;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"no rows", modelOf({}), [](std::size_t) { return fmt::Result<Pa6>::success({}); },
         fmt::ErrorCode::ModelInvalid, "E8250"},
        {"1025 articulations", modelOf(many), [](std::size_t) { return fmt::Result<Pa6>::success({}); },
         fmt::ErrorCode::ModelInvalid, "E8250"},
        {"the reader's failure", modelOf({{1, 1}}),
         [](std::size_t) { return fmt::Result<Pa6>(fmt::ErrorCode::ReadIo, "disk gone"); }, fmt::ErrorCode::ReadIo,
         "disk gone"},
        {"a NaN in a hit", modelOf({{1, 1}}),
         [&](std::size_t) { return fmt::Result<Pa6>::success({{0.5f, nan}, 44100}); },
         fmt::ErrorCode::ModelInvalid, "nonfinite analysis input"},
        {"a hit at 500 Hz", modelOf({{1, 1}}),
         [&](std::size_t) { return fmt::Result<Pa6>::success({{0.5f}, 500}); }, fmt::ErrorCode::ModelInvalid,
         "analysis sample rate outside 1000..384000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = measureArticulations(c.model, DrumType::Snare, c.reader);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
    // 1024 articulations are measured.
    auto r = measureArticulations(modelOf(most), DrumType::Snare,
                                  [](std::size_t) { return fmt::Result<Pa6>::success({}); });
    ASSERT_TRUE(r.ok());
    // Every hit here is empty, yet the call succeeds with one entry per articulation: the limit is
    // on the number of articulations, not on usable audio.
    EXPECT_EQ(r->size(), kMaxProfiledArticulations);
}

}  // namespace
}  // namespace tw6::lib
