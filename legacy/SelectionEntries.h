// The selection entries a legacy reader derives from an instrument's groups
// and takes, before the selection index checks them.
#pragma once

#include <vector>

#include "legacy/LegacyZovFile.h"

namespace tw6::zov {

// A version 4.0 file read with the 48-slot semantics: the unmuted slots of
// each articulation pass (one pass unless several articulations are used),
// keyed by their grouping group and take. A slot without a group or take is
// warned as not selectable; a second slot for one (group, take, articulation)
// replaces the first, with a warning. Warnings go to `file.warnings`.
std::vector<SelectionEntry> legacyPropsEntries(LegacyZovFile& file);

// Every other layout: the direct, unmuted slots of each (group, articulation)
// cell are its takes, in slot order; their `take` is set to that number.
std::vector<SelectionEntry> cellEntries(LegacyInstrument& in);

}  // namespace tw6::zov
