// A small, bounded summary of a library that a reader can take in without
// walking the sample rows: counts, histograms, the value sets of the audio
// geometry, a waveform thumbnail and the sizes of the SMPL and PEAK payloads.
// One CBOR map.
#pragma once

#include "format/MetadataRecord.h"
#include "format/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tw6::fmt {

class CborReader;

// (id, count) pairs, in the order they were built or stored.
using SummHistogram = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// 128 thumbnail points, each a signed byte pair (minimum, maximum).
inline constexpr std::size_t kSummThumbnailPoints = 128;
inline constexpr std::size_t kSummThumbnailBytes = 2 * kSummThumbnailPoints;
// The SUMM payload stays readable in one small read however many samples the
// library holds; the writer and the loader enforce this cap.
inline constexpr std::size_t kSummMaxPayloadBytes = 65536;

struct SummData {
    // The model carries a summary; only then is a SUMM chunk written.
    bool present = false;
    std::uint64_t sample_count = 0;
    SummHistogram band_histogram;
    SummHistogram articulation_histogram;
    SummHistogram layer_histogram;
    std::vector<std::uint64_t> sample_rates;
    std::vector<std::uint64_t> bit_depths;
    std::vector<std::uint64_t> channel_counts;
    std::uint64_t total_frames = 0;
    std::vector<std::uint8_t> thumbnail;  // empty or kSummThumbnailBytes
    std::uint64_t smpl_bytes = 0;
    std::uint64_t peak_bytes = 0;
    std::vector<RawKv> extras;

    friend bool operator==(const SummData&, const SummData&) = default;
};

// Map keys of the summary.
inline constexpr std::uint64_t kSummKeySampleCount = 1;
inline constexpr std::uint64_t kSummKeyBandHistogram = 2;
inline constexpr std::uint64_t kSummKeyArticulationHistogram = 3;
inline constexpr std::uint64_t kSummKeyLayerHistogram = 4;
inline constexpr std::uint64_t kSummKeySampleRates = 5;
inline constexpr std::uint64_t kSummKeyBitDepths = 6;
inline constexpr std::uint64_t kSummKeyChannelCounts = 7;
inline constexpr std::uint64_t kSummKeyTotalFrames = 8;
inline constexpr std::uint64_t kSummKeyThumbnail = 12;
inline constexpr std::uint64_t kSummKeySmplBytes = 13;
inline constexpr std::uint64_t kSummKeyPeakBytes = 14;
// Extension kept in `extras`: the physical-profile entry of the hit analysis.
inline constexpr std::uint64_t kSummKeyPhysicalProfiles = 16;

// The SUMM payload. Ignores `present`; fails only on a thumbnail that is
// neither empty nor kSummThumbnailBytes long.
Result<std::vector<std::uint8_t>> encodeSumm(const SummData& summary);

// The summary of a SUMM payload, with `present` set. No key is required.
Result<SummData> decodeSumm(std::span<const std::uint8_t> payload);

// [[id, count], ...] and [value, ...], the values of keys 2-4 and 5-7.
std::vector<std::uint8_t> encodeHistogram(const SummHistogram& histogram);
std::vector<std::uint8_t> encodeUintArray(const std::vector<std::uint64_t>& values);

// Readers of the same values; `name` labels a histogram in the message of an
// entry that is not an [id, count] pair. Neither order nor uniqueness of ids
// is checked.
Result<SummHistogram> decodeHistogram(CborReader& reader, const char* name);
Result<std::vector<std::uint64_t>> decodeUintArray(CborReader& reader);

}  // namespace tw6::fmt
