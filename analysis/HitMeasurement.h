// Hit measurement: the recorded level of one drum hit, in dB of mean-square
// power relative to full scale, found inside the playback range of a sample.
// The dynamics recommendation sorts samples by this level, and a sample row
// keeps it (with the audio and range it belongs to) so that reopening a
// library does not have to decode every hit again.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "format/SmplChunk.h"

namespace tw6::lib::hitsort {

// A measured hit. Plain value; the initial value is also the "cleared"
// measurement of a sample that still waits for measuring.
struct Measurement {
    // Record version: 1 for every record made by `measure` or read back from
    // a row. Writers and the recommendation use only version-1 records.
    std::uint32_t status = 1;
    // Final for this audio: set once the run is past its first cancel poll,
    // and kept when the input turns out unusable or silent.
    bool ok = false;
    // A level was found; set only at the very end of a completed run, and only
    // when `level` is finite.
    bool hasValue = false;
    // The cancel predicate stopped the run.
    bool cancelled = false;
    // (window10Db + 2 x window25Db + window50Db) / 4.
    double level = -std::numeric_limits<double>::infinity();
    // Onset frame, counted from the first frame of the measured span (not
    // from the range's start).
    std::uint64_t onsetFrame = 0;
    // 10 x log10 of the largest mean power over any 10, 25 and 50 ms window
    // in the 120 ms after the onset.
    double window10Db = -std::numeric_limits<double>::infinity();
    double window25Db = -std::numeric_limits<double>::infinity();
    double window50Db = -std::numeric_limits<double>::infinity();

    bool operator==(const Measurement&) const = default;
};

// A record that the recommendation may sort by: version 1, a value, not
// cancelled and a finite level. `ok` is not consulted.
bool usable(const Measurement& m);

// The cancel predicate: polled on the measuring thread at the start, once per
// 2048 frames of each pass and at the end. It may be empty (never cancels).
using CancelCheck = std::function<bool()>;

// Measures the hit in frames [start, end) of interleaved `samples` (`end` 0
// means the last frame). Never fails loudly: unusable input (no channels, a
// span that is empty or not whole frames, a rate outside 1000..768000 Hz or
// not finite, an empty or overlong range, a non-finite sample in the range,
// silence) ends with `ok` true and no value. Linear time, no allocation.
Measurement measure(std::span<const float> samples, std::uint32_t channels, double rate, std::uint64_t start,
                    std::uint64_t end, const CancelCheck& cancel);

// SMPL extension keys kept in a row's extras.
inline constexpr std::uint64_t kSmplKeyHitMeasurement = 1002;  // `hit_measurement`
inline constexpr std::uint64_t kSmplKeySortLock = 1003;        // `sort_lock`

// Number of items in a stored `hit_measurement` array.
inline constexpr std::uint64_t kHitMeasurementItems = 11;

// Removes every extras entry of the row with that key.
void eraseMetadata(fmt::SmplEntry& row, std::uint64_t key);

// Replaces the row's `hit_measurement` with `record`, together with the audio
// facts and playback range it belongs to. A record that is not final, was
// cancelled, is not version 1, or has a value that is not finite is not
// stored, and neither is any record for a row without a `plain_hash`: the
// row is then left without the key. Extras end up in ascending key order.
void writeMeasurement(fmt::SmplEntry& row, const Measurement& record);

// Sets (true) or removes (false) the row's `sort_lock`; an unlocked row
// carries no key at all. Extras end up in ascending key order.
void writeSortLock(fmt::SmplEntry& row, bool locked);

// The measurement stored in the row, when its first `hit_measurement` entry
// is well formed and still describes the row's current audio and range;
// otherwise the initial record with `ok` false (the sample needs measuring).
// A stale record is never used.
Measurement readMeasurement(const fmt::SmplEntry& row);

// The row's sort lock: its first `sort_lock` entry when that is exactly one
// CBOR bool, else false.
bool readSortLock(const fmt::SmplEntry& row);

}  // namespace tw6::lib::hitsort
