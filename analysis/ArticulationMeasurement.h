// The articulation measurement picks one or two representative direct hits
// of every articulation a library's samples use, prepares them and turns
// them into the articulation's physical profile card.
#pragma once

#include "analysis/DrumType.h"
#include "analysis/HitPreparation.h"
#include "format/Result.h"
#include "format/Zov6Model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tw6::lib {

// What a measurement entry says about its articulation's profile.
inline constexpr std::uint8_t kProfileBuilt = 0;    // a card was built
inline constexpr std::uint8_t kProfileNoHits = 2;   // no usable hit
inline constexpr std::uint8_t kMaxProfileState = 3; // 1 and 3 are read, never written

// A library holds at most this many articulations with a profile: the blob
// that stores them counts its entries against the same limit.
inline constexpr std::size_t kMaxProfiledArticulations = 1024;
// Hits measured per articulation.
inline constexpr std::size_t kMaxHitsPerArticulation = 2;

struct ArticulationMeasurement {
    std::uint64_t articulationId = 0;  // SMPL key 4; rows without it count as 0
    std::uint8_t profileState = kProfileNoHits;
    std::vector<std::uint64_t> sampleUids;  // rows whose hits went into the card, in pick order
    std::vector<std::uint8_t> card;         // empty unless profileState is kProfileBuilt

    bool operator==(const ArticulationMeasurement&) const = default;
};

// Gives the analysis audio of SMPL row `row` (0-based).
using HitReader = std::function<fmt::Result<Pa6>(std::size_t row)>;

// One entry per distinct articulation id of the rows, in ascending id.
// Fails with ModelInvalid "E8250" for no id or more than 1024; with the
// reader's error; with the hit preparation's failures; and with
// ModelInvalid and the detail code of the card analysis ("E8215", ...).
// Never throws a card analysis failure.
fmt::Result<std::vector<ArticulationMeasurement>> measureArticulations(const fmt::Zov6Model& model,
                                                                       DrumType drumType, const HitReader& reader);

// The rows whose hits represent one articulation, in pick order: the
// unmuted direct rows of the middle dynamic group, sorted by take and uid,
// thinned to at most two.
std::vector<std::size_t> pickHitRows(const fmt::Zov6Model& model, std::uint64_t articulationId);

}  // namespace tw6::lib
