/*
 * Checks the lookup table that SelectionIndex::build makes from a group count, group levels and a
 * list of entries. Each group has 16 cells, one per articulation, and cellStart gives where a
 * cell's slots begin in cellSlots, with one closing offset at the end. A second table lists the
 * groups of each articulation by rising level. Callers have to look at `built` first, since a
 * rejected list leaves it false.
 */
#include "legacy/SelectionIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tw6 {
namespace {

using Entries = std::vector<SelectionEntry>;

// One group needs 16 cells plus the closing offset, hence 17. The entries arrive with take 2
// first, yet slot 5 of take 1 must lead.
TEST(SelectionIndex, TwoTakesOfOneCellAreKeptInTakeOrder) {
    const SelectionIndex index = SelectionIndex::build(1, {0.5f}, {{1, 2, 1, 7}, {1, 1, 1, 5}});
    ASSERT_TRUE(index.built);
    EXPECT_TRUE(index.multiTake);
    EXPECT_EQ(index.cellStart.size(), 17u);
    EXPECT_EQ(index.cellStart[0], 0);
    EXPECT_EQ(index.cellStart[1], 2);
    EXPECT_EQ(index.cellSlots, (std::vector<int>{5, 7}));
}

// A cell is (group - 1) * 16 + articulation - 1, so group 2 with articulation 3 is 16 + 2 = 18.
// The last offset equals the number of entries, and multiTake stays false because no cell holds
// two.
TEST(SelectionIndex, CellsAreLaidOutGroupMajor) {
    const SelectionIndex index = SelectionIndex::build(2, {0.5f, 0.9f}, {{2, 1, 3, 9}, {1, 1, 16, 4}});
    ASSERT_TRUE(index.built);
    EXPECT_FALSE(index.multiTake);
    const int c1 = SelectionIndex::cellOf(1, 16), c2 = SelectionIndex::cellOf(2, 3);
    EXPECT_EQ(c1, 15);
    EXPECT_EQ(c2, 18);
    EXPECT_EQ(index.cellSlots[static_cast<std::size_t>(index.cellStart[15])], 4);
    EXPECT_EQ(index.cellSlots[static_cast<std::size_t>(index.cellStart[18])], 9);
    EXPECT_EQ(index.cellStart.back(), 2);
}

// Each row breaks a single rule: groups run from 1 to the count, articulations from 1 to 16, slots
// start at 1, and the takes of a cell are 1, 2, 3 and so on without gaps or repeats. One bad entry
// rejects the list, but the group count is already set by then.
TEST(SelectionIndex, InconsistentEntryListsAreRejected) {
    const struct {
        const char* name;
        Entries entries;
    } cases[] = {
        {"same cell and take twice", {{1, 1, 1, 5}, {1, 1, 1, 6}}},
        {"takes 1 and 3 without 2", {{1, 1, 1, 5}, {1, 3, 1, 6}}},
        {"take 2 alone", {{1, 2, 1, 5}}},
        {"articulation 17", {{1, 1, 17, 5}}},
        {"articulation 0", {{1, 1, 0, 5}}},
        {"group 0", {{0, 1, 1, 5}}},
        {"group above the count", {{3, 1, 1, 5}}},
        {"take 0", {{1, 0, 1, 5}}},
        {"slot 0", {{1, 1, 1, 0}}},
    };
    for (const auto& c : cases) {
        const SelectionIndex index = SelectionIndex::build(2, {0.5f, 0.7f}, c.entries);
        EXPECT_FALSE(index.built) << c.name;
        EXPECT_EQ(index.groupCount, 2) << c.name;
    }
}

// Three groups with two levels fail before anything is stored, so the group count stays 0, unlike
// a rejection caused by an entry. A negative count is refused too.
TEST(SelectionIndex, TooFewLevelsRejectBeforeAnyEntry) {
    const SelectionIndex index = SelectionIndex::build(3, {0.5f, 0.7f}, {{1, 1, 1, 1}});
    EXPECT_FALSE(index.built);
    EXPECT_EQ(index.groupCount, 0);
    EXPECT_TRUE(index.groupLevels.empty());
    EXPECT_TRUE(index.cellStart.empty());
    EXPECT_FALSE(SelectionIndex::build(-1, {}, {}).built);
}

// Articulation a owns the range from articulationEnd[a - 1] up to articulationEnd[a]: here 0 to 3
// for the first and 3 to 4 for the second, and the later ones are empty. Of two equal levels the
// lower group is kept, so 3 gives way to 2. The seventh level has no group and is dropped.
TEST(SelectionIndex, GroupsAreOrderedByLevelPerArticulation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Group levels: 1 0.9, 2 0.3, 3 0.3 (equal to 2), 4 NaN, 5 inf, 6 0.1.
    const std::vector<float> levels = {0.9f, 0.3f, 0.3f, nan, inf, 0.1f, 123.0f};
    Entries entries;
    for (int g = 1; g <= 6; ++g) entries.push_back({g, 1, 1, g});
    entries.push_back({1, 1, 2, 10});  // articulation 2 has group 1 only
    const SelectionIndex index = SelectionIndex::build(6, levels, entries);
    ASSERT_TRUE(index.built);
    EXPECT_EQ(index.groupLevels.size(), 6u);
    ASSERT_EQ(index.articulationEnd.size(), 17u);
    EXPECT_EQ(index.articulationEnd[0], 0u);
    EXPECT_EQ(index.articulationEnd[1], 3u);
    EXPECT_EQ(index.articulationEnd[2], 4u);
    EXPECT_EQ(index.articulationEnd[16], 4u);
    const std::vector<std::pair<int, float>> expected = {{6, 0.1f}, {2, 0.3f}, {1, 0.9f}, {1, 0.9f}};
    ASSERT_EQ(index.groupsByLevel.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(index.groupsByLevel[i].group, expected[i].first) << i;
        EXPECT_EQ(index.groupsByLevel[i].level, expected[i].second) << i;
    }
    // The non-finite groups are still indexed.
    EXPECT_EQ(index.cellSlots[static_cast<std::size_t>(index.cellStart[SelectionIndex::cellOf(4, 1)])], 4);
    // Being left out of the level order does not remove a group's cells, so lookup by group still
    // finds its slot.
    EXPECT_EQ(index.cellSlots[static_cast<std::size_t>(index.cellStart[SelectionIndex::cellOf(5, 1)])], 5);
}

// No entries is a valid input, not a rejection: two groups give 2 * 16 + 1 = 33 offsets, all zero,
// so each cell is an empty range.
TEST(SelectionIndex, NoEntriesBuildAnEmptyIndex) {
    const SelectionIndex index = SelectionIndex::build(2, {0.5f, 0.7f}, {});
    ASSERT_TRUE(index.built);
    EXPECT_EQ(index.cellStart, std::vector<int>(33, 0));
    EXPECT_TRUE(index.groupsByLevel.empty());
}

}  // namespace
}  // namespace tw6
