// The library metadata record: identity texts, definitions, the uid allocator,
// the size of everything in front of the audio and every key this system does
// not know, kept byte for byte. It is the first chunk of every file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/Checksums.h"
#include "format/Definitions.h"
#include "format/MetadataRecord.h"
#include "format/Result.h"

namespace tw6::fmt {

class CborReader;

// Origin of a library converted from a legacy file (metadata key 20).
struct LegacyInfo {
    std::vector<std::uint8_t> orig_version_tag;  // key 1, written only when not empty
    std::optional<Hash128> orig_file_hash;       // key 2, exactly 16 bytes
    std::vector<RawKv> extras;                   // keys 0 and 3 up

    bool operator==(const LegacyInfo&) const = default;
};

// How sample audio was split into head and tail payloads (metadata key 25).
struct StreamInfo {
    std::optional<std::uint64_t> head_ms;  // key 1
    std::vector<RawKv> extras;             // keys 0 and 2 up

    bool operator==(const StreamInfo&) const = default;
};

struct MtadModel {
    std::uint64_t spec_version = 1;              // key 1, required
    std::optional<std::uint64_t> carried_uint;   // key 2, carried unchanged
    std::optional<std::string> creator;          // key 3
    std::optional<std::string> name;             // key 4
    std::optional<std::string> drum_type;        // key 5, any word
    std::optional<std::string> collection;       // key 6
    std::optional<std::string> description;      // key 7
    std::vector<std::string> carried_texts;      // key 8, carried unchanged
    std::vector<LayerDef> layers;                // key 9
    std::vector<ArticulationDef> articulations;  // key 10
    std::vector<DynamicsBand> bands;             // key 11
    std::optional<LegacyInfo> legacy;            // key 20
    std::optional<bool> streamed;                // key 21
    std::uint64_t next_uid = 1;                  // key 23, required
    std::uint64_t head_bytes = 0;                // key 24, required
    std::optional<StreamInfo> stream;            // key 25
    std::uint64_t hash_scheme = 0;               // key 26, written only when not 0
    std::vector<RawKv> extras;                   // 0, 12-19, 22, 27 up (15: publisher certificate)

    bool operator==(const MtadModel&) const = default;
};

// Hosts read the superblock and the MTAD chunk in two small range requests
// before they know anything else about the file, so both must end within the
// first 64 KiB; the writer refuses and the loader rejects anything larger.
inline constexpr std::uint64_t kTwoStepReadBytes = 65536;

// Decodes one metadata payload (without chunk header and trailer).
Result<MtadModel> decodeMtad(std::span<const std::uint8_t> payload);
// Encodes a model; head_bytes is written exactly as the model holds it.
std::vector<std::uint8_t> encodeMtad(const MtadModel& model);

// Readers of the two nested maps, the reader positioned at the value.
Result<LegacyInfo> decodeLegacyInfo(CborReader& reader);
Result<StreamInfo> decodeStreamInfo(CborReader& reader);

}  // namespace tw6::fmt
