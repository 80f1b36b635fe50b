// The save projection: the edited library turned back into a zov 6 metadata
// model that the writer can store. It starts from the model the library was
// opened from and rewrites only what the editor owns (drum type, dynamic
// groups, channel and articulation definitions, next uid, sample rows), so
// that everything the editor does not model (unknown keys, preserved chunks,
// the legacy record, untouched row fields) survives a save unchanged.
#pragma once

#include "format/Result.h"
#include "format/Zov6Model.h"

namespace tw6::ui::zovedit::logic {

class ZovEditModel;

// The projection of `model` onto `source` (the opened library's model, or a
// default-constructed one when there is none). Never changes either input and
// never fails: whatever the edit holds is written by fixed rules, and the
// save path checks the result (prune, validation) before writing it.
tw6::fmt::Result<tw6::fmt::Zov6Model> projectForSave(const ZovEditModel& model, const tw6::fmt::Zov6Model& source);

}  // namespace tw6::ui::zovedit::logic
