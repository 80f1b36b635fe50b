/*
 * Builds small files in memory and checks the chunk list that scanChunks gets by walking from the
 * end of the superblock to the start of the footer. FileImage appends the bytes and notes beside
 * them what the walk must report, so an accepted file is judged against its own builder. Other
 * cases damage the bytes without touching those notes and expect an exact error code and message.
 * Chunks and stray bytes have to be added before the footer, which stores the total length.
 */
#include "format/DirectoryRecovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

// Lays out a file as the writer would: superblock, framed chunks on 16-byte
// boundaries, then the footer. Stray bytes and damage are added by the cases.
struct FileImage {
    Bytes bytes;
    std::vector<ScannedChunk> chunks;  // what a correct walk must report

    FileImage() {
        Superblock sb;
        sb.dir_offset = 64;
        const auto head = serializeSuperblock(sb);
        bytes.assign(head.begin(), head.end());
    }

    FileImage& chunk(ChunkType type, std::uint64_t uid, std::size_t payloadBytes,
                     std::uint32_t flags = 0) {
        Bytes payload(payloadBytes);
        for (std::size_t i = 0; i < payloadBytes; ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Taken before the append, since the frame starts at the old end of the file. The append
        // also writes the zero padding, so the next chunk can start right where this one stops.
        const std::uint64_t offset = bytes.size();
        const std::uint32_t crc = appendFramedChunk(bytes, type, flags, uid, payload);
        // The values are positional and must follow the member order of ScannedChunk. The length
        // is that of the payload alone, without framing or padding.
        chunks.push_back(ScannedChunk{type, flags, payloadBytes, uid, offset, crc});
        return *this;
    }

    // Adds nothing to chunks, so a walk that reports these bytes as a chunk cannot match the list.
    FileImage& stray(std::size_t n, std::uint8_t value = 0) {
        bytes.insert(bytes.end(), n, value);
        return *this;
    }

    FileImage& footer() {
        Footer f;
        f.dir_offset = 0x0102030405060708ull;  // no zero byte: must never pass as padding
        f.dir_length = 0x1112131415161718ull;
        // The stored length includes the footer itself, which is not yet in bytes, hence the
        // addition. Appending anything afterwards would make it wrong.
        f.file_bytes = bytes.size() + kFooterBytes;
        const auto tail = serializeFooter(f);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return *this;
    }
};

// build makes a fresh image for the row and damage then edits its bytes but not its chunk list, so
// an accepted row is still compared with what was built.
struct Row {
    const char* what;
    std::function<FileImage()> build;
    std::function<void(Bytes&)> damage;
    std::uint64_t maxChunks;
    ErrorCode code;  // ReadIo: the walk must report exactly the built chunks
    std::string message;
};

// Success needs some value in the code column. ReadIo can serve because the rows scan memory, and
// no row can expect it as a real failure.
const ErrorCode kAccepted = ErrorCode::ReadIo;
const auto kNoDamage = [](Bytes&) {};

// Two rows turn on where the walk may end. Erasing the 15 padding bytes moves the footer to offset
// 97 while the frame still rounds up to 112, so the walk misses it. With 32 bytes before the
// footer and 28 of framing, 4 remain for payload; a declared 5 and a declared 2^64 - 1 must fail
// alike, though the latter would wrap if added to an offset.
TEST(DirectoryRecoveryTest, WalkOverChunksPaddingAndStrayBytes) {
    // A frame is a 24-byte header, the payload and a 4-byte CRC, padded with zeros to a multiple
    // of 16. The first one starts at offset 64. A 4-byte payload fills 32 bytes exactly; a 5-byte
    // payload ends after 33, so its padding covers offsets 97 to 111, the two ends that the
    // padding rows damage. The payload length is stored from header byte 8.
    const std::vector<Row> rows = {
        {"superblock and footer only", [] { return FileImage().footer(); }, kNoDamage, 0, kAccepted, ""},
        {"4-byte payload frames to 32 bytes, no padding",
         [] { return FileImage().chunk(chunk::kMtad, 0, 4, kChunkCritical).footer(); }, kNoDamage, 10,
         kAccepted, ""},
        {"5-byte payload with its 15 zero padding bytes",
         [] { return FileImage().chunk(chunk::kAudi, 9, 5).footer(); }, kNoDamage, 10, kAccepted, ""},
        {"every kind of chunk, DIRC and SIGN included",
         [] {
             return FileImage()
                 .chunk(chunk::kMtad, 0, 100, kChunkCritical)
                 .chunk(chunk::kAudi, 1, 0, kChunkCritical)
                 .chunk(makeChunkType("PHDM"), 0, 17)
                 .chunk(chunk::kDirc, 0, 40, kChunkCritical)
                 .chunk(chunk::kSign, 0, 3, 6)
                 .footer();
         },
         kNoDamage, 5, kAccepted, ""},
        {"a damaged footer is not read",
         [] { return FileImage().chunk(chunk::kMtad, 0, 4).footer(); },
         [](Bytes& b) { b[b.size() - 1] ^= 0xFF; b[b.size() - 32] ^= 0xFF; }, 10, kAccepted, ""},
        {"nonzero first padding byte", [] { return FileImage().chunk(chunk::kAudi, 9, 5).footer(); },
         [](Bytes& b) { b[64 + 33] = 1; }, 10, ErrorCode::ChunkTruncated,
         "scan: nonzero padding byte at offset 97"},
        {"nonzero last padding byte", [] { return FileImage().chunk(chunk::kAudi, 9, 5).footer(); },
         [](Bytes& b) { b[64 + 47] = 0x80; }, 10, ErrorCode::ChunkTruncated,
         "scan: nonzero padding byte at offset 111"},
        {"16 zero bytes before the footer are stray, not padding",
         [] { return FileImage().chunk(chunk::kAudi, 9, 5).stray(16).footer(); }, kNoDamage, 10,
         ErrorCode::ChunkTruncated, "scan: 16 stray bytes before the footer (need >= 28 for a chunk)"},
        {"27 stray bytes", [] { return FileImage().stray(27).footer(); }, kNoDamage, 10,
         ErrorCode::ChunkTruncated, "scan: 27 stray bytes before the footer (need >= 28 for a chunk)"},
        {"32 zero bytes read as a chunk with a wrong CRC", [] { return FileImage().stray(32).footer(); },
         kNoDamage, 10, ErrorCode::ChunkCrcMismatch,
         "scan: chunk '\\x00\\x00\\x00\\x00' at offset 64 fails its crc32c"},
        {"last chunk's padding reaches past the footer's start",
         [] { return FileImage().chunk(chunk::kAudi, 9, 5).footer(); },
         [](Bytes& b) { b.erase(b.begin() + 64 + 33, b.begin() + 64 + 48); }, 10,
         ErrorCode::ChunkTruncated, "scan: chunk walk did not land on the footer"},
        {"payload length reaching into the footer",
         [] { return FileImage().chunk(chunk::kAudi, 9, 4).footer(); },
         [](Bytes& b) { b[64 + 8] = 5; }, 10, ErrorCode::ChunkTruncated,
         "scan: chunk 'AUDI' at offset 64 declares 5 payload bytes but only 4 remain"},
        {"payload length of 2^64 - 1", [] { return FileImage().chunk(chunk::kAudi, 9, 4).footer(); },
         [](Bytes& b) { std::fill(b.begin() + 64 + 8, b.begin() + 64 + 16, 0xFF); }, 10,
         ErrorCode::ChunkTruncated,
         "scan: chunk 'AUDI' at offset 64 declares 18446744073709551615 payload bytes but only 4 remain"},
        {"damaged payload byte",
         [] { return FileImage().chunk(chunk::kMtad, 0, 4).chunk(chunk::kAudi, 2, 30).footer(); },
         [](Bytes& b) { b[96 + 24 + 29] ^= 0x01; }, 10, ErrorCode::ChunkCrcMismatch,
         "scan: chunk 'AUDI' at offset 96 fails its crc32c"},
        {"damaged trailer", [] { return FileImage().chunk(chunk::kMtad, 0, 4).footer(); },
         [](Bytes& b) { b[64 + 31] ^= 0x40; }, 10,
         ErrorCode::ChunkCrcMismatch, "scan: chunk 'MTAD' at offset 64 fails its crc32c"},
        {"chunk limit reached on the second chunk",
         [] { return FileImage().chunk(chunk::kMtad, 0, 4).chunk(chunk::kSmpl, 0, 4).footer(); },
         kNoDamage, 1, ErrorCode::DirPolicyEntries, "scan requires at least 2 chunks; the current limit is 1"},
        {"chunk limit equal to the chunk count",
         [] { return FileImage().chunk(chunk::kMtad, 0, 4).chunk(chunk::kSmpl, 0, 4).footer(); },
         kNoDamage, 2, kAccepted, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FileImage image = row.build();
        row.damage(image.bytes);
        auto got = scanChunks(image.bytes, image.bytes.size(), row.maxChunks);
        if (row.code == kAccepted) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, image.chunks);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().code, row.code);
            EXPECT_EQ(got.error().message, row.message);
        }
    }
}

