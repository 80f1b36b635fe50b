/*
 * Checks emptyModel, which turns the counts chosen for a new library into its channels,
 * articulations and dynamics groups, with no samples yet. Impulses passed in are used when there
 * is one per group; otherwise each group gets the middle of an equal share of the scale. Dividers
 * between groups are whole steps of 127 stored as fractions, so a helper scales them back for
 * comparison.
 */
#include "editing/NewLibraryModel.h"

#include "format/Definitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tw6::maker::emptyModel;
using NewSetup = tw6::maker::Setup;

NewSetup setup(int dynamics, int rooms, int articulations) {
    NewSetup s;
    s.name = "Snare";
    s.dynamics = dynamics;
    s.rooms = rooms;
    s.articulations = articulations;
    return s;
}

// Gives the inner borders only: the last group's upper bound is the end of the scale, not a
// divider. Testing i + 1 < size keeps an empty list from wrapping below zero, and rounding absorbs
// the error of storing a step as a fraction. The other groups must have an upper bound, as it is
// read without a check.
std::vector<int> dividersOf(const tw6::fmt::Zov6Model& m) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < m.mtad.bands.size(); ++i) {
        out.push_back(static_cast<int>(std::lround(*m.mtad.bands[i].upper * 127.0)));
    }
    return out;
}

TEST(NewLibraryModel, LibraryFieldsAndNothingElse) {
    NewSetup s = setup(4, 0, 1);
    s.collection = "Studio";
    const auto m = emptyModel(s, {});
    EXPECT_EQ(m.mtad.spec_version, 1u);
    EXPECT_EQ(m.mtad.creator, "ZOV Rudod");
    EXPECT_EQ(m.mtad.name, "Snare");
    EXPECT_FALSE(m.mtad.drum_type);
    EXPECT_EQ(m.mtad.collection, "Studio");
    EXPECT_FALSE(m.mtad.description);  // empty text: absent, not present and empty
    EXPECT_EQ(m.mtad.next_uid, 1u);
    EXPECT_EQ(m.mtad.head_bytes, 0u);
    EXPECT_EQ(m.mtad.hash_scheme, 0u);
    EXPECT_TRUE(m.mtad.extras.empty());
    EXPECT_TRUE(m.samples.empty());
    EXPECT_EQ(m.peak.points_per_sample, 512);
    EXPECT_TRUE(m.peak.rows.empty());
    EXPECT_FALSE(m.summ.present);
    EXPECT_FALSE(m.lgcy);
    EXPECT_TRUE(m.preserved.empty());
}

TEST(NewLibraryModel, ChannelsAreDirectThenRoomsInOrder) {
    // Direct doesn't count as a room: no rooms still gives one channel, and three rooms give four.
    const auto one = emptyModel(setup(4, 0, 1), {});
    ASSERT_EQ(one.mtad.layers.size(), 1u);
    const auto all = emptyModel(setup(4, 3, 1), {});
    ASSERT_EQ(all.mtad.layers.size(), 4u);
    const char* names[] = {"Direct", "Room A", "Room B", "Room C"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& l = all.mtad.layers[i];
        EXPECT_EQ(l.id, i + 1);
        EXPECT_EQ(l.name, names[i]);
        EXPECT_EQ(l.kind, i);
        EXPECT_EQ(l.level, 1.0);
        EXPECT_FALSE(l.carried_flag);
    }
}

TEST(NewLibraryModel, ArticulationsStartWithCenter) {
    const auto m = emptyModel(setup(4, 0, 128), {});
    ASSERT_EQ(m.mtad.articulations.size(), 128u);
    EXPECT_EQ(m.mtad.articulations[0].name, "CENTER");
    // Names count from 1 as the ids do, so position 1 is ART 2 and position 127 is ART 128.
    EXPECT_EQ(m.mtad.articulations[1].name, "ART 2");
    EXPECT_EQ(m.mtad.articulations[127].name, "ART 128");
    EXPECT_EQ(m.mtad.articulations[127].id, 128u);
    EXPECT_FALSE(m.mtad.articulations[5].carried_uint);
}

