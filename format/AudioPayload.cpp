/*
 * Converts the fixed 64-byte audio head between its byte form and AudiHead, and refuses heads
 * whose fields contradict each other. Reading and writing share one rule set, validateHead, so a
 * head that buildAudiHead produces also passes parseAudiHead. Building also holds the head against
 * its codec bytes, which parsing doesn't look at. buildAudiPayload wraps buildAudiHead and copies
 * the codec bytes in behind the result. No state is kept between calls, and broken rules come back
 * as error results.
 */
#include "format/AudioPayload.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tw6::fmt {

namespace {

// Byte offsets of the head fields; all integers are little-endian.
constexpr std::size_t kOffMagic = 0;          // 4 bytes "PCMA"
constexpr std::size_t kOffCodec = 4;          // u16
constexpr std::size_t kOffBits = 6;           // u16
constexpr std::size_t kOffSampleRate = 8;     // u32
constexpr std::size_t kOffChannels = 12;      // u16
constexpr std::size_t kOffRole = 14;          // u8
constexpr std::size_t kOffFlags = 15;         // u8
constexpr std::size_t kOffFirstFrame = 16;    // u64
constexpr std::size_t kOffFrames = 24;        // u64
constexpr std::size_t kOffPlainBytes = 32;    // u64
constexpr std::size_t kOffPlainHash = 40;     // 16 bytes BLAKE2b-128
constexpr std::size_t kOffReserved = 56;      // u32, kept as read
constexpr std::size_t kOffMaxBlocksize = 60;  // u16
constexpr std::size_t kOffTailReserved = 62;  // u16, must be 0

// Brace lists rather than string literals, so there is no terminating zero and sizeof gives
// exactly the 4 bytes to compare or copy.
constexpr char kMagic[4] = {'P', 'C', 'M', 'A'};
constexpr char kFlacMarker[4] = {'f', 'L', 'a', 'C'};

// Starts at the last byte, the most significant one, so the result doesn't depend on the host's
// byte order or on the alignment of p. Bytes 00 10 with width 2 give 0x10, then 0x1000, which is
// 4096. Width must not exceed 8, or the top bytes are shifted out.
std::uint64_t loadLe(const std::uint8_t* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// The inverse of loadLe. Bits of v above the given width are dropped silently, so each width must
// match the size of the field's type.
void storeLe(std::uint8_t* p, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) {
        p[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}


Error headError(std::string message) {
    return Error(ErrorCode::PayloadHeadInvalid, std::move(message));
}

// The rule set of a head, in a fixed order so that a head breaking several
// rules always reports the same one. plain_hash is not checked here: only a
// reader that decodes the audio can.
Result<Unit> validateHead(const AudiHead& h) {
    using std::to_string;
    // The codec comes first because the later rules assume one of the two known ids. It has its
    // own error code, so a caller can tell an unknown codec from a damaged head.
    if (h.codec > kCodecFlac)
        return Error(ErrorCode::CodecUnknown, "payload head declares codec " + to_string(h.codec) +
                                                  " (known: 0 raw packed PCM, 1 FLAC)");
    if (h.bits != 16 && h.bits != 24 && h.bits != 32)
        return headError("payload head declares bits=" + to_string(h.bits) + " (legal: 16, 24, 32)");
    if (h.bits == 32 && h.codec != kCodecRawPcm)
        return headError("32-bit float is ALWAYS codec 0 (raw packed PCM) \u2014 head declares codec " +
                         to_string(h.codec));
    if (h.sample_rate == 0 || h.sample_rate > kMaxSampleRate)
        return headError("payload head declares sample_rate=" + to_string(h.sample_rate) +
                         "; the limit is 1000000");
    if (h.channels == 0 || h.channels > kMaxChannels)
        return headError("payload head declares channels=" + to_string(h.channels) + "; the limit is 8");
    if (h.role > kRoleTail)
        return headError("payload head declares role=" + to_string(h.role) +
                         " (legal: 0 whole, 1 head, 2 tail)");
    // Only bits outside the defined one are refused: flags 0x03 is reported as 0x2, while flags 0
    // passes.
    if ((h.flags & ~kAudiFlagDefined) != 0)
        return headError("payload head carries unknown flag bits 0x" +
                         errdetail::hex(h.flags & ~kAudiFlagDefined));
    if (h.role == kRoleTail && h.first_frame == 0)
        return headError("tail payload must have first_frame > 0");
    if (h.role != kRoleTail && h.first_frame != 0)
        return headError("whole/head payload must have first_frame 0 (declares " + to_string(h.first_frame) +
                         ")");
    // This must stand before the product below, which relies on the bound. Zero frames is
    // accepted, and plain_bytes must then be 0.
    if (h.frames > kMaxPayloadFrames)
        return headError("payload head declares " + to_string(h.frames) +
                         " frames; the per-payload limit is 67108864");
    // Bounded by 4 * 8 * 2^26 after the rules above: no overflow.
    const std::uint64_t product = std::uint64_t{h.bits} / 8 * h.channels * h.frames;
    // For example, 1000 frames of 24-bit stereo need 3 * 2 * 1000 = 6000 bytes.
    if (h.plain_bytes != product)
        return headError("payload head plain_bytes=" + to_string(h.plain_bytes) +
                         " but frames*channels*bits/8=" + to_string(product));
    if (h.codec == kCodecFlac && h.max_blocksize != kFlacBlockFrames)
        return headError("codec-1 payload must declare max_blocksize 4096 (declares " +
                         to_string(h.max_blocksize) + ")");
    if (h.codec == kCodecRawPcm && h.max_blocksize != 0)
        return headError("codec-0 payload must declare max_blocksize 0 (declares " +
                         to_string(h.max_blocksize) + ")");
    return ok();
}

}  // namespace

// Looks at the first 64 bytes only. Whether the codec bytes behind them fit the head is left to
// the caller.
Result<AudiHead> parseAudiHead(std::span<const std::uint8_t> payload) {
    // Readers refuse short payloads before calling; this keeps a careless
    // caller from reading past its buffer.
    if (payload.size() < kAudiHeadBytes)
        return headError("payload head needs 64 bytes (has " + std::to_string(payload.size()) + ")");
    const std::uint8_t* p = payload.data();
    if (std::memcmp(p + kOffMagic, kMagic, sizeof kMagic) != 0)
        return headError("payload head magic is not 'PCMA'");

    AudiHead h;
    h.codec = static_cast<std::uint16_t>(loadLe(p + kOffCodec, 2));
    h.bits = static_cast<std::uint16_t>(loadLe(p + kOffBits, 2));
    h.sample_rate = static_cast<std::uint32_t>(loadLe(p + kOffSampleRate, 4));
    h.channels = static_cast<std::uint16_t>(loadLe(p + kOffChannels, 2));
    h.role = p[kOffRole];
    h.flags = p[kOffFlags];
    h.first_frame = loadLe(p + kOffFirstFrame, 8);
    h.frames = loadLe(p + kOffFrames, 8);
    h.plain_bytes = loadLe(p + kOffPlainBytes, 8);
    std::memcpy(h.plain_hash.data(), p + kOffPlainHash, h.plain_hash.size());
    h.reserved = static_cast<std::uint32_t>(loadLe(p + kOffReserved, 4));
    h.max_blocksize = static_cast<std::uint16_t>(loadLe(p + kOffMaxBlocksize, 2));

    // Checked here because AudiHead has no member to carry it to validateHead. It is therefore
    // reported ahead of any rule broken there.
    const auto tailReserved = static_cast<unsigned>(loadLe(p + kOffTailReserved, 2));
    if (tailReserved != 0)
        return headError("payload head reserved field must be 0 (is " + std::to_string(tailReserved) + ")");

    TW6_TRY(validateHead(h));
    return Result<AudiHead>::success(h);
}

Result<std::array<std::uint8_t, kAudiHeadBytes>> buildAudiHead(const AudiHead& head,
                                                                std::span<const std::uint8_t> codecBytes) {
    using Out = Result<std::array<std::uint8_t, kAudiHeadBytes>>;
    TW6_TRY(validateHead(head));
    // The size test comes first so that memcmp never reads past a span shorter than the marker.
    // Only the marker is compared; the rest of the stream isn't examined.
    if (head.codec == kCodecFlac &&
        (codecBytes.size() < sizeof kFlacMarker ||
         std::memcmp(codecBytes.data(), kFlacMarker, sizeof kFlacMarker) != 0))
        return headError("codec-1 payload does not start with a FLAC stream ('fLaC')");
    // Raw codec bytes are the decoded audio itself, so both lengths must agree. A FLAC stream's
    // length can't be derived from the head and isn't compared.
    if (head.codec == kCodecRawPcm && codecBytes.size() != head.plain_bytes)
        return headError("codec-0 payload carries " + std::to_string(codecBytes.size()) +
                         " codec bytes but plain_bytes=" + std::to_string(head.plain_bytes));

    // The empty braces zero the array, which the last two bytes rely on, since nothing below
    // writes them.
    std::array<std::uint8_t, kAudiHeadBytes> out{};
    std::uint8_t* p = out.data();
    std::memcpy(p + kOffMagic, kMagic, sizeof kMagic);
    storeLe(p + kOffCodec, 2, head.codec);
    storeLe(p + kOffBits, 2, head.bits);
    storeLe(p + kOffSampleRate, 4, head.sample_rate);
    storeLe(p + kOffChannels, 2, head.channels);
    p[kOffRole] = head.role;
    p[kOffFlags] = head.flags;
    storeLe(p + kOffFirstFrame, 8, head.first_frame);
    storeLe(p + kOffFrames, 8, head.frames);
    storeLe(p + kOffPlainBytes, 8, head.plain_bytes);
    std::memcpy(p + kOffPlainHash, head.plain_hash.data(), head.plain_hash.size());
    storeLe(p + kOffReserved, 4, head.reserved);
    storeLe(p + kOffMaxBlocksize, 2, head.max_blocksize);
    // Offsets 62 and 63 stay 0.
    return Out::success(out);
}

Result<std::vector<std::uint8_t>> buildAudiPayload(const AudiHead& head,
                                                   std::span<const std::uint8_t> codecBytes) {
    // The head is checked before the output is allocated, so a refused head costs no copy of the
    // audio.
    auto built = buildAudiHead(head, codecBytes);
    if (!built.ok()) return built.takeError();
    std::vector<std::uint8_t> out(kAudiHeadBytes + codecBytes.size());
    std::memcpy(out.data(), built.value().data(), kAudiHeadBytes);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    // The payload is then the head alone.
    if (!codecBytes.empty()) std::memcpy(out.data() + kAudiHeadBytes, codecBytes.data(), codecBytes.size());
    return Result<std::vector<std::uint8_t>>::success(std::move(out));
}

}  // namespace tw6::fmt
