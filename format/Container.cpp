/*
 * Lays out chunks, superblock and footer as little-endian bytes. frameChunk carries the chunk
 * output: it sends header, payload pieces, CRC trailer and padding to a ByteSink and digests
 * header and payload on the way. digestChunk computes the same pair without output, so that it can
 * be handed back as `known`. Both add up the piece lengths first, because the header precedes the
 * payload and states its length.
 */
#include "format/Container.h"

#include <algorithm>
#include <cstring>

namespace tw6::fmt {

bool isKnownChunkType(ChunkType type) {
    switch (type) {
        case chunk::kMtad:
        case chunk::kSmpl:
        case chunk::kSumm:
        case chunk::kPeak:
        case chunk::kLgcy:
        case chunk::kAudi:
        case chunk::kAudt:
        case chunk::kArtw:
        case chunk::kDesc:
        case chunk::kXtra:
        case chunk::kDirc:
        case chunk::kSign:
            return true;
        default:
            return false;
    }
}

// Takes the lowest byte first, which is reading order for the type codes: 0x0044544D becomes
// MTD\x00.
std::string fourccName(std::uint32_t type) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const auto b = std::uint8_t(type >> (8 * i));
        if (b >= 0x20 && b <= 0x7E) {
            s += char(b);
        } else {
            s += "\\x";
            s += kHex[b >> 4];
            s += kHex[b & 15];
        }
    }
    return s;
}

Result<ChunkHeader> parseChunkHeader(ByteView bytes) {
    ChunkHeader h;
    h.type = loadLe32(bytes.data());
    h.flags = loadLe32(bytes.data() + 4);
    h.payload_length = loadLe64(bytes.data() + 8);
    h.uid = loadLe64(bytes.data() + 16);
    // Any bit above bit 2 makes the value 8 or more: flags 5 pass, while flags 9 fail and the
    // message names just the 8. Type and length are not judged here.
    if (h.flags >= kChunkKnownFlagsLimit)
        return Error(ErrorCode::UnknownChunkFlag, "chunk '" + fourccName(h.type) +
                                                      "' carries unknown flag bits 0x" +
                                                      errdetail::hex(h.flags & ~std::uint32_t(7)));
    return Result<ChunkHeader>::success(h);
}

std::array<std::uint8_t, kChunkHeaderBytes> encodeChunkHeader(const ChunkHeader& header) {
    std::array<std::uint8_t, kChunkHeaderBytes> b{};
    storeLe32(b.data(), header.type);
    storeLe32(b.data() + 4, header.flags);
    storeLe64(b.data() + 8, header.payload_length);
    storeLe64(b.data() + 16, header.uid);
    return b;
}

bool VectorSink::put(ByteView bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return true;
}

namespace {

// Digests and output walk a payload slice by slice, so each slice is hashed
// and handed on while it is still in the processor's cache.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

std::uint64_t lengthOf(std::span<const ByteView> pieces) {
    std::uint64_t length = 0;
    for (const ByteView piece : pieces) length += piece.size();
    return length;
}

// Both digests of one chunk, fed in file order.
struct ChunkDigests {
    Crc32cAccum crc;
    Blake2b128Accum hash;

    void feed(ByteView bytes) {
        crc.feed(bytes.data(), bytes.size());
        hash.feed(bytes);
    }
    FramedChunk finish() { return {crc.value(), hash.finish()}; }
};

}  // namespace

// Must feed exactly what frameChunk feeds, header with total length included, or a result passed
// as `known` would put a wrong CRC into the file.
FramedChunk digestChunk(ChunkType type, std::uint32_t flags, std::uint64_t uid, std::span<const ByteView> pieces) {
    ChunkDigests digests;
    digests.feed(encodeChunkHeader({type, flags, lengthOf(pieces), uid}));
    for (const ByteView piece : pieces) digests.feed(piece);
    return digests.finish();
}

