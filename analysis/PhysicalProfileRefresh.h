// The physical-profile refresh gives a freshly written library the physical
// profiles of its articulations: it measures the file, stores the cards as
// the ancillary chunk "PHDM" after the audio, renews the summary and
// rewrites the metadata, carrying every audio chunk over byte for byte.
// Both save paths run it on their temporary file, before they verify it and
// rename it over the user's library.
#pragma once

#include "analysis/DrumType.h"
#include "format/Container.h"
#include "format/Result.h"
#include "format/Zov6Model.h"
#include "format/Zov6Writer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw6::lib {

// The chunk that carries the physical-profiles blob.
inline constexpr fmt::ChunkType kPhdmChunk = fmt::makeChunkType("PHDM");
// The refresh writes its result here, beside the library, then renames it.
inline constexpr const char* kPhysicalTempSuffix = ".physical";
// Version of the SUMM extra [version, entry count] that announces the blob.
inline constexpr std::uint64_t kPhysicalSummVersion = 1;

// Refreshes the library at `path` in place; `drumType` is the library's
// drum type (Unknown when its text is absent or not a known word). A library
// without samples is left as it is. On success the file has been replaced;
// on failure it is unchanged and no path + ".physical" of this call remains.
// Fails with the open's error, the measurement's or the blob's (ModelInvalid
// or UidLaw with an "E" detail code or an analysis text), the rewrite's, or
// WriteIo "E8251" when the rename fails. Never throws.
fmt::Result<fmt::Unit> refreshPhysicalProfiles(const std::string& path, DrumType drumType);

// What the refresh gives the file written from `model` and `payloads`, done
// before the write instead: the profiles are measured from the payloads in
// memory and stored in `model`, so that the library is written once. A save
// that writes what it measured gets the very file a refresh would make.
// Fails as the refresh's measurement does; never throws.
fmt::Result<fmt::Unit> profileBeforeWrite(fmt::Zov6Model& model, std::span<const fmt::PayloadBlob> payloads,
                                          DrumType drumType);

// Puts the blob into the model: every "PHDM" preserved chunk gives way to
// one ancillary chunk after the audio, the summary is recomputed from the
// sample rows and its extra 16 becomes [1, entryCount].
void storePhysicalProfiles(fmt::Zov6Model& model, std::vector<std::uint8_t> blob, std::uint64_t entryCount);

// The summary's counts, histograms and geometry sets, recomputed from the
// rows; thumbnail, sizes and extras are kept. Marks the summary present.
void recomputeSummary(fmt::Zov6Model& model);

}  // namespace tw6::lib
