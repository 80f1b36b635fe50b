// The whole metadata of one library file as one plain value. Nothing in it
// points into a file, so a copy stays valid after the file is closed and a
// model can be shared by copy across threads.
#pragma once

#include <optional>
#include <vector>

#include "format/LgcyChunk.h"
#include "format/MetadataRecord.h"
#include "format/MtadChunk.h"
#include "format/PeakChunk.h"
#include "format/SmplChunk.h"
#include "format/SummChunk.h"

namespace tw6::fmt {

struct Zov6Model {
    MtadModel mtad;                        // library metadata
    std::vector<SmplEntry> samples;        // sample rows, in SMPL order
    PeakTable peak;                        // 512 points per sample, no rows
    SummData summ;                         // `present` false: no summary
    std::optional<LgcyData> lgcy;          // only on converted libraries
    std::vector<PreservedChunk> preserved; // uninterpreted chunks, in file-offset order

    bool operator==(const Zov6Model&) const = default;
};

}  // namespace tw6::fmt
