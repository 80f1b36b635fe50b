/*
 * Checks the two ways of turning an instrument's per-slot columns into selection entries of group,
 * take, articulation and slot. legacyPropsEntries relies on the stored takes and adds warnings to
 * the file, whereas cellEntries numbers the takes itself and writes them back into the instrument.
 * instrumentOf builds the columns from short rows, and sameEntries compares the results, order
 * included.
 */
#include "legacy/SelectionEntries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw6::zov {
namespace {

// One row per slot; the defaults describe an audible slot in room 0, so a row spells out only what
// departs from that.
struct Slot {
    int group;
    int take;
    int articulation;
    bool muted = false;
    int room = 0;
};

// The columns run in parallel, so row i describes the slot numbered i + 1 in entries and warnings.
LegacyZovFile instrumentOf(const std::vector<Slot>& slots, bool multiArticulation, int dynamicCount = 3) {
    LegacyZovFile file;
    LegacyInstrument& in = file.instrument;
    in.sampleCount = static_cast<int>(slots.size());
    in.dynamicCount = dynamicCount;
    in.multiArticulation = multiArticulation;
    for (const Slot& s : slots) {
        in.dynamicGroup.push_back(s.group);
        in.take.push_back(s.take);
        in.articulation.push_back(s.articulation);
        in.mute.push_back(s.muted ? 1 : 0);
        in.roomIndex.push_back(static_cast<std::int8_t>(s.room));
    }
    return file;
}

bool sameEntries(const std::vector<SelectionEntry>& a, const std::vector<SelectionEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].dynamicGroup != b[i].dynamicGroup || a[i].take != b[i].take || a[i].articulation != b[i].articulation ||
            a[i].slot != b[i].slot)
            return false;
    }
    return true;
}

// Slots 1 and 3 share a cell and take, so 3 replaces 1. Slots 2 and 5 lack a positive group or
// take and are warned about, while muted slot 4 is left out silently.
TEST(LegacyPropsEntries, CollisionsKeepTheLastSlotAndUngroupedSlotsAreWarned) {
    LegacyZovFile file = instrumentOf({{1, 1, 1}, {0, 0, 1}, {1, 1, 1}, {2, 1, 1, true}, {1, -1, 1}}, false);
    const std::vector<SelectionEntry> entries = legacyPropsEntries(file);
    EXPECT_TRUE(sameEntries(entries, {{1, 1, 1, 3}}));
    EXPECT_EQ(file.warnings, (std::vector<std::string>{
                                 "v4 legacy sample 2 has group 0 / take 0 — not selectable",
                                 "v4 legacy lookup collision at (group 1, take 1, art 1): sample 1 -> 3 (last writer wins)",
                                 "v4 legacy sample 5 has group 1 / take -1 — not selectable",
                             }));
}

// Entries come out by articulation first: slot 2, of articulation 1, precedes slots 1 and 3, of
// articulation 2.
TEST(LegacyPropsEntries, SeveralArticulationsArePassedInTurn) {
    LegacyZovFile file = instrumentOf({{1, 1, 2}, {1, 1, 1}, {1, 2, 2}}, true);
    EXPECT_TRUE(sameEntries(legacyPropsEntries(file), {{1, 1, 1, 2}, {1, 1, 2, 1}, {1, 2, 2, 3}}));
    EXPECT_TRUE(file.warnings.empty());

    // One articulation: every slot counts as articulation 1.
    LegacyZovFile single = instrumentOf({{1, 1, 1}, {2, 1, 1}}, false);
    EXPECT_TRUE(sameEntries(legacyPropsEntries(single), {{1, 1, 1, 1}, {2, 1, 1, 2}}));
}

// Slots 1 and 3 share group 2 and become takes 1 and 2. The others drop out for being muted, in
// room 1, in group 4 of 3, or outside articulations 1 to 16. A slot left out keeps its stored
// take, as the 9 shows.
TEST(CellEntries, DirectUnmutedSlotsAreNumberedPerCell) {
    LegacyZovFile file = instrumentOf({{2, 0, 1},
                                       {1, 0, 1},
                                       {2, 0, 1},
                                       {2, 0, 1, true},
                                       {2, 0, 1, false, 1},
                                       {4, 0, 1},
                                       {1, 0, 17},
                                       {1, 9, 0}},
                                      false, 3);
    const std::vector<SelectionEntry> entries = cellEntries(file.instrument);
    EXPECT_TRUE(sameEntries(entries, {{1, 1, 1, 2}, {2, 1, 1, 1}, {2, 2, 1, 3}}));
    EXPECT_EQ(file.instrument.take, (std::vector<int>{1, 1, 2, 0, 0, 0, 0, 9}));
}

}  // namespace
}  // namespace tw6::zov
