// The physical-profiles blob gathers the cards of a library's articulations
// in one little-endian record ("TWAM", version 1): a 12-byte head, then per
// articulation, in ascending id, a 32-byte entry head and the card. A library
// stores it as the ancillary chunk "PHDM" after its audio.
#pragma once

#include "analysis/ArticulationMeasurement.h"
#include "analysis/PhysicalCard.h"
#include "format/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tw6::lib {

inline constexpr std::array<std::uint8_t, 4> kProfileBlobMagic = {'T', 'W', 'A', 'M'};
inline constexpr std::uint32_t kProfileBlobVersion = 1;
inline constexpr std::size_t kProfileBlobHeadBytes = 12;   // magic, version, count
inline constexpr std::size_t kProfileEntryHeadBytes = 32;  // id, state, uid count, reserved, length, two uids
// A host loads the blob whole; 16 MiB holds 1024 articulations of
// two-strike cards with room to spare.
inline constexpr std::size_t kMaxProfileBlobBytes = 16777216;

// One blob entry as the reader returns it.
struct ParsedArticulationMeasurement {
    std::uint64_t articulationId = 0;
    std::uint8_t profileState = 0;
    std::vector<std::uint64_t> sampleUids;
    std::array<double, physical::kDescriptorValues> descriptor{};  // zero without a card
    std::uint32_t drumType = static_cast<std::uint32_t>(DrumType::Unknown);  // of the card's kind
    std::uint32_t cardOffset = 0;  // from the start of the blob; 0 without a card
    std::uint32_t cardLength = 0;
    std::uint32_t cardCrc = 0;  // the card's own CRC field; 0 without a card
};

// The blob of 1..1024 measurements, written in the order given. Fails with
// ModelInvalid: "E8230" for no or too many entries, "E8231" for a repeated
// id, a state above 3 or more than two uids, "E8232" for a card missing
// from a built entry or present in another, "E8233" for a card over 61440
// bytes or a blob over 16 MiB.
fmt::Result<std::vector<std::uint8_t>> encodeProfileBlob(std::span<const ArticulationMeasurement> measurements);

// Parses and checks a whole blob, every card decoded. Fails with
// ModelInvalid "E8234".."E8238" and "E8240".."E8246", or UidLaw "E8239"
// for a zero or repeated uid.
fmt::Result<std::vector<ParsedArticulationMeasurement>> parseProfileBlob(std::span<const std::uint8_t> blob);

}  // namespace tw6::lib
