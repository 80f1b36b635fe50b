// Where a converted library came from: the legacy version tag, the legacy
// header bytes as the legacy file stored them, a hash of the whole source file
// and the warnings of the conversion. One CBOR map.
#pragma once

#include "format/Checksums.h"
#include "format/MetadataRecord.h"
#include "format/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

struct LgcyData {
    std::vector<std::uint8_t> legacy_version;  // the 8-byte tag, e.g. "Zov_v3.5"
    std::vector<std::uint8_t> legacy_header;
    std::optional<Hash128> source_file_blake2b128;
    std::vector<std::string> warnings;
    std::vector<RawKv> extras;

    friend bool operator==(const LgcyData&, const LgcyData&) = default;
};

// Map keys of the legacy record.
inline constexpr std::uint64_t kLgcyKeyVersion = 1;
inline constexpr std::uint64_t kLgcyKeyHeader = 2;
inline constexpr std::uint64_t kLgcyKeySourceHash = 3;
inline constexpr std::uint64_t kLgcyKeyWarnings = 4;

// The LGCY payload. Keys 1 and 2 are always written (empty byte strings when
// empty), the hash only when held, the warnings only when there are any.
Result<std::vector<std::uint8_t>> encodeLgcy(const LgcyData& record);

// The record of an LGCY payload. No key is required.
Result<LgcyData> decodeLgcy(std::span<const std::uint8_t> payload);

}  // namespace tw6::fmt
