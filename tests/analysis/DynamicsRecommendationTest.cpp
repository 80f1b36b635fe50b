#include "analysis/DynamicsRecommendation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace tw6::lib::hitsort {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// How a record's measurement is made unusable (or not).
enum class Meas { Usable, NoValue, Cancelled, OtherVersion, NotFinal };

struct In {
    std::uint64_t uid;
    double level;
    std::uint64_t band;
    bool authored = false;
    bool locked = false;
    std::uint32_t family = 0;
    Meas meas = Meas::Usable;
};

struct Out {
    std::uint64_t band;
    double position;
    bool clear;
    bool moved;
};

Record toRecord(const In& in) {
    Record r;
    r.uid = in.uid;
    r.family = in.family;
    r.band = in.band;
    r.sortLocked = in.locked;
    r.authored = in.authored;
    Measurement& m = r.measurement;
    m.ok = true;
    m.hasValue = true;
    m.level = in.level;
    switch (in.meas) {
        case Meas::Usable: break;
        case Meas::NoValue: m.hasValue = false; break;
        case Meas::Cancelled: m.cancelled = true; break;
        case Meas::OtherVersion: m.status = 2; break;
        case Meas::NotFinal: m.ok = false; break;  // not examined: still usable
    }
    return r;
}

struct Case {
    std::string name;
    std::vector<int> bounds;
    std::vector<In> in;
    std::vector<Out> out;
};