TEST(NewLibraryModel, DefaultDividersTileTheScale) {
    struct Case {
        int groups;
        std::vector<int> dividers;
    };
    // Divider i of n groups is 127 * i / n, rounded with halves going up: for 4 groups, 31.75,
    // 63.5 and 95.25 give 32, 64 and 95.
    const Case cases[] = {
        {1, {}},
        {2, {64}},
        {3, {42, 85}},
        {4, {32, 64, 95}},
        {5, {25, 51, 76, 102}},
        {8, {16, 32, 48, 64, 79, 95, 111}},
    };
    for (const Case& c : cases) {
        const auto m = emptyModel(setup(c.groups, 0, 1), {});
        ASSERT_EQ(m.mtad.bands.size(), static_cast<std::size_t>(c.groups));
        EXPECT_EQ(dividersOf(m), c.dividers) << c.groups << " groups";
        EXPECT_EQ(m.mtad.bands.front().lower, 0.0);
        EXPECT_EQ(m.mtad.bands.back().upper, 1.0);
        for (std::size_t i = 0; i + 1 < m.mtad.bands.size(); ++i) {
            // Both sides of a border must be the very same double, or the groups would overlap or
            // leave values between them.
            EXPECT_EQ(m.mtad.bands[i].upper, m.mtad.bands[i + 1].lower) << "gap after group " << i + 1;
        }
    }
}

TEST(NewLibraryModel, FourGroupsByDefault) {
    const auto m = emptyModel(setup(4, 0, 1), {});
    // The middles of four equal shares, (i + 0.5) / 4. They are not moved to whole steps as the
    // bounds are: the second group ends at 64 / 127, slightly above 0.5.
    const double impulses[] = {0.125, 0.375, 0.625, 0.875};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& b = m.mtad.bands[i];
        EXPECT_EQ(b.band, i + 1);
        EXPECT_EQ(b.name, "Dynamic " + std::to_string(i + 1));
        EXPECT_EQ(tw6::fmt::readGroupImpulse(b), impulses[i]);
        ASSERT_EQ(b.extras.size(), 1u);
        EXPECT_EQ(b.extras[0].key, tw6::fmt::kGroupImpulseKey);
    }
    EXPECT_EQ(m.mtad.bands[1].lower, 32 / 127.0);
    EXPECT_EQ(m.mtad.bands[1].upper, 64 / 127.0);
}

TEST(NewLibraryModel, OneGroupAndTheFullScale) {
    const auto one = emptyModel(setup(1, 0, 1), {});
    ASSERT_EQ(one.mtad.bands.size(), 1u);
    EXPECT_EQ(tw6::fmt::readGroupImpulse(one.mtad.bands[0]), 0.5);
    // With 127 groups each is a single step wide, the finest that whole-number dividers allow.
    const auto full = emptyModel(setup(127, 0, 1), {});
    for (std::size_t i = 0; i < 127; ++i) {
        EXPECT_EQ(full.mtad.bands[i].lower, i == 0 ? 0.0 : i / 127.0);
        EXPECT_EQ(full.mtad.bands[i].upper, i == 126 ? 1.0 : (i + 1) / 127.0);
    }
}

TEST(NewLibraryModel, ImpulsesOfTheRightLengthAreUsedUnchanged) {
    const auto used = emptyModel(setup(3, 0, 1), {0.9, 0.2, 0.5});
    EXPECT_EQ(tw6::fmt::readGroupImpulse(used.mtad.bands[0]), 0.9);
    EXPECT_EQ(tw6::fmt::readGroupImpulse(used.mtad.bands[1]), 0.2);
    const auto d = dividersOf(used);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_LT(d[0], d[1]);  // still forced to rise
    // Two impulses for three groups: the whole list is set aside, not just the missing entry, so
    // the first group gets 0.5 / 3 and not 0.9.
    const auto ignored = emptyModel(setup(3, 0, 1), {0.9, 0.2});
    EXPECT_EQ(tw6::fmt::readGroupImpulse(ignored.mtad.bands[0]), 0.5 / 3);
    EXPECT_EQ(dividersOf(ignored), (std::vector<int>{42, 85}));
}

}  // namespace
