// Dynamics recommendation: which dynamic group each measured sample belongs
// in, from its hit level and the dividers between the groups on the 0 to 127
// scale. Samples are handled per family (the caller's key; every caller uses
// the articulation). A family without authored samples is clustered by level
// and stretched over the scale; a family with authored samples is matched
// against per-group level templates of those samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/HitMeasurement.h"

namespace tw6::lib::hitsort {

// One sample as the recommendation sees it.
struct Record {
    std::uint64_t uid = 0;     // identity; orders equal levels
    std::uint32_t family = 0;  // the articulation index, for every caller
    std::uint64_t band = 0;    // current group, 0-based: 0 is the softest
    Measurement measurement;
    bool sortLocked = false;   // must keep its group
    bool authored = false;     // its group comes from the library as opened
};

// The recommendation for one record. Its defaults are the record's own band,
// position 0 and neither clear nor moved; only a clear recommendation is
// acted on.
struct Recommendation {
    std::uint64_t band = 0;
    double position = 0.0;  // the sample's place on the 0 to 127 scale in this pass
    bool clear = false;     // confident
    bool moved = false;     // `band` differs from the record's band
    // `position` was worked out for this record. A default position of 0 is
    // no place at all, which a real 0 (the softest cluster) must not be
    // mistaken for.
    bool placed = false;

    bool operator==(const Recommendation&) const = default;
};

// One recommendation per record, in input order. `bounds` are the dividers
// between neighbouring groups (n dividers, n + 1 groups); they must rise
// strictly within 1 to 126, or every recommendation keeps its default. Never
// fails: whatever cannot be decided keeps its default. Records whose
// measurement is not usable never count as measured points.
std::vector<Recommendation> recommend(std::span<const Record> records, std::span<const int> bounds);

namespace detail {

// One pass of the template strategy over one family's working records (their
// `band` the working group). Returns one recommendation per record.
std::vector<Recommendation> authoredPass(std::span<const Record> records, std::span<const int> bounds);

}  // namespace detail

}  // namespace tw6::lib::hitsort