std::optional<FramedChunk> frameChunk(ByteSink& sink, std::uint64_t offset, ChunkType type, std::uint32_t flags,
                                      std::uint64_t uid, std::span<const ByteView> pieces,
                                      const FramedChunk* known) {
    const std::uint64_t length = lengthOf(pieces);
    const auto header = encodeChunkHeader({type, flags, length, uid});
    ChunkDigests digests;
    // With `known` given nothing is computed or compared, so it must come from the same type,
    // flags, uid and payload.
    if (!known) digests.feed(header);
    if (!sink.put(header)) return std::nullopt;
    for (const ByteView piece : pieces)
        for (std::size_t at = 0; at < piece.size(); at += kSliceBytes) {
            const ByteView slice = piece.subspan(at, std::min(kSliceBytes, piece.size() - at));
            if (!known) digests.feed(slice);
            // A refusal ends the work at once; bytes put earlier stay in the sink.
            if (!sink.put(slice)) return std::nullopt;
        }

    const FramedChunk framed = known ? *known : digests.finish();
    // Trailer and padding in one put: at most 4 + 15 bytes.
    std::array<std::uint8_t, kChunkTrailerBytes + kChunkAlignment - 1> tail{};
    storeLe32(tail.data(), framed.crc32c);
    const std::uint64_t end = offset + kChunkHeaderBytes + length + kChunkTrailerBytes;
    // The outer remainder turns a full 16 into 0. At offset 64 with 5 payload bytes `end` is 97,
    // so 15 zeros follow and the next chunk can start at 112; an `end` of 96 gets none.
    const std::uint64_t padding = (kChunkAlignment - end % kChunkAlignment) % kChunkAlignment;
    if (!sink.put(ByteView(tail).first(static_cast<std::size_t>(kChunkTrailerBytes + padding)))) return std::nullopt;
    return framed;
}

std::uint32_t appendFramedChunk(Bytes& out, ChunkType type, std::uint32_t flags, std::uint64_t uid,
                                ByteView payload) {
    VectorSink sink(out);
    // VectorSink::put never refuses, so the optional can be dereferenced. `payload` must not view
    // into `out`, whose growth may move its storage.
    return frameChunk(sink, out.size(), type, flags, uid, std::span<const ByteView>(&payload, 1))->crc32c;
}

bool framedLength(std::uint64_t payloadLength, std::uint64_t& out) {
    // Compares before adding, so the sum cannot wrap; on false `out` is left as it was.
    if (payloadLength > UINT64_MAX - kChunkFramingBytes) return false;
    out = payloadLength + kChunkFramingBytes;
    return true;
}

bool paddedLength(std::uint64_t payloadLength, std::uint64_t& out) {
    std::uint64_t framed = 0;
    if (!framedLength(payloadLength, framed) || framed > UINT64_MAX - (kChunkAlignment - 1)) return false;
    // Rounds up by integer division: 5 payload bytes make 33 framed, and (33 + 15) / 16 * 16 is
    // 48. This matches what frameChunk writes when the chunk starts on a multiple of 16.
    out = (framed + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    return true;
}

std::array<std::uint8_t, kSuperblockBytes> serializeSuperblock(const Superblock& sb) {
    std::array<std::uint8_t, kSuperblockBytes> b{};
    std::memcpy(b.data(), kSuperblockMagic.data(), kSuperblockMagic.size());
    storeLe16(b.data() + 8, sb.format_major);
    storeLe16(b.data() + 10, sb.format_minor);
    storeLe32(b.data() + 12, sb.flags);
    storeLe64(b.data() + 16, sb.dir_offset);
    storeLe64(b.data() + 24, sb.dir_length);
    std::memcpy(b.data() + 32, sb.dir_hash.data(), sb.dir_hash.size());
    storeLe64(b.data() + 48, sb.file_bytes);
    storeLe32(b.data() + 56, 0);
    // Comes last because the CRC covers bytes 0 to 59, including the zero word at 56.
    storeLe32(b.data() + 60, crc32c(b.data(), kSuperblockCrcCovered));
    return b;
}

std::array<std::uint8_t, kFooterBytes> serializeFooter(const Footer& footer) {
    std::array<std::uint8_t, kFooterBytes> b{};
    storeLe64(b.data(), footer.dir_offset);
    storeLe64(b.data() + 8, footer.dir_length);
    storeLe64(b.data() + 16, footer.file_bytes);
    // Three 8-byte fields put the magic at 24, so it fills the final eight bytes of the footer.
    std::memcpy(b.data() + 24, kFooterMagic.data(), kFooterMagic.size());
    return b;
}

}  // namespace tw6::fmt
