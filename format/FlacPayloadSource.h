// The bytes of one FLAC stream, as a streamed cursor pulls them: offset 0 is
// the first codec byte of a payload (the byte after its 64-byte head).
#pragma once

#include <cstdint>
#include <span>

#include "format/Result.h"

namespace tw6::fmt {

class FlacPayloadSource {
public:
    virtual ~FlacPayloadSource() = default;

    // Reads up to out.size() bytes at `offset` and returns how many were read:
    // fewer at the end of the stream, 0 at or beyond it.
    virtual Result<std::uint32_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

    // The stream length in bytes.
    virtual std::uint64_t size() const = 0;
};

}  // namespace tw6::fmt