// The expected text comes from parseChunkHeader itself, so the test holds the scan to passing that
// error on unchanged and does not fix its wording.
TEST(DirectoryRecoveryTest, UnknownHeaderFlagsFailAsTheHeaderParserSays) {
    FileImage image = FileImage().chunk(chunk::kXtra, 0, 4, 9).footer();
    auto got = scanChunks(image.bytes, image.bytes.size(), 10);
    ASSERT_FALSE(got.ok());
    // 64 is where the first chunk starts and 24 the size of its header.
    auto direct = parseChunkHeader(std::span<const std::uint8_t>(image.bytes).subspan(64, 24));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(got.error().code, ErrorCode::UnknownChunkFlag);
    EXPECT_EQ(got.error().message, direct.error().message);
}

TEST(DirectoryRecoveryTest, FileLengthMustBeCoveredBySpan) {
    FileImage image = FileImage().chunk(chunk::kMtad, 0, 4).footer();
    // Only a view of image.bytes, which must therefore not grow while it is used; the longer input
    // below is a separate copy.
    const std::span<const std::uint8_t> all(image.bytes);
    struct SizeCase {
        std::size_t spanBytes;
        std::uint64_t fileBytes;
        bool accepted;
    };
    // The smallest file that can be scanned is 96 bytes, a 64-byte superblock and a 32-byte
    // footer, so 95 is one byte short. A length beyond the span gets the same error as a file that
    // is too small.
    const SizeCase cases[] = {
        {all.size(), all.size(), true},
        {all.size(), all.size() + 1, false},  // claims more than is at hand
        {95, 95, false},
        {0, 0, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.spanBytes) + " / " + std::to_string(c.fileBytes));
        auto got = scanChunks(all.first(c.spanBytes), c.fileBytes, 10);
        if (c.accepted) {
            EXPECT_TRUE(got.ok()) << got.error().message;
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().code, ErrorCode::DirectoryUnrecoverable);
            EXPECT_EQ(got.error().message, "file too small to scan");
        }
    }
    // A longer span is fine: the walk stops at the footer the length implies.
    Bytes extended = image.bytes;
    // The image is 128 bytes long, so its footer starts at 96. Counting back from the end of the
    // 192-byte span would place it at 160, among the added bytes.
    extended.insert(extended.end(), 64, 0xEE);
    auto got = scanChunks(extended, image.bytes.size(), 10);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, image.chunks);
}

}  // namespace
}  // namespace tw6::fmt
