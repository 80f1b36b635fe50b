// The browse sample is the analysis audio of one sample row: at most five
// seconds of its playback region, mixed to mono, read straight from the
// open library through positioned reads. The physical-profile refresh
// measures it; nothing else of the sample is decoded.
#pragma once

#include "format/Result.h"
#include "format/SmplChunk.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tw6::fmt {

// No more than this many seconds of a sample are read for analysis.
inline constexpr std::uint64_t kBrowseSeconds = 5;
// Rates outside this range are not analysed (the rates an import accepts,
// widened downwards for old telephone-rate material).
inline constexpr std::uint32_t kBrowseMinRate = 1000;
inline constexpr std::uint32_t kBrowseMaxRate = 384000;

struct BrowseSample {
    std::vector<float> samples;  // mono
    std::uint32_t rate = 0;      // the AUDI head's rate
};

// Reads the row's AUDI payload and then its AUDT tail, if any, keeping the
// frames inside the playback region (SMPL keys 27 and 28, else key 11) up to
// five seconds in all. Fails with one of the "measurement ..." texts, or
// with the error of the read, head parse or FLAC decode that failed.
Result<BrowseSample> readBrowseSample(const Zov6File& file, const SmplEntry& row);

// The same from the payloads a library is about to be written with: the
// result is the one the written file will give.
Result<BrowseSample> readBrowseSample(std::span<const PayloadBlob> payloads, const SmplEntry& row);

}  // namespace tw6::fmt
