// Auto-sort: every measured sample goes to the dynamic group its recorded hit
// level calls for, in one undoable move. Room samples linked to direct
// samples are not sorted on their own: they follow their directs or stay.
// The operations are members of ZovEditModel (setHitMeasurement,
// prepareHitSort, autoSort); this header holds the working record they build.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/DynamicsRecommendation.h"

namespace tw6::lib::hitsort {

// One live sample as auto-sort sees it: the recommendation's record (family
// = articulation index, band = 0-based group position) and what decides
// which samples are sorted together.
struct FamilyRecord {
    Record record;
    std::uint32_t channel = 0;                // channel index
    bool isRoom = false;                      // its channel was stored as Room A, B or C
    std::array<std::uint64_t, 3> roomLinks{};  // room samples it links; 0 = none
};

}  // namespace tw6::lib::hitsort
