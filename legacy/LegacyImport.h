// Conversion of a legacy zov file into a zov 6 model in memory. The model
// carries no audio payloads: its audio stays in the legacy file, from which
// each sample is decoded on demand until the library is saved as zov 6.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/Result.h"
#include "format/Zov6Model.h"
#include "format/Zov6Writer.h"
#include "legacy/LegacyZovFile.h"

namespace tw6::fmt {

struct LegacyImportOptions {
    std::uint32_t headMs = 250;   // head part of a sample described as head plus tail
    bool encodePayloads = false;  // no audio payloads are built either way
};

struct LegacyImportResult {
    Zov6Model model;
    std::vector<PayloadBlob> payloads;  // always empty
    std::vector<std::string> warnings;  // the reader's, then the conversion's, in the order raised
};

// The creator text of every converted model.
inline constexpr const char* kLegacyImporterCreator = "Thwackle 6 LegacyImporter M7a";

// Reads `path` with native peaks and the FLAC blob decoder, then converts it.
// A refusal of the reader fails with ModelInvalid "legacy read refused: ...".
Result<LegacyImportResult> importLegacyZovFromPath(const std::string& path, const LegacyImportOptions& options);

// Converts `file`, which must have been read from `path`; the file is read
// again whole (and must still have the size it had) to decode every slot.
// Never throws: running out of memory is an AllocationFailed error.
Result<LegacyImportResult> importLegacyZov(const zov::LegacyZovFile& file, const std::string& path,
                                           const LegacyImportOptions& options);

}  // namespace tw6::fmt
