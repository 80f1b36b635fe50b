// The peak table: a small min/max picture of every sample's waveform, one row
// per sample row, so that an editor can draw a library without decoding audio.
// The only binary (non-CBOR) metadata record.
#pragma once

#include "format/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tw6::fmt {

// Points per row that a new table starts with.
inline constexpr std::uint16_t kPeakDefaultPointsPerSample = 512;

// Row i occupies bytes [i * 2p, (i + 1) * 2p) of `rows`, p being
// `points_per_sample`; each point is a signed byte pair (minimum, maximum)
// on a scale where 127 stands for full scale.
struct PeakTable {
    std::uint16_t points_per_sample = kPeakDefaultPointsPerSample;
    std::vector<std::uint8_t> rows;

    friend bool operator==(const PeakTable&, const PeakTable&) = default;
};

// Payload layout: magic, u16 points per sample, u16 reserved, then the rows.
inline constexpr std::uint8_t kPeakMagic[4] = {'P', 'K', 'V', '1'};
inline constexpr std::size_t kPeakPointsOffset = 4;    // after the magic
inline constexpr std::size_t kPeakReservedOffset = 6;  // after points_per_sample
inline constexpr std::size_t kPeakHeaderBytes = 8;     // rows start here

// The PEAK payload of `table`. Fails when `points_per_sample` is 0 or the row
// bytes do not make whole rows.
Result<std::vector<std::uint8_t>> encodePeak(const PeakTable& table);

// The table of a PEAK payload; checks magic, points per sample, the reserved
// field and that the body is made of whole rows, in that order.
Result<PeakTable> decodePeak(std::span<const std::uint8_t> payload);

}  // namespace tw6::fmt
