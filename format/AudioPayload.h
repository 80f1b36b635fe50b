// The 64-byte "PCMA" head that starts every audio payload, and the builder
// that puts a head in front of codec bytes. The head says how the codec bytes
// decode (codec, sample format, rate, channels), which part of a sample the
// payload holds, and the length and digest of the decoded audio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/Checksums.h"
#include "format/Result.h"

namespace tw6::fmt {

// Bytes of the head at the start of every audio payload; codec bytes follow.
inline constexpr std::size_t kAudiHeadBytes = 64;

// Codec ids a head may name.
inline constexpr std::uint16_t kCodecRawPcm = 0;  // codec bytes are packed PCM
inline constexpr std::uint16_t kCodecFlac = 1;    // codec bytes are a FLAC stream

// Which part of its sample a payload holds.
inline constexpr std::uint8_t kRoleWhole = 0;  // every frame from frame 0
inline constexpr std::uint8_t kRoleHead = 1;   // the first frames; a tail follows
inline constexpr std::uint8_t kRoleTail = 2;   // the frames from first_frame on

// The one defined head flag; this system's writers always set it.
inline constexpr std::uint8_t kAudiFlagDefined = 0x01;

// Upper bounds that keep every size computed from a head within 64 bits and
// within what a reader is prepared to allocate.
inline constexpr std::uint32_t kMaxSampleRate = 1000000;
inline constexpr std::uint16_t kMaxChannels = 8;
inline constexpr std::uint64_t kMaxPayloadFrames = std::uint64_t{1} << 26;

// FLAC payloads are coded in fixed 4096-frame blocks, so that frame k lies in
// block k / 4096; raw payloads declare no block size.
inline constexpr std::uint16_t kFlacBlockFrames = 4096;

// The head in memory. The trailing reserved 16-bit field of the file form has
// no member: it must be 0 and is written as 0.
struct AudiHead {
    std::uint16_t codec = kCodecRawPcm;
    std::uint16_t bits = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint8_t role = kRoleWhole;
    std::uint8_t flags = kAudiFlagDefined;
    std::uint64_t first_frame = 0;
    std::uint64_t frames = 0;
    std::uint64_t plain_bytes = 0;
    Hash128 plain_hash{};
    // Written as 0 by this system; a nonzero value read from a file is kept and
    // written back as it was, so that a later format revision can use it.
    std::uint32_t reserved = 0;
    std::uint16_t max_blocksize = 0;
};

// Reads and checks the head at the start of `payload`. The caller passes at
// least kAudiHeadBytes bytes; a shorter span fails as a damaged head.
Result<AudiHead> parseAudiHead(std::span<const std::uint8_t> payload);

// The head alone, checked against the codec bytes it will stand before, for
// callers that hold those bytes elsewhere and must not copy them.
Result<std::array<std::uint8_t, kAudiHeadBytes>> buildAudiHead(const AudiHead& head,
                                                                std::span<const std::uint8_t> codecBytes);

// The head, checked, followed by the codec bytes. `head.plain_hash` is taken as
// given: for a raw payload it is the BLAKE2b-128 of the codec bytes themselves.
Result<std::vector<std::uint8_t>> buildAudiPayload(const AudiHead& head,
                                                   std::span<const std::uint8_t> codecBytes);

}  // namespace tw6::fmt
