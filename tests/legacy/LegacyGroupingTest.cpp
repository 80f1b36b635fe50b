/*
 * Exercises the grouping of sample slots by loudness, where each slot gets a group number and a
 * take number within that group, and 0 in both means ungrouped. The tests describe slots as a
 * plain list, group() spreads that list over the parallel one-based arrays runLegacyGrouping
 * takes, and the results are read back one-based as well. Mode 1 groups each articulation by
 * itself, while mode -1 puts the slots through one common pass.
 */
#include "legacy/LegacyGrouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tw6::zov {
namespace {

// Slots described one per element; the helper makes the one-based lists.
struct Slot {
    // The order of the fields matters, since the tests fill slots by position, as in {0.1f, 1,
    // false, true, 0.5f}.
    float level = 1.0f;
    int articulation = 1;
    bool muted = false;
    bool useAlt = false;
    float alt = 0.0f;
};

LegacyGroupingOut group(const std::vector<Slot>& slots, double tolerance = 0.1, int mode = -1) {
    const std::size_t n = slots.size();
    // Element 0 is padding in every list, so n slots need n + 1 elements and slots[0] lands at
    // index 1.
    std::vector<int> art(n + 1, 0);
    std::vector<std::uint8_t> mute(n + 1, 0), useAlt(n + 1, 0);
    std::vector<float> peak(n + 1, 0.0f), alt(n + 1, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        art[i + 1] = slots[i].articulation;
        mute[i + 1] = slots[i].muted ? 1 : 0;
        useAlt[i + 1] = slots[i].useAlt ? 1 : 0;
        peak[i + 1] = slots[i].level;
        alt[i + 1] = slots[i].alt;
    }
    return runLegacyGrouping(static_cast<int>(n), tolerance, mode, art, mute, useAlt, peak, alt);
}

// A larger argument is a quieter level: 0 gives 1.0 and 20 gives 0.1.
float belowFullScale(double db) { return static_cast<float>(std::pow(10.0, -db / 20.0)); }

TEST(LegacyGrouping, ToleranceIsDefaultedAndCapped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double given;
        double used;
    } cases[] = {{0.0, 0.1}, {-3.0, 0.1}, {nan, 0.1}, {50000.0, 32768.0}, {2.5, 2.5}, {32768.0, 32768.0}};
    // NaN has to be listed apart from zero and negatives because it fails every ordered
    // comparison, so a plain "not above zero" test would let it through.
    for (const auto& c : cases) EXPECT_EQ(group({{0.5f}}, c.given).tolerance, c.used) << c.given;
}

// Each row: the slots' levels and the groups and takes they get, compared by
// their distance from full scale in dB.
TEST(LegacyGrouping, LevelsWithinToleranceShareAGroup) {
    // A slot is compared with the slot that opened the group, not with the latest one to join. In
    // the chained row the third slot is 0.08 dB from the second but 0.16 dB from the first, over
    // the 0.1 tolerance, so it opens group 2.
    const struct {
        const char* name;
        std::vector<float> levels;
        std::vector<int> groups;
        std::vector<int> takes;
        std::vector<float> groupLevels;
    } cases[] = {
        {"0.017 dB apart", {0.5f, 0.501f}, {1, 1}, {1, 2}, {0.5f}},
        {"1.6 dB apart", {0.5f, 0.6f}, {1, 2}, {1, 1}, {0.5f, 0.6f}},
        {"+6 dB and -6 dB equally loud", {2.0f, 0.5f}, {1, 1}, {1, 2}, {2.0f}},
        {"zero, negative and below the floor", {0.0f, -0.5f, 1.0e-5f, 1.0f}, {1, 1, 1, 2}, {1, 2, 3, 1},
         {0.0f, 1.0f}},
        {"chained seed opens group 2",
         {belowFullScale(0.0), belowFullScale(0.08), belowFullScale(0.16)},
         {1, 1, 2},
         {1, 2, 1},
         {belowFullScale(0.0), belowFullScale(0.16)}},
        {"groups follow seed order, not level", {0.25f, 1.0f, 0.25f}, {1, 2, 1}, {1, 1, 2}, {0.25f, 1.0f}},
    };
    for (const auto& c : cases) {
        std::vector<Slot> slots;
        for (float l : c.levels) slots.push_back({l});
        const LegacyGroupingOut out = group(slots);
        EXPECT_EQ(std::vector<int>(out.group.begin() + 1, out.group.end()), c.groups) << c.name;
        EXPECT_EQ(std::vector<int>(out.take.begin() + 1, out.take.end()), c.takes) << c.name;
        // A group's level is the linear level of its first slot, unchanged: 2.0 and 0.5 share a
        // group, and 2.0 is kept.
        EXPECT_EQ(out.groupLevels, c.groupLevels) << c.name;
        EXPECT_EQ(out.groupCount, static_cast<int>(c.groupLevels.size())) << c.name;
        EXPECT_EQ(out.group[0], 0) << c.name;
    }
}

