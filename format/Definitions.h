// Channel, articulation and dynamic-group definitions: the three small records
// that sample rows refer to by id. Each is one CBOR map inside the library
// metadata; keys a record does not know are kept and written back verbatim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/MetadataRecord.h"
#include "format/Result.h"

namespace tw6::fmt {

class CborReader;

// Channel kinds as this system writes them (1 to 3 are Room A to C).
inline constexpr std::uint64_t kLayerKindDirect = 0;
inline constexpr std::uint64_t kLayerKindCustom = 6;

// Extension key of a dynamic group's representative hit level (a float).
inline constexpr std::uint64_t kGroupImpulseKey = 5;

// One channel (microphone signal).
struct LayerDef {
    std::uint64_t id = 0;                     // key 1, required
    std::optional<std::string> name;          // key 2
    std::optional<std::uint64_t> kind;        // key 3
    std::optional<double> level;              // key 4, linear factor
    std::optional<bool> carried_flag;         // key 5, carried unchanged
    std::vector<RawKv> extras;                // keys 0 and 7 up; key 6 is dropped

    bool operator==(const LayerDef&) const = default;
};

// One way of striking the drum.
struct ArticulationDef {
    std::uint64_t id = 0;                      // key 1, required
    std::optional<std::string> name;           // key 2
    std::optional<std::uint64_t> carried_uint; // key 3, carried unchanged
    std::optional<double> carried_real4;       // key 4, carried unchanged
    std::optional<double> carried_real5;       // key 5, carried unchanged
    std::vector<RawKv> extras;                 // keys 0 and 6 up

    bool operator==(const ArticulationDef&) const = default;
};

// One dynamic group (band of recorded hit level).
struct DynamicsBand {
    std::uint64_t band = 0;            // key 1, required
    std::optional<double> lower;       // key 2
    std::optional<double> upper;       // key 3
    std::optional<std::string> name;   // key 4
    std::vector<RawKv> extras;         // keys 0 and 5 up; 5 is the group impulse

    bool operator==(const DynamicsBand&) const = default;
};

// Readers of one definition map, the reader positioned at an array element.
Result<LayerDef> decodeLayerDef(CborReader& reader);
Result<ArticulationDef> decodeArticulationDef(CborReader& reader);
Result<DynamicsBand> decodeDynamicsBand(CborReader& reader);

// Writers of one definition map; members first, then the kept entries, all in
// ascending key order.
std::vector<std::uint8_t> encodeLayerDef(const LayerDef& def);
std::vector<std::uint8_t> encodeArticulationDef(const ArticulationDef& def);
std::vector<std::uint8_t> encodeDynamicsBand(const DynamicsBand& def);

// The group impulse entry {5, shortest float}. A caller replacing an impulse
// removes every key-5 entry first, so the band never holds two.
RawKv makeGroupImpulseKv(double impulse);
// The band's impulse, or nothing when it has none or the stored value is not
// exactly one float: a reader falls back on its own rule rather than failing.
std::optional<double> readGroupImpulse(const DynamicsBand& band);

}  // namespace tw6::fmt
