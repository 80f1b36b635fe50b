/*
 * Checks the byte layout of the container's parts and the default limits of its reader. A framed
 * chunk is a 24-byte header, the payload, a CRC over both and zeros up to a multiple of 16.
 * Superblock and footer are read back with little-endian loads at fixed offsets, so moving a field
 * in the serializer fails here. Chunk headers go through their parser, which refuses flag bits it
 * does not know.
 */
#include "format/Container.h"
#include "format/ReaderPolicy.h"

#include <gtest/gtest.h>

#include <limits>

namespace tw6::fmt {
namespace {

TEST(FourccName, PrintableBytesStandForThemselvesOthersAreEscaped) {
    // The lowest byte of the type is the first character: 0x4441544D is 4D 54 41 44, or MTAD.
    // Space and tilde are the ends of the printable range, and 1F and 7F lie just outside it.
    struct Case {
        std::uint32_t type;
        const char* expected;
    } cases[] = {
        {0x4441544D, "MTAD"},
        {0, "\\x00\\x00\\x00\\x00"},
        {0x7E202020, "   ~"},
        {0x7F1F4141, "AA\\x1F\\x7F"},
        {0xFFA0, "\\xA0\\xFF\\x00\\x00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fourccName(c.type), c.expected) << std::hex << c.type;
}

TEST(ChunkType, KnownTypesAreTheTwelveOfTheFormat) {
    EXPECT_EQ(chunk::kMtad, 0x4441544Du);
    for (auto t : {chunk::kMtad, chunk::kSmpl, chunk::kSumm, chunk::kPeak, chunk::kLgcy, chunk::kAudi,
                   chunk::kAudt, chunk::kArtw, chunk::kDesc, chunk::kXtra, chunk::kDirc, chunk::kSign})
        EXPECT_TRUE(isKnownChunkType(t)) << fourccName(t);
    // Four printable letters are not enough; the type has to be one of the known set.
    EXPECT_FALSE(isKnownChunkType(makeChunkType("PHDM")));
    EXPECT_FALSE(isKnownChunkType(0));
}

TEST(ChunkHeader, FlagBitsAboveTheReservedOnesAreRefused) {
    // Bits 0 to 2 are accepted, so 7 is the highest value that passes. The message names the
    // unknown bits alone: 9 is 8 + 1 and is reported as 0x8.
    struct Case {
        std::uint32_t flags;
        bool ok;
        const char* message;
    } cases[] = {
        {0, true, ""},
        {7, true, ""},
        {8, false, "chunk 'MTAD' carries unknown flag bits 0x8"},
        {9, false, "chunk 'MTAD' carries unknown flag bits 0x8"},
        {0x80000001u, false, "chunk 'MTAD' carries unknown flag bits 0x80000000"},
    };
    for (const auto& c : cases) {
        // The encoder writes the flags as given, even unknown ones; refusing them is left to the
        // parser.
        auto bytes = encodeChunkHeader({chunk::kMtad, c.flags, 1234, 99});
        auto r = parseChunkHeader(bytes);
        ASSERT_EQ(r.ok(), c.ok) << c.flags;
        if (c.ok) {
            EXPECT_EQ(r->type, chunk::kMtad);
            EXPECT_EQ(r->flags, c.flags);
            EXPECT_EQ(r->payload_length, 1234u);
            EXPECT_EQ(r->uid, 99u);
        } else {
            EXPECT_EQ(r.error().code, ErrorCode::UnknownChunkFlag);
            EXPECT_EQ(r.error().message, c.message);
        }
    }
}

TEST(Framing, LengthsAndPadding) {
    struct Case {
        std::size_t payload;
        std::size_t total;
    } cases[] = {{0, 32}, {4, 32}, {5, 48}, {20, 48}, {21, 64}};
    // Header and CRC add 24 + 4 = 28 bytes before rounding up to 16. A payload of 4 gives exactly
    // 32, while 5 gives 33 and grows to 48.
    for (const auto& c : cases) {
        Bytes out;
        Bytes payload(c.payload, 0xAB);
        const auto crc = appendFramedChunk(out, chunk::kSmpl, kChunkCritical, 7, payload);
        ASSERT_EQ(out.size(), c.total) << c.payload;
        // The returned CRC is also stored right behind the payload. It covers header and payload,
        // but neither itself nor the padding.
        EXPECT_EQ(loadLe32(out.data() + 24 + c.payload), crc);
        EXPECT_EQ(crc, crc32c(out.data(), 24 + c.payload));
        for (std::size_t i = 28 + c.payload; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;
        auto h = parseChunkHeader(out);
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(h->payload_length, c.payload);
        EXPECT_EQ(h->uid, 7u);
        EXPECT_EQ(h->flags, kChunkCritical);
    }
}

TEST(Framing, PaddingIsMeasuredOnTheWholeVector) {
    Bytes out(16, 0);
    appendFramedChunk(out, chunk::kPeak, 0, 0, Bytes(5, 1));
    // 16 bytes already present + 28 + 5 = 49, rounded up to 64.
    EXPECT_EQ(out.size(), 64u);
}

TEST(Framing, LengthArithmeticRefusesOverflow) {
    std::uint64_t v = 0;
    EXPECT_TRUE(paddedLength(5, v));
    EXPECT_EQ(v, 48u);
    // Adding 28 to this length passes the 64-bit maximum by one, so it is the smallest payload
    // that must be refused.
    EXPECT_FALSE(framedLength(std::numeric_limits<std::uint64_t>::max() - 27, v));
    // Here the sum itself still fits, at 12 below the maximum, and it is the rounding up to 16
    // that overflows.
    EXPECT_FALSE(paddedLength(std::numeric_limits<std::uint64_t>::max() - 40, v));
}

TEST(Superblock, LayoutAndCrc) {
    Superblock sb;
    sb.flags = kSbHasTail | kSbLegacy;
    sb.dir_offset = 0x1122334455667788ull;
    sb.dir_length = 300;
    // Values 1 to 16 let the checks at offsets 32 and 47 confirm where the hash begins and ends.
    for (int i = 0; i < 16; ++i) sb.dir_hash[i] = std::uint8_t(i + 1);
    sb.file_bytes = 4096;
    auto b = serializeSuperblock(sb);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZOV6");
    EXPECT_EQ(b[4], 0x0D);
    EXPECT_EQ(b[7], 0x0A);
    EXPECT_EQ(loadLe16(&b[8]), 1);
    EXPECT_EQ(loadLe16(&b[10]), 0);
    // The two flags set above combine to 4 + 8 = 12.
    EXPECT_EQ(loadLe32(&b[12]), 12u);
    EXPECT_EQ(loadLe64(&b[16]), sb.dir_offset);
    EXPECT_EQ(loadLe64(&b[24]), 300u);
    EXPECT_EQ(b[32], 1);
    EXPECT_EQ(b[47], 16);
    EXPECT_EQ(loadLe64(&b[48]), 4096u);
    EXPECT_EQ(loadLe32(&b[56]), 0u);
    // The CRC fills the last four of the 64 bytes and covers all before it, so it has to be
    // computed after every other field is in place.
    EXPECT_EQ(loadLe32(&b[60]), crc32c(b.data(), 60));
}

TEST(Superblock, CrcCoversEveryByteUpToSixty) {
    const auto base = serializeSuperblock(Superblock{});
    const auto baseCrc = loadLe32(&base[60]);
    for (std::size_t i = 0; i < 60; ++i) {
        // A new copy each round, so exactly one bit differs from the base. A CRC always detects a
        // single flipped bit, so the inequality holds for every index.
        auto damaged = base;
        damaged[i] ^= 0x01;
        EXPECT_NE(crc32c(damaged.data(), 60), baseCrc) << "byte " << i;
    }
}

TEST(Footer, Layout) {
    // Three 64-bit numbers in this order take 24 bytes, and an eight-byte end mark brings the
    // footer to 32.
    auto b = serializeFooter({64, 92, 1024});
    EXPECT_EQ(loadLe64(&b[0]), 64u);
    EXPECT_EQ(loadLe64(&b[8]), 92u);
    EXPECT_EQ(loadLe64(&b[16]), 1024u);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 30), "ZOVEND");
    EXPECT_EQ(b[30], 0x1A);
    EXPECT_EQ(b[31], 0x0A);
}

TEST(ReaderPolicy, Defaults) {
    Zov6ReaderPolicy p;
    EXPECT_EQ(p.maxDirEntries, 1000000u);
    EXPECT_EQ(p.maxDirBytes, 67108864u);
    EXPECT_EQ(p.maxMetadataBytes, 268435456u);
    EXPECT_EQ(p.maxSignatureSlotBytes, 67108864u);
    EXPECT_EQ(p.maxRecoveryBytes, 268435456u);
    // This is 513 MiB, one more than 512; the other byte limits are 64 or 256 MiB.
    EXPECT_EQ(p.maxChunkReadBytes, 537919488u);
    // The scan limit is derived from maxDirEntries and allows two chunks more.
    EXPECT_EQ(p.maxScannedChunks(), 1000002u);
}

TEST(ReaderPolicy, ScanLimitSaturates) {
    Zov6ReaderPolicy p;
    p.maxDirEntries = std::numeric_limits<std::uint64_t>::max();
    // Adding 2 here would wrap around to 1 and stop a scan almost at once, so the result stays at
    // the maximum. With maxDirEntries two lower, the sum reaches that maximum exactly, without
    // overflow.
    EXPECT_EQ(p.maxScannedChunks(), std::numeric_limits<std::uint64_t>::max());
    p.maxDirEntries = std::numeric_limits<std::uint64_t>::max() - 2;
    EXPECT_EQ(p.maxScannedChunks(), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace tw6::fmt