// Positions of the cluster strategy: (centre - low centre) x 127 / spread.
// Positions of the template strategy: the centre of the group's integer ends,
// (0 + 64) / 2 = 32 and (64 + 127) / 2 = 95.5 for the bounds {64}.
std::vector<Case> cases() {
    std::vector<Case> c;
    const std::vector<int> three{32, 64, 96};
    const std::vector<int> one{64};

    // ---- Cluster strategy: no authored record in the family ----
    // Spread 30 dB: positions 0, 10 x 127 / 30, 20 x 127 / 30, 127.
    c.push_back({"FourClustersOverFourGroups", three,
                 {{1, -40, 2}, {2, -30, 2}, {3, -20, 2}, {4, -10, 2}},
                 {{0, 0, true, true}, {1, 42.333333333333336, true, true}, {2, 84.66666666666667, true, false},
                  {3, 127, true, true}}});
    // -32.5 lands at 31.75, 0.25 below the divider 32 with a margin of
    // 0.75 x 127 / 30 = 3.175: a position but no placement.
    c.push_back({"ClusterWithinItsMarginOfADivider", three,
                 {{1, -40, 1}, {2, -10, 1}, {3, -32.5, 1}},
                 {{0, 0, true, true}, {3, 127, true, true}, {1, 31.75, false, false}}});
    // -29.0 is exactly 1.0 dB above the first level: one cluster, centre
    // -29.5, so all three sit at position 0.
    c.push_back({"OneDbFromTheFirstLevelIsOneCluster", one,
                 {{1, -30.0, 1}, {2, -29.4, 1}, {3, -29.0, 1}, {4, -20, 1}},
                 {{0, 0, true, true}, {0, 0, true, true}, {0, 0, true, true}, {1, 127, true, false}}});
    // -28.8 is 0.6 dB above its neighbour but 1.2 above the first level: a
    // cluster of its own at (-28.8 + 29.7) x 127 / 9.7.
    c.push_back({"ClusterMeasuredFromItsFirstLevel", one,
                 {{1, -30.0, 1}, {2, -29.4, 1}, {3, -28.8, 1}, {4, -20, 1}},
                 {{0, 0, true, true}, {0, 0, true, true}, {0, 11.783505154639176, true, true},
                  {1, 127, true, false}}});
    c.push_back({"SpreadBelowSixDbKeepsDefaults", one,
                 {{1, -30, 1}, {2, -24.1, 1}},
                 {{1, 0, false, false}, {1, 0, false, false}}});
    c.push_back({"SpreadOfSixDbIsEnough", one,
                 {{1, -30, 1}, {2, -24, 1}},
                 {{0, 0, true, true}, {1, 127, true, false}}});
    // Five clusters, inner gaps 3 dB: P = max(9, 12) = 12, and the lowest is
    // 40 dB below the next, so the references are -40 and -31 (spread 9).
    c.push_back({"LowOutlierIsSetAside", one,
                 {{1, -80, 1}, {2, -40, 1}, {3, -37, 1}, {4, -34, 1}, {5, -31, 0}},
                 {{0, 0, true, true}, {0, 0, true, true}, {0, 42.333333333333336, true, true},
                  {1, 84.66666666666667, true, false}, {1, 127, true, true}}});
    c.push_back({"HighOutlierIsSetAside", one,
                 {{1, -40, 1}, {2, -37, 1}, {3, -34, 0}, {4, -31, 0}, {5, 0, 0}},
                 {{0, 0, true, true}, {0, 42.333333333333336, true, true}, {1, 84.66666666666667, true, true},
                  {1, 127, true, true}, {1, 127, true, true}}});
    c.push_back({"OneUsableRecordKeepsDefaults", one,
                 {{1, -30, 1}, {2, -10, 0, false, false, 0, Meas::NoValue}},
                 {{1, 0, false, false}, {0, 0, false, false}}});
    c.push_back({"AllLevelsEqualKeepDefaults", one,
                 {{1, -20, 1}, {2, -20, 0}, {3, -20, 1}},
                 {{1, 0, false, false}, {0, 0, false, false}, {1, 0, false, false}}});
    c.push_back({"LockedRecordGetsOnlyItsPosition", one,
                 {{1, -30, 1, false, true}, {2, -20, 0}},
                 {{1, 0, false, false}, {1, 127, true, true}}});
    // Records that are not usable are no points: they keep their defaults
    // and do not stretch the scale. `ok` is not examined.
    c.push_back({"UnusableRecordsAreLeftOut", one,
                 {{1, -30, 1},
                  {2, kInf, 0},
                  {3, kNaN, 0},
                  {4, -kInf, 0},
                  {5, -10, 0, false, false, 0, Meas::NoValue},
                  {6, -10, 0, false, false, 0, Meas::Cancelled},
                  {7, -10, 0, false, false, 0, Meas::OtherVersion},
                  {8, -20, 0, false, false, 0, Meas::NotFinal}},
                 {{0, 0, true, true},
                  {0, 0, false, false},
                  {0, 0, false, false},
                  {0, 0, false, false},
                  {0, 0, false, false},
                  {0, 0, false, false},
                  {0, 0, false, false},
                  {1, 127, true, true}}});
    // Families are sorted apart: family 1 cannot be spread, family 2 can.
    c.push_back({"FamiliesAreIndependent", one,
                 {{1, -30, 1, false, false, 2}, {2, -50, 1, false, false, 1}, {3, -20, 0, false, false, 2},
                  {4, -49.5, 0, false, false, 1}},
                 {{0, 0, true, true}, {1, 0, false, false}, {1, 127, true, true}, {0, 0, false, false}}});

    // Bad or empty bounds: every record keeps its default.
    const std::vector<In> spread{{1, -40, 2}, {2, -10, 2}};
    const std::vector<Out> untouched{{2, 0, false, false}, {2, 0, false, false}};
    for (auto [name, bounds] : std::vector<std::pair<std::string, std::vector<int>>>{{"BoundsStartAtZero", {0, 50}},
                                                                                   {"BoundsRepeat", {50, 50}},
                                                                                   {"BoundsReachTop", {50, 127}},
                                                                                   {"BoundsFall", {50, 40}},
                                                                                   {"BoundsNegative", {-5}},
                                                                                   {"NoBounds", {}}})
        c.push_back({name, bounds, spread, untouched});

    // ---- Template strategy: the family holds authored records ----
    const std::vector<In> soft{{11, -30, 0, true}, {12, -30.5, 0, true}, {13, -29.5, 0, true}};
    const std::vector<In> loud{{21, -15, 1, true}, {22, -15.5, 1, true}, {23, -14.5, 1, true}};
    const std::vector<Out> softStay(3, Out{0, 32, true, false});
    const std::vector<Out> loudStay(3, Out{1, 95.5, true, false});
    auto join = [](std::vector<In> a, const std::vector<In>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto joinOut = [](std::vector<Out> a, const std::vector<Out>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // MAD 0.5 x 1.4826 = 0.7413, tolerance 1.853 dB: -15.2 matches only the
    // loud template; the second pass finds it home and moves nothing.
    c.push_back({"NewSampleJoinsTheOnlyTemplateItMatches", one, join(join(soft, loud), {{31, -15.2, 0}}),
                 joinOut(joinOut(softStay, loudStay), {{1, 95.5, true, true}})});
    // An authored -15.1 in the soft group: the soft template (now median
    // -29.75, MAD 0.7413) is 14.65 dB off, beyond max(2.97, 3) + 0.75; it
    // matches only the loud template, 14.75 dB away, well beyond
    // 1.853 + 1.853 + 0.75.
    c.push_back({"AuthoredSampleFarFromItsGroupMoves", one, join(join(soft, loud), {{14, -15.1, 0, true}}),
                 joinOut(joinOut(softStay, loudStay), {{1, 95.5, true, true}})});
    // -25.9 authored in the soft group (3.85 dB off its median, beyond 3.75)
    // matches only a template at -26 whose median lies 3.75 dB from its own:
    // not beyond 4.457, so it stays and is not clear.
    c.push_back({"AuthoredSampleNotMovedToANearGroup", one,
                 join(join(soft, {{24, -26.5, 1, true}, {25, -26, 1, true}, {26, -25.5, 1, true}}),
                      {{14, -25.9, 0, true}}),
                 joinOut(joinOut(softStay, loudStay), {{0, 32, false, false}})});
    // -28.5 lies 1.5 dB from both medians, within both tolerances.
    c.push_back({"NewSampleMatchingTwoTemplatesStays", one,
                 join(join(soft, {{24, -27.5, 1, true}, {25, -27, 1, true}, {26, -26.5, 1, true}}),
                      {{31, -28.5, 0}}),
                 joinOut(joinOut(softStay, loudStay), {{0, 32, false, false}})});
    // A thin loud template (-15 and -15.4: median -15.2, tolerance 1.25):
    // it proves nothing about its own samples, takes a new sample within
    // 0.75 dB, refuses one 1.0 dB off, and never takes an authored one.
    const std::vector<In> thin{{21, -15, 1, true}, {22, -15.4, 1, true}};
    const std::vector<Out> thinStay(2, Out{1, 95.5, false, false});
    c.push_back({"ThinTemplateTakesANearNewSample", one, join(join(soft, thin), {{31, -15.5, 0}}),
                 joinOut(joinOut(softStay, thinStay), {{1, 95.5, true, true}})});
    c.push_back({"ThinTemplateRefusesALooseNewSample", one, join(join(soft, thin), {{31, -16.2, 0}}),
                 joinOut(joinOut(softStay, thinStay), {{0, 32, false, false}})});
    c.push_back({"ThinTemplateNeverTakesAnAuthoredSample", one, join(join(soft, thin), {{14, -15.3, 0, true}}),
                 joinOut(joinOut(softStay, thinStay), {{0, 32, false, false}})});
    // A thin template needs another template at least 6 dB away.
    c.push_back({"ThinTemplateNeedsASeparatedNeighbour", one,
                 join(join({{11, -19.5, 0, true}, {12, -19, 0, true}, {13, -18.5, 0, true}}, thin), {{31, -15.5, 0}}),
                 joinOut(joinOut(softStay, thinStay), {{0, 32, false, false}})});
    // Locked authored records shape the template but get no recommendation.
    {
        std::vector<In> lockedSoft = soft;
        for (In& r : lockedSoft) r.locked = true;
        c.push_back({"LockedAuthoredRecordsStillFormTemplates", one, join(join(lockedSoft, loud), {{31, -15.2, 0}}),
                     joinOut(joinOut(std::vector<Out>(3, Out{0, 0, false, false}), loudStay),
                             {{1, 95.5, true, true}})});
    }
    // One usable authored level is a thin template that cannot vouch for
    // itself; the far new sample matches nothing.
    c.push_back({"AuthoredFamilyWithOneUsableRecord", one, {{11, -30, 0, true}, {31, -20, 0}},
                 {{0, 32, false, false}, {0, 32, false, false}}});
    // An authored record without a usable level still makes the family
    // authored, but no template forms and nothing changes.
    c.push_back({"AuthoredFamilyWithoutTemplates", one,
                 {{11, -30, 0, true, false, 0, Meas::NoValue}, {31, -40, 1}, {32, -10, 0}},
                 {{0, 0, false, false}, {1, 0, false, false}, {0, 0, false, false}}});
    // The authored -17.0 leaves group 0 in the first pass (it matches only
    // group 1, median -18). With it, group 1's median becomes -17.95, more
    // than 0.75 above group 2's -18.72, so in the second pass group 1 is out
    // of order and no longer vouches for it: the family keeps its defaults.
    {
        const std::vector<In> in{{11, -40, 0, true},    {12, -40.5, 0, true},  {13, -39.5, 0, true},
                                 {14, -17.0, 0, true},  {21, -22, 1, true},    {22, -18, 1, true},
                                 {23, -17.9, 1, true},  {31, -18.72, 2, true}, {32, -18.72, 2, true},
                                 {33, -18.72, 2, true}};
        std::vector<Out> out;
        for (const In& r : in) out.push_back({r.band, 0, false, false});
        c.push_back({"MoveNotVouchedForRevertsTheFamily", {40, 80}, in, out});
    }
    return c;
}

void expectRecommendations(const std::vector<Recommendation>& got, const std::vector<Out>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got[i].band, want[i].band);
        EXPECT_NEAR(got[i].position, want[i].position, 1e-9);
        EXPECT_EQ(got[i].clear, want[i].clear);
        EXPECT_EQ(got[i].moved, want[i].moved);
    }
}

