// Import placement: the dynamic group each newly imported sample goes to when
// no group was named. The samples already present in the destination channel
// and articulation are fixed reference points (never moved); the new ones go
// where the hit analysis recommends from their recorded levels. One whose
// place lies too near a divider for a clear recommendation still goes by its
// place, so that the groups keep the order of the levels; only one the
// analysis cannot place at all goes to the middle group. Auto-sort files
// samples by the same rule (groupByLevel).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/DynamicsRecommendation.h"
#include "analysis/HitMeasurement.h"
#include "editing/ZovEditModel.h"

namespace tw6::maker {

struct ImportPlacement {
    std::vector<std::int32_t> groups;  // one group position per new sample, in order
    std::uint64_t unclear = 0;         // new samples whose level gave no clear group (0 with one group)
    std::uint64_t unplaced = 0;        // of those, the ones put in the middle group for want of a place
};

// The group a place on the 0 to 127 scale falls in: the last group whose
// lower bound (the divider below it, 0 for the first) is at most `position`.
std::int32_t groupOfPosition(std::span<const int> bounds, double position);

// The group a recommendation files its sample in: the recommended group when
// it is clear, else the group its place falls in (an unclear sample taken by
// a nearer group would break the order of the levels); none when the
// analysis gave it no place at all.
std::optional<std::int32_t> groupByLevel(const lib::hitsort::Recommendation& rec, std::span<const int> bounds);

// `measurements` are the new samples' hit measurements, in the order they
// will be added (they receive the model's next uids in that order). The
// bounds are those in effect: the dragged ones while a boundary drag lasts.
ImportPlacement placeImports(const ui::zovedit::logic::ZovEditModel& model, std::uint32_t channel,
                             std::uint32_t articulation, std::span<const lib::hitsort::Measurement> measurements);

}  // namespace tw6::maker
