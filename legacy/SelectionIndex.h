// The validated choice of a legacy instrument's recorded hit: for every
// selection cell (dynamic group, articulation) the slots recorded for it take
// by take, and for every articulation its groups ordered by level. Building it
// is also the consistency check of the cells a legacy reader derived.
#pragma once

#include <cstdint>
#include <vector>

namespace tw6 {

// One derived selection cell entry; group, take and slot count from 1.
struct SelectionEntry {
    int dynamicGroup = 0;
    int take = 0;
    int articulation = 0;
    int slot = 0;
};

struct SelectionGroup {
    int group = 0;
    float level = 0.0f;
};

// Articulations a legacy instrument can hold.
inline constexpr int kSelectionArticulations = 16;

struct SelectionIndex {
    bool built = false;                   // the entries were accepted
    int groupCount = 0;
    bool multiTake = false;               // some cell holds two takes or more
    std::vector<float> groupLevels;       // the first groupCount levels given
    std::vector<int> cellStart;           // cell c's takes are cellSlots[cellStart[c], cellStart[c + 1])
    std::vector<int> cellSlots;           // slot number of every (cell, take), cell by cell
    std::vector<SelectionGroup> groupsByLevel;     // per articulation: playable groups by level
    std::vector<std::uint64_t> articulationEnd;    // 17 entries; articulation a runs [end[a - 1], end[a])

    // Cell (group g, articulation a), both counted from 1.
    static int cellOf(int g, int a) { return (g - 1) * kSelectionArticulations + (a - 1); }

    // Accepts exactly the entry lists in which every cell's takes are 1..n,
    // each once, with groups in 1..groupCount, articulations in 1..16 and
    // slots from 1. A rejected list leaves `built` false and nothing thrown.
    static SelectionIndex build(int groupCount, const std::vector<float>& groupLevels,
                                const std::vector<SelectionEntry>& entries);
};

}  // namespace tw6