TEST(DynamicsRecommendation, Cases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Record> records;
        for (const In& in : c.in) records.push_back(toRecord(in));
        expectRecommendations(recommend(records, c.bounds), c.out);
    }
}

// Equal levels are ordered by uid, and families and records are handled the
// same whatever order they come in: permuting the input permutes the output.
TEST(DynamicsRecommendation, InputOrderDoesNotChangeAnyRecommendation) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Record> records;
        for (const In& in : c.in) records.push_back(toRecord(in));
        std::vector<std::size_t> order(records.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::reverse(order.begin(), order.end());
        std::vector<Record> permuted;
        std::vector<Out> expected;
        for (std::size_t i : order) {
            permuted.push_back(records[i]);
            expected.push_back(c.out[i]);
        }
        expectRecommendations(recommend(permuted, c.bounds), expected);
    }
}

TEST(DynamicsRecommendation, TiesAtEqualLevels) {
    // Equal levels share a cluster and so a recommendation, whichever uid
    // comes first.
    const std::vector<int> bounds{64};
    std::vector<Record> records{toRecord({9, -30, 1}), toRecord({3, -30, 1}), toRecord({5, -20, 0}),
                                toRecord({4, -20, 0})};
    const auto out = recommend(records, bounds);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], out[3]);
    EXPECT_EQ(out[0].band, 0u);
    EXPECT_EQ(out[2].band, 1u);
}

