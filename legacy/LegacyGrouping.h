// The dynamic groups of legacy layouts that store none: every slot is one
// recorded hit with a level, and hits of one articulation whose levels lie
// within a tolerance of each other (in dB) form one group.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tw6::zov {

// Per-slot lists here are indexed by slot number: element 0 is never read and
// each list has count + 1 elements.
struct LegacyGroupingOut {
    std::vector<int> group;             // group within the slot's articulation, 0 = not grouped
    std::vector<int> take;              // take within the group, 0 = not grouped
    int groupCount = 0;                 // entries of groupLevels
    std::vector<float> groupLevels;     // distinct linear group levels, in order of first appearance
    std::array<int, 17> groupsPerArticulation{};  // highest group number per articulation (index 0 unused)
    double tolerance = 0.0;             // the tolerance used, in dB
};

// Tolerance used when the file's is not above 0 (or is not a number).
inline constexpr double kDefaultGroupingTolerance = 0.1;
// Upper bound of the tolerance: wider would put every hit in one group anyway.
inline constexpr double kMaxGroupingTolerance = 32768.0;
// The floor of the level scale: a level at or below 0, or quieter than this,
// counts as this loud (the dynamic range of 16-bit audio).
inline constexpr float kGroupingFloorDb = -96.3f;
// Groups and takes past this many per articulation are still numbered but
// carry no level: the legacy host held 48 of each.
inline constexpr int kGroupingTableSize = 48;

// articulationMode >= 1 groups articulations 1 to 16 separately; <= 0 groups
// every slot as one articulation. A slot with a non-zero `mute` is never
// grouped. The level of a slot is `altLevel` when its `useAltLevel` is set,
// else `nativePeak`. Every list must hold count + 1 elements.
LegacyGroupingOut runLegacyGrouping(int count, double tolerance, int articulationMode,
                                    const std::vector<int>& articulation, const std::vector<std::uint8_t>& mute,
                                    const std::vector<std::uint8_t>& useAltLevel,
                                    const std::vector<float>& nativePeak, const std::vector<float>& altLevel);

}  // namespace tw6::zov
