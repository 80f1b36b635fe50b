// Reshapes a model about to be saved so that every definition earns its
// place: used definitions must exist exactly once, unused ones are dropped,
// and dynamic groups are renumbered 1..n in id order.
#pragma once

#include <cstdint>
#include <map>

#include "format/Result.h"
#include "format/Zov6Model.h"

namespace tw6::fmt {

struct PrunedGroups {
    Zov6Model model;                                  // the pruned copy
    std::map<std::uint64_t, std::uint64_t> bandIdMap;  // surviving group: old id -> new id
    std::uint64_t removedBands = 0;
    std::uint64_t removedArticulations = 0;
    std::uint64_t removedLayers = 0;
};

// Never changes the input. Fails with ModelInvalid when a used definition is
// missing or any definition repeats an id or uses id 0.
Result<PrunedGroups> pruneEmptyGroups(const Zov6Model& model);

}  // namespace tw6::fmt