TEST(DynamicsRecommendation, EmptyInputGivesNothing) {
    const std::vector<int> bounds{64};
    EXPECT_TRUE(recommend({}, bounds).empty());
}

TEST(DynamicsRecommendation, AuthoredPassWithoutTemplatesChangesNothing) {
    const std::vector<int> bounds{64};
    std::vector<Record> records{toRecord({1, -30, 1}), toRecord({2, -10, 0})};
    const auto out = detail::authoredPass(records, bounds);
    expectRecommendations(out, {{1, 0, false, false}, {0, 0, false, false}});
}

TEST(DynamicsRecommendation, RecordsOutsideTheGroupsAreSkipped) {
    // A band past the last group takes no part in templates or matching.
    const std::vector<int> bounds{64};
    std::vector<Record> records{toRecord({11, -30, 0, true}), toRecord({12, -30.5, 0, true}),
                                toRecord({13, -29.5, 0, true}), toRecord({14, -30, 7, true}),
                                toRecord({31, -30.2, 7})};
    const auto out = recommend(records, bounds);
    expectRecommendations(out, {{0, 32, true, false},
                                {0, 32, true, false},
                                {0, 32, true, false},
                                {7, 0, false, false},
                                {7, 0, false, false}});
}

}  // namespace
}  // namespace tw6::lib::hitsort

namespace tw6::lib::hitsort {
namespace {

// A worked-out place is told apart from the default 0: the softest cluster
// sits at 0 too, and a caller that goes by the place must not take "no place"
// for it.
TEST(DynamicsRecommendation, PlacedTellsAWorkedOutPosition) {
    const std::vector<int> bounds{32, 64, 95};
    // Spread: every usable record has a place, the unclear one (at 31.4, near
    // 32) and the softest (at 0) included; the unusable one has none.
    const auto spread = recommend(std::vector<Record>{toRecord({1, -40, 1}), toRecord({2, -31.35, 1}),
                                                      toRecord({3, -5, 1}), toRecord({4, -20, 1, false, false, 0,
                                                                                     Meas::NoValue})},
                                  bounds);
    EXPECT_TRUE(spread[0].placed);
    EXPECT_EQ(spread[0].position, 0.0);
    EXPECT_TRUE(spread[1].placed);
    EXPECT_FALSE(spread[1].clear);
    EXPECT_TRUE(spread[2].placed);
    EXPECT_FALSE(spread[3].placed);
    // One cluster gives nothing to spread over the scale: no place at all.
    const auto flat = recommend(std::vector<Record>{toRecord({1, -20, 2}), toRecord({2, -20.5, 2})}, bounds);
    EXPECT_FALSE(flat[0].placed);
    EXPECT_FALSE(flat[1].placed);
}

}  // namespace
}  // namespace tw6::lib::hitsort
