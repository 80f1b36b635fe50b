#include "format/ModelPruning.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tw6::fmt {
namespace {

using UseMap = std::map<std::uint64_t, std::uint64_t>;  // id -> number of rows

// A row without a group id plays in group 1; a row without an articulation
// or channel id belongs to the first definition of its list (or 1 when the
// list is empty), the same rule the players apply.
constexpr std::uint64_t kDefaultId = 1;

template <typename Def, typename IdOf>
std::uint64_t firstIdOr1(const std::vector<Def>& defs, IdOf idOf) {
    return defs.empty() ? kDefaultId : idOf(defs.front());
}

// Every definition id is unique and not 0, and every used id is defined.
template <typename Def, typename IdOf>
bool definitionsSound(const std::vector<Def>& defs, const UseMap& used, IdOf idOf) {
    std::set<std::uint64_t> ids;
    for (const Def& d : defs) {
        const std::uint64_t id = idOf(d);
        if (id == 0 || !ids.insert(id).second) return false;
    }
    for (const auto& [id, count] : used) {
        if (ids.count(id) == 0) return false;
    }
    return true;
}

template <typename Def, typename IdOf>
std::uint64_t dropUnused(std::vector<Def>& defs, const UseMap& used, IdOf idOf) {
    const auto before = defs.size();
    std::erase_if(defs, [&](const Def& d) { return used.count(idOf(d)) == 0; });
    return before - defs.size();
}

SummHistogram toHistogram(const UseMap& uses) { return SummHistogram(uses.begin(), uses.end()); }

}  // namespace

Result<PrunedGroups> pruneEmptyGroups(const Zov6Model& model) {
    const auto bandIdOf = [](const DynamicsBand& d) { return d.band; };
    const auto articulationIdOf = [](const ArticulationDef& d) { return d.id; };
    const auto layerIdOf = [](const LayerDef& d) { return d.id; };

    const MtadModel& mtad = model.mtad;
    const std::uint64_t defaultArticulation = firstIdOr1(mtad.articulations, articulationIdOf);
    const std::uint64_t defaultLayer = firstIdOr1(mtad.layers, layerIdOf);

    UseMap bandUses, articulationUses, layerUses;
    for (const SmplEntry& row : model.samples) {
        ++bandUses[row.band_id.value_or(kDefaultId)];
        ++articulationUses[row.articulation_id.value_or(defaultArticulation)];
        ++layerUses[row.layer_id.value_or(defaultLayer)];
    }

    if (!definitionsSound(mtad.bands, bandUses, bandIdOf) ||
        !definitionsSound(mtad.articulations, articulationUses, articulationIdOf) ||
        !definitionsSound(mtad.layers, layerUses, layerIdOf)) {
        return Result<PrunedGroups>(ErrorCode::ModelInvalid, "duplicate or missing group definition");
    }

    PrunedGroups out;
    out.model = model;
    MtadModel& m = out.model.mtad;
    out.removedBands = dropUnused(m.bands, bandUses, bandIdOf);
    out.removedArticulations = dropUnused(m.articulations, articulationUses, articulationIdOf);
    out.removedLayers = dropUnused(m.layers, layerUses, layerIdOf);

    // Ids are unique after the check above, so the order is total.
    std::sort(m.bands.begin(), m.bands.end(),
              [](const DynamicsBand& a, const DynamicsBand& b) { return a.band < b.band; });
    std::uint64_t next = 1;
    for (DynamicsBand& d : m.bands) {
        out.bandIdMap[d.band] = next;
        d.band = next++;
    }

    UseMap renumberedBandUses;
    for (SmplEntry& row : out.model.samples) {
        // Every used group survived and is in the map (checked above).
        const std::uint64_t newId = out.bandIdMap.at(row.band_id.value_or(kDefaultId));
        if (row.band_id || newId != kDefaultId) row.band_id = newId;
        ++renumberedBandUses[newId];
    }

    if (out.model.summ.present) {
        out.model.summ.band_histogram = toHistogram(renumberedBandUses);
        out.model.summ.articulation_histogram = toHistogram(articulationUses);
        out.model.summ.layer_histogram = toHistogram(layerUses);
    }
    return Result<PrunedGroups>::success(std::move(out));
}

}  // namespace tw6::fmt
