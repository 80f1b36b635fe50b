/*
 * Turns measurements into group positions by putting present and new samples into one list for the
 * recommender. The present ones come first and locked, the new ones follow in the caller's order,
 * and the results are read back by that same position. groupByLevel then turns each result into a
 * group, falling back on groupOfPosition where the recommendation is not clear.
 */
#include "editing/ImportPlacement.h"

#include <algorithm>
#include <cstdint>

namespace tw6::maker {

using ui::zovedit::logic::ZChip;

ImportPlacement placeImports(const ui::zovedit::logic::ZovEditModel& model, std::uint32_t channel,
                             std::uint32_t articulation, std::span<const lib::hitsort::Measurement> measurements) {
    const auto groups = static_cast<std::int32_t>(model.bands.size());
    // Five groups give 2; four also give 2, the upper of the two middle ones.
    const std::int32_t middle = groups / 2;
    ImportPlacement out;
    out.groups.assign(measurements.size(), middle);
    if (measurements.empty()) return out;

    std::vector<lib::hitsort::Record> records;
    for (std::size_t i = 0; i < model.chips.size(); ++i) {
        const ZChip& chip = model.chips[i];
        // Present samples only: a tombstone may share a uid with a present one.
        const auto found = model.liveIndex.find(chip.uid);
        if (found == model.liveIndex.end() || found->second != i) continue;
        if (chip.channel != channel || chip.articulation != articulation) continue;
        lib::hitsort::Record r;
        r.uid = chip.uid;
        r.family = articulation;
        // A negative position is raised to 0 first, as the unsigned cast would make it a huge
        // band.
        r.band = static_cast<std::uint64_t>(std::max<std::int32_t>(model.bandPosition(chip.band), 0));
        r.measurement = chip.measurement;
        r.sortLocked = true;
        r.authored = chip.authored;
        records.push_back(r);
    }
    const std::size_t present = records.size();
    for (std::size_t k = 0; k < measurements.size(); ++k) {
        lib::hitsort::Record r;
        r.uid = model.nextUid + k;
        r.family = articulation;
        r.band = static_cast<std::uint64_t>(middle);
        r.measurement = measurements[k];
        records.push_back(r);
    }
    const std::vector<int>& bounds = model.draggedDivider >= 0 ? model.dragBounds : model.bounds;
    const std::vector<lib::hitsort::Recommendation> recs = lib::hitsort::recommend(records, bounds);
    for (std::size_t k = 0; k < measurements.size(); ++k) {
        // The new samples start at index present: with 5 present, new sample 2 is recs[7].
        const lib::hitsort::Recommendation& rec = recs[present + k];
        // A sample without any place keeps the middle group.
        if (const auto group = groupByLevel(rec, bounds)) out.groups[k] = *group;
        if (rec.clear) continue;
        if (groups > 1) {
            ++out.unclear;
            if (!rec.placed) ++out.unplaced;
        }
    }
    return out;
}

std::int32_t groupOfPosition(std::span<const int> bounds, double position) {
    std::int32_t group = 0;
    // The last bound not above the position wins, which relies on ascending bounds: with {40, 80},
    // 39.5 gives 0, 40 gives 1 and 80 gives 2.
    for (std::size_t k = 0; k < bounds.size(); ++k)
        if (bounds[k] <= position) group = static_cast<std::int32_t>(k + 1);
    return group;
}

std::optional<std::int32_t> groupByLevel(const lib::hitsort::Recommendation& rec, std::span<const int> bounds) {
    // The 64-bit band is capped before it is narrowed, so that a large one cannot turn negative.
    if (rec.clear) return static_cast<std::int32_t>(std::min<std::uint64_t>(rec.band, INT32_MAX));
    if (rec.placed) return groupOfPosition(bounds, rec.position);
    return std::nullopt;
}

}  // namespace tw6::maker
