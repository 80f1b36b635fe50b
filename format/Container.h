// The byte layouts every reader and writer of a zov 6 file shares: chunk type
// codes, the 24-byte chunk header, the framing of a chunk (header, payload,
// CRC-32C trailer, zero padding), the 64-byte superblock and the 32-byte footer.
#pragma once

#include "format/Checksums.h"
#include "format/Result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Four ASCII letters, the first in the lowest byte, so that they appear in
// reading order in the little-endian file.
using ChunkType = std::uint32_t;

constexpr ChunkType makeChunkType(const char (&s)[5]) {
    return ChunkType(std::uint8_t(s[0])) | ChunkType(std::uint8_t(s[1])) << 8 |
           ChunkType(std::uint8_t(s[2])) << 16 | ChunkType(std::uint8_t(s[3])) << 24;
}

namespace chunk {
inline constexpr ChunkType kMtad = makeChunkType("MTAD");
inline constexpr ChunkType kSmpl = makeChunkType("SMPL");
inline constexpr ChunkType kSumm = makeChunkType("SUMM");
inline constexpr ChunkType kPeak = makeChunkType("PEAK");
inline constexpr ChunkType kLgcy = makeChunkType("LGCY");
inline constexpr ChunkType kAudi = makeChunkType("AUDI");
inline constexpr ChunkType kAudt = makeChunkType("AUDT");
inline constexpr ChunkType kArtw = makeChunkType("ARTW");
inline constexpr ChunkType kDesc = makeChunkType("DESC");
inline constexpr ChunkType kXtra = makeChunkType("XTRA");
inline constexpr ChunkType kDirc = makeChunkType("DIRC");
inline constexpr ChunkType kSign = makeChunkType("SIGN");
}  // namespace chunk

// Whether the type is one of the twelve this system knows. A chunk of any
// other type is preserved when ancillary and refused when CRITICAL.
bool isKnownChunkType(ChunkType type);

// Printable form of a chunk type for messages: bytes 0x20..0x7E stand for
// themselves, any other byte becomes \xHH.
std::string fourccName(std::uint32_t type);

// Chunk flag bits. Bits 1 and 2 are reserved and let through; any higher bit
// is unknown and refused.
inline constexpr std::uint32_t kChunkCritical = 1u << 0;
inline constexpr std::uint32_t kChunkKnownFlagsLimit = 8;

// Superblock flag bits; bit 1 is reserved, bits 4 and up are unknown.
inline constexpr std::uint32_t kSbSigned = 1u << 0;
inline constexpr std::uint32_t kSbHasTail = 1u << 2;
inline constexpr std::uint32_t kSbLegacy = 1u << 3;
inline constexpr std::uint32_t kSbReservedFlags = 1u << 1;
inline constexpr std::uint32_t kSbKnownFlags = kSbSigned | kSbReservedFlags | kSbHasTail | kSbLegacy;

// Sizes of the fixed structures.
inline constexpr std::size_t kChunkHeaderBytes = 24;
inline constexpr std::size_t kChunkTrailerBytes = 4;  // the CRC-32C
inline constexpr std::size_t kChunkFramingBytes = kChunkHeaderBytes + kChunkTrailerBytes;
inline constexpr std::size_t kChunkAlignment = 16;
inline constexpr std::size_t kSuperblockBytes = 64;
inline constexpr std::size_t kSuperblockCrcCovered = 60;
inline constexpr std::size_t kFooterBytes = 32;

// Only major version 1 is read; minor versions are accepted whatever they are.
inline constexpr std::uint16_t kFormatMajor = 1;
inline constexpr std::uint16_t kFormatMinor = 0;

// "ZOV6" then CR LF ^Z LF, so that text-mode transfers and truncation at a
// ^Z are caught by the magic itself.
inline constexpr std::array<std::uint8_t, 8> kSuperblockMagic = {'Z', 'O', 'V', '6', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::array<std::uint8_t, 8> kFooterMagic = {'Z', 'O', 'V', 'E', 'N', 'D', 0x1A, 0x0A};

struct ChunkHeader {
    ChunkType type = 0;
    std::uint32_t flags = 0;
    std::uint64_t payload_length = 0;
    std::uint64_t uid = 0;
};

struct Superblock {
    std::uint16_t format_major = kFormatMajor;
    std::uint16_t format_minor = kFormatMinor;
    std::uint32_t flags = 0;
    std::uint64_t dir_offset = 0;
    std::uint64_t dir_length = 0;
    Hash128 dir_hash{};
    std::uint64_t file_bytes = 0;
};

struct Footer {
    std::uint64_t dir_offset = 0;
    std::uint64_t dir_length = 0;
    std::uint64_t file_bytes = 0;
};

// Reads the first 24 bytes of `bytes`; the caller guarantees at least 24.
// Fails only on unknown flag bits.
Result<ChunkHeader> parseChunkHeader(ByteView bytes);

// Serialises a header into its 24 bytes.
std::array<std::uint8_t, kChunkHeaderBytes> encodeChunkHeader(const ChunkHeader& header);

// Where framed bytes go, in file order: a vector, or a file as it is
// written. `put` says whether the bytes were taken.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool put(ByteView bytes) = 0;
};

// A ByteSink that appends to a vector.
class VectorSink final : public ByteSink {
public:
    explicit VectorSink(Bytes& out) : out_(out) {}
    bool put(ByteView bytes) override;

private:
    Bytes& out_;
};

// What framing one chunk produced: the CRC-32C of its trailer and the
// BLAKE2b-128 of its header plus payload, which a directory entry lists.
struct FramedChunk {
    std::uint32_t crc32c = 0;
    Hash128 hash{};
};

// The digests framing would produce for a chunk whose payload is the pieces
// in order, without writing it: they may be taken ahead, on another thread.
FramedChunk digestChunk(ChunkType type, std::uint32_t flags, std::uint64_t uid, std::span<const ByteView> pieces);

// Frames one chunk into `sink`, which stands at file offset `offset`: header,
// the payload given as pieces in order, CRC-32C trailer and zero padding up to
// the next multiple of 16 of the file. Unless `known` brings them (from
// digestChunk), both digests are taken while each piece passes on its way
// out, so a large payload is read once and never copied. Nothing when the
// sink refused bytes. Every chunk of a written file is framed here.
std::optional<FramedChunk> frameChunk(ByteSink& sink, std::uint64_t offset, ChunkType type, std::uint32_t flags,
                                      std::uint64_t uid, std::span<const ByteView> pieces,
                                      const FramedChunk* known = nullptr);

// Appends header, payload, CRC-32C trailer and zero padding up to the next
// multiple of 16 of the whole vector; returns the CRC written.
std::uint32_t appendFramedChunk(Bytes& out, ChunkType type, std::uint32_t flags, std::uint64_t uid,
                                ByteView payload);

// Length of a framed chunk (header + payload + trailer) and of the same
// rounded up to the 16-byte alignment; nothing when it would overflow.
bool framedLength(std::uint64_t payloadLength, std::uint64_t& out);
bool paddedLength(std::uint64_t payloadLength, std::uint64_t& out);

std::array<std::uint8_t, kSuperblockBytes> serializeSuperblock(const Superblock& sb);
std::array<std::uint8_t, kFooterBytes> serializeFooter(const Footer& footer);

// Little-endian integer access used by every layout of the file.
inline std::uint16_t loadLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t loadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::uint64_t loadLe64(const std::uint8_t* p) {
    return std::uint64_t(loadLe32(p)) | std::uint64_t(loadLe32(p + 4)) << 32;
}
inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void storeLe64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace tw6::fmt