TEST(LegacyGrouping, AltLevelReplacesThePeakWhenAsked) {
    // By its peak of 0.1 the second slot would be about 14 dB away from the first; only the
    // alternative level of 0.5 makes it take 2 of group 1.
    const LegacyGroupingOut out = group({{0.5f}, {0.1f, 1, false, true, 0.5f}});
    EXPECT_EQ(out.group[2], 1);
    EXPECT_EQ(out.take[2], 2);
}

TEST(LegacyGrouping, MutedAndOutOfRangeArticulationsStayUngrouped) {
    const LegacyGroupingOut out =
        group({{0.5f, 1}, {0.5f, 1, true}, {0.5f, 17}, {0.5f, 0}, {0.5f, -3}, {0.5f, 2}}, 0.1, 1);
    // The leading 0 is the padding element. The last slot is in group 1, take 1 again because
    // numbering restarts for articulation 2.
    EXPECT_EQ(out.group, (std::vector<int>{0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(out.take, (std::vector<int>{0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(out.groupsPerArticulation[1], 1);
    EXPECT_EQ(out.groupsPerArticulation[2], 1);
    // Two articulations' groups of one level give one level entry.
    EXPECT_EQ(out.groupLevels, (std::vector<float>{0.5f}));
}

TEST(LegacyGrouping, OnePassTakesEveryArticulationTogether) {
    // In the single pass even articulation 0 is grouped, and the count of both groups is stored
    // under articulation 1, whatever the slots' own articulations are.
    const LegacyGroupingOut out = group({{0.5f, 1}, {0.5f, 3}, {0.9f, 0}}, 0.1, -1);
    EXPECT_EQ(out.group, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(out.groupsPerArticulation[1], 2);
    EXPECT_EQ(out.groupsPerArticulation[3], 0);
}

TEST(LegacyGrouping, PastFortyEightGroupsSlotsAreNumberedButCarryNoLevel) {
    std::vector<Slot> slots;
    for (int i = 0; i < 50; ++i) slots.push_back({belowFullScale(i * 1.0)});  // 1 dB apart
    const LegacyGroupingOut out = group(slots);
    // Slot 50 lies 49 dB down and still gets its own number, but the level list stops at 48
    // entries, the last from slot 48 at 47 dB.
    EXPECT_EQ(out.group[50], 50);
    EXPECT_EQ(out.groupsPerArticulation[1], 50);
    EXPECT_EQ(out.groupCount, 48);
    EXPECT_EQ(out.groupLevels.back(), belowFullScale(47.0));
}

TEST(LegacyGrouping, PastFortyEightTakesSlotsAreStillNumbered) {
    const LegacyGroupingOut out = group(std::vector<Slot>(50, Slot{0.5f}));
    EXPECT_EQ(out.take[50], 50);
    EXPECT_EQ(out.group[50], 1);
    EXPECT_EQ(out.groupLevels, (std::vector<float>{0.5f}));
}

TEST(LegacyGrouping, InfiniteLevelsAreNeverGroupedAndNaNCountsAsTheFloor) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The infinite slot comes first yet uses up no group number, so the silent slot after it opens
    // group 1 and the NaN slot joins that as take 2.
    const LegacyGroupingOut out = group({{inf}, {0.0f}, {nan}, {0.5f}});
    // An infinite level is within tolerance of nothing, not even itself.
    EXPECT_EQ(out.group[1], 0);
    EXPECT_EQ(out.take[1], 0);
    // A NaN level is not above 0, so it counts as the floor, like silence.
    EXPECT_EQ(out.group[3], 1);
    EXPECT_EQ(out.take[3], 2);
    EXPECT_EQ(out.groupLevels, (std::vector<float>{0.0f, 0.5f}));
}

TEST(LegacyGrouping, NoSlotsGiveOneElementListsAndNoLevels) {
    // A negative count behaves like zero: the output lists keep just their padding element instead
    // of being sized from count + 1.
    for (int count : {0, -4}) {
        const std::vector<int> art(1, 0);
        const std::vector<std::uint8_t> flags(1, 0);
        const std::vector<float> levels(1, 0.0f);
        const LegacyGroupingOut out = runLegacyGrouping(count, 0.1, 1, art, flags, flags, levels, levels);
        EXPECT_EQ(out.group.size(), 1u);
        EXPECT_EQ(out.take.size(), 1u);
        EXPECT_EQ(out.groupCount, 0);
        EXPECT_TRUE(out.groupLevels.empty());
    }
}

}  // namespace
}  // namespace tw6::zov
