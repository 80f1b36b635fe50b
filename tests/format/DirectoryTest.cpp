/*
 * Checks the byte form of a chunk directory and the rules for accepting one: the exact CBOR that
 * encode writes, the (type, uid) index behind lookup, placement of chunks, policy limits and the
 * refusal of malformed payloads. Entries reach a Directory in two ways, through encode and parse
 * or straight through fromEntries, and both give a Result whose error code and full text are
 * compared. The entry helper builds what a DirEntry can hold, while payloadOf writes raw CBOR for
 * what it cannot. The tests share constants and helpers but no changing state, so their order does
 * not matter.
 */
#include "format/Directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "format/CborWriter.h"

namespace tw6::fmt {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// The last 32 bytes belong to the footer, hence 968. A chunk takes 28 framing bytes besides its
// length, so an entry at 64 may be at most 876 long: 64 + 28 + 876 = 968.
constexpr std::uint64_t kFileBytes = 1000;  // chunk region [64, 968)

std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string s;
    // Room for a space, two hex digits and the terminating NUL, the longest piece the loop prints.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

// Fills the checksum and hash with values derived from offset and uid, so that a mix-up of entries
// or a lost field shows when whole entries are compared. Neither value matches any chunk data; the
// directory checks here run without the chunks.
DirEntry entry(ChunkType type, std::uint64_t uid, std::uint64_t offset, std::uint64_t length,
               std::uint32_t flags = 0) {
    DirEntry e;
    e.type = type;
    e.uid = uid;
    e.offset = offset;
    e.length = length;
    e.flags = flags;
    // The product wraps and keeps its low 32 bits. The multiplier is odd, so offsets that differ
    // in their low 32 bits get different checksums.
    e.crc32c = static_cast<std::uint32_t>(offset * 2654435761u);
    for (std::size_t i = 0; i < e.hash.size(); ++i)
        e.hash[i] = static_cast<std::uint8_t>(uid + i);
    return e;
}

// Writes one entry array with any element values, so that values a DirEntry
// cannot hold (type or flags of 2^32, a hash of the wrong size) can be encoded.
struct RawEntry {
    // The defaults describe an entry that parse accepts: 28 framing bytes from offset 64 end at
    // 92, inside the region. A row that sets one field therefore fails because of that field
    // alone.
    std::uint64_t type = chunk::kMtad;
    std::uint64_t uid = 0;
    std::uint64_t offset = 64;
    std::uint64_t length = 0;
    std::uint64_t flags = 0;
    std::uint64_t crc = 0;
    std::size_t hashLength = 16;
    std::uint64_t elements = 7;
};

// Encodes each RawEntry as an array of r.elements items. The first six are integers, the seventh
// is the hash and further ones are zeros, so the item count matches the array header even for 0, 6
// or 8 elements, and a refusal is due to the count and not to broken CBOR.
std::vector<std::uint8_t> payloadOf(const std::vector<RawEntry>& raws) {
    CborWriter w;
    w.arrayHeader(raws.size());
    for (const RawEntry& r : raws) {
        w.arrayHeader(r.elements);
        const std::uint64_t ints[] = {r.type, r.uid, r.offset, r.length, r.flags, r.crc};
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(r.elements, 6); ++i)
            w.uint(ints[i]);
        if (r.elements >= 7)
            w.bytes(std::vector<std::uint8_t>(r.hashLength, 0xAB));
        for (std::uint64_t i = 7; i < r.elements; ++i)
            w.uint(0);
    }
    // The member has to be moved explicitly, as returning a member of a local object would copy
    // it.
    return std::move(w.out);
}

// Compares code and complete message, so changing an error text means changing the rows here. The
// ASSERT leaves only this helper when the result is unexpectedly ok, which keeps error() from
// being called on a success; the calling test goes on with its next check.
void expectError(const Result<Directory>& got, ErrorCode code, const std::string& message) {
    ASSERT_FALSE(got.ok()) << "expected: " << message;
    EXPECT_EQ(got.error().code, code);
    EXPECT_EQ(got.error().message, message);
}

TEST(DirectoryTest, EncodesEntriesAsSevenElementArrays) {
    EXPECT_EQ(toHex(Directory::encode({})), "80");

    // Chosen to need several head sizes: uid 0 fits in the head byte, 64 takes 18 40, 300 takes 19
    // 01 2c, and the type and checksum take 1a with four bytes. The leading 81 and 87 are arrays
    // of one and seven items, and 50 starts a 16-byte string.
    DirEntry mtad = entry(chunk::kMtad, 0, 64, 300, kChunkCritical);
    mtad.crc32c = 0xDEADBEEF;
    for (std::size_t i = 0; i < 16; ++i)
        mtad.hash[i] = static_cast<std::uint8_t>(i);
    const DirEntry list[] = {mtad};
    EXPECT_EQ(toHex(Directory::encode(list)),
              "81 87 1a 44 41 54 4d 00 18 40 19 01 2c 01 1a de ad be ef "
              "50 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
}

TEST(DirectoryTest, ParseReturnsTheEncodedEntriesIndexedByTypeAndUid) {
    // Types compared as unsigned 32-bit numbers and uids as unsigned 64-bit
    // numbers: a signed comparison would put the large values first.
    const std::vector<DirEntry> list = {
        entry(chunk::kMtad, 0, 64, 10, kChunkCritical),
        entry(0xFFFFFF7Eu, 3, 112, 0),
        entry(chunk::kAudi, kU64Max, 144, 20, 7),
        entry(chunk::kAudi, 1, 192, 1),
        entry(chunk::kAudt, 1, 224, 4),
        entry(chunk::kAudi, std::uint64_t{1} << 63, 256, 0),
    };
    auto parsed = Directory::parse(Directory::encode(list), kFileBytes, Zov6ReaderPolicy{});
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // The entries stay in file order, by offset; only the index is sorted. It holds positions in
    // entries, so its first 3 stands for AUDI uid 1, the fourth entry of the list.
    EXPECT_EQ(parsed->entries, list);
    // MTAD 0x4441544D < AUDI 0x49445541 (uids 1, 2^63, 2^64-1) < AUDT 0x54445541
    // < 0xFFFFFF7E.
    EXPECT_EQ(parsed->index, (std::vector<std::uint32_t>{0, 3, 5, 2, 4, 1}));

    for (const DirEntry& e : list) {
        const DirEntry* found = parsed->lookup(e.type, e.uid);
        ASSERT_NE(found, nullptr) << fourccName(e.type) << " " << e.uid;
        EXPECT_EQ(*found, e);
    }
    EXPECT_EQ(parsed->lookup(chunk::kAudi, 2), nullptr);        // type present, uid not
    EXPECT_EQ(parsed->lookup(chunk::kSmpl, 0), nullptr);        // type absent
    EXPECT_EQ(parsed->lookup(chunk::kAudt, kU64Max), nullptr);  // uid present under another type
    EXPECT_EQ(parsed->lookup(0xFFFFFFFFu, kU64Max), nullptr);   // beyond the last
    EXPECT_EQ(parsed->lookup(0, 0), nullptr);                   // before the first

    // A moved-from Directory must end up with both vectors empty. Index positions left behind
    // without their entries would point past the end of the list. Construction and assignment are
    // checked separately.
    Directory moved = std::move(parsed.value());
    EXPECT_EQ(moved.entries.size(), list.size());
    EXPECT_TRUE(parsed->entries.empty());
    EXPECT_TRUE(parsed->index.empty());
    Directory assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.index.size(), list.size());
    EXPECT_TRUE(moved.entries.empty());
    EXPECT_TRUE(moved.index.empty());
}

// The rules of a checked directory at their exact boundaries. Each row runs
// through both checking paths: decoding a payload and taking rebuilt entries.
TEST(DirectoryTest, OrderOverlapBoundsAndUniquenessTable) {
    // Worked numbers for the rows: an entry at 64 with length 100 ends at 64 + 28 + 100 = 192, so
    // the next may start at 192 but not at 191. From offset 0 the largest length whose end fits is
    // 2^64 - 1 - 28. Offset 2^64 - 101 with length 73 ends at exactly 2^64, one too many, although
    // offset plus length alone would still fit.
    struct Row {
        const char* what;
        std::uint64_t fileBytes;
        std::vector<DirEntry> entries;
        ErrorCode code;       // ReadIo: accepted
        std::string message;
    };
    const ChunkType audi = chunk::kAudi;
    // ReadIo serves as the marker for success, which works as long as no row expects it as a real
    // failure. The message of an accepted row is not compared.
    const ErrorCode accepted = ErrorCode::ReadIo;
    // Several rows break two rules at once and so fix which is reported: bounds before order, and
    // order before overlap. An equal offset counts as overlap, not as unsorted. The duplicate row
    // puts an MTAD between the two equal entries, so comparing neighbours in file order would miss
    // the pair.
    const std::vector<Row> rows = {
        {"no entries, smallest file", 96, {}, accepted, ""},
        {"no entries, file below superblock and footer", 95, {}, ErrorCode::DirEntryOutOfBounds,
         "file too small for any chunk"},
        {"entry filling the whole chunk region", kFileBytes, {entry(audi, 7, 64, 876)}, accepted, ""},
        {"entry ending one byte into the footer", kFileBytes, {entry(audi, 7, 64, 877)},
         ErrorCode::DirEntryOutOfBounds,
         "DIRC entry 'AUDI' uid 7 spans [64,969) outside the chunk region [64,968)"},
        {"entry starting inside the superblock", kFileBytes, {entry(audi, 7, 63, 0)},
         ErrorCode::DirEntryOutOfBounds,
         "DIRC entry 'AUDI' uid 7 spans [63,91) outside the chunk region [64,968)"},
        {"largest length whose end still fits 64 bits", kFileBytes, {entry(audi, 7, 0, kU64Max - 28)},
         ErrorCode::DirEntryOutOfBounds,
         "DIRC entry 'AUDI' uid 7 spans [0,18446744073709551615) outside the chunk region [64,968)"},
        {"length one beyond", kFileBytes, {entry(audi, 7, 0, kU64Max - 27)}, ErrorCode::LengthOverflow,
         "DIRC entry 'AUDI' uid 7: offset 0 + length 18446744073709551588 overflows 64-bit arithmetic"},
        {"offset whose end wraps", kFileBytes, {entry(audi, 7, kU64Max - 100, 73)},
         ErrorCode::LengthOverflow,
         "DIRC entry 'AUDI' uid 7: offset 18446744073709551515 + length 73 overflows 64-bit "
         "arithmetic"},
        {"second starts at the first's framed end", kFileBytes,
         {entry(audi, 1, 64, 100), entry(audi, 2, 192, 0)}, accepted, ""},
        {"second starts one byte earlier", kFileBytes,
         {entry(audi, 1, 64, 100), entry(audi, 2, 191, 0)}, ErrorCode::DirEntryOverlap,
         "DIRC entry at offset 191 overlaps the previous chunk ending at 192"},
        {"second at the same offset", kFileBytes, {entry(audi, 1, 64, 100), entry(audi, 2, 64, 0)},
         ErrorCode::DirEntryOverlap, "DIRC entry at offset 64 overlaps the previous chunk ending at 192"},
        {"second below the first's offset", kFileBytes,
         {entry(audi, 1, 500, 4), entry(audi, 2, 499, 0)}, ErrorCode::DirEntryUnsorted,
         "DIRC entries not sorted by ascending offset (offset 499 after 500)"},
        {"order judged against the entry just before", kFileBytes,
         {entry(audi, 1, 64, 0), entry(audi, 2, 500, 0), entry(audi, 3, 200, 0)},
         ErrorCode::DirEntryUnsorted, "DIRC entries not sorted by ascending offset (offset 200 after 500)"},
        {"bounds are checked before order", kFileBytes,
         {entry(audi, 1, 500, 4), entry(audi, 2, 63, 0)}, ErrorCode::DirEntryOutOfBounds,
         "DIRC entry 'AUDI' uid 2 spans [63,91) outside the chunk region [64,968)"},
        {"a SIGN entry", kFileBytes, {entry(chunk::kSign, 0, 64, 10)}, ErrorCode::ModelInvalid,
         "DIRC must not list 'SIGN' (SIGN and DIRC itself are excluded)"},
        {"a DIRC entry after valid ones", kFileBytes,
         {entry(audi, 1, 64, 0), entry(chunk::kDirc, 0, 96, 10)}, ErrorCode::ModelInvalid,
         "DIRC must not list 'DIRC' (SIGN and DIRC itself are excluded)"},
        {"same type and uid twice", kFileBytes,
         {entry(audi, 5, 64, 0), entry(chunk::kMtad, 0, 96, 0), entry(audi, 5, 128, 0)},
         ErrorCode::DirUidDuplicate, "duplicate (type, uid) in DIRC: 'AUDI' uid 5"},
        {"same uid under two types", kFileBytes, {entry(audi, 5, 64, 0), entry(chunk::kAudt, 5, 96, 0)},
         accepted, ""},
        {"uids differing only in the top bit", kFileBytes,
         {entry(audi, 5, 64, 0), entry(audi, 5 | (std::uint64_t{1} << 63), 96, 0)}, accepted, ""},
    };
    const Zov6ReaderPolicy policy;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto parsed = Directory::parse(Directory::encode(row.entries), row.fileBytes, policy);
        auto rebuilt = Directory::fromEntries(row.entries, row.fileBytes, policy);
        // Pointers avoid copying the results. Both paths have to give the same entries or the same
        // error, so a rule added to only one of them fails here.
        for (const auto* got : {&parsed, &rebuilt}) {
            if (row.code == accepted) {
                // A failure here ends the whole test, so the remaining rows do not run.
                ASSERT_TRUE(got->ok()) << got->error().message;
                EXPECT_EQ((*got)->entries, row.entries);
                EXPECT_EQ((*got)->index.size(), row.entries.size());
            } else {
                expectError(*got, row.code, row.message);
            }
        }
    }
}

TEST(DirectoryTest, PolicyLimitsApplyAtTheirBoundaries) {
    const std::vector<DirEntry> two = {entry(chunk::kAudi, 1, 64, 0), entry(chunk::kAudi, 2, 96, 0)};
    const auto payload = Directory::encode(two);

    Zov6ReaderPolicy policy;
    // The byte limit covers the framing as well as the payload. These two entries encode to 1 + 33
    // + 33 = 67 bytes, so a limit of 95 passes and 94 is refused.
    policy.maxDirBytes = payload.size() + 28;
    EXPECT_TRUE(Directory::parse(payload, kFileBytes, policy).ok());
    policy.maxDirBytes = payload.size() + 27;
    expectError(Directory::parse(payload, kFileBytes, policy), ErrorCode::DirPolicyBytes,
                "directory payload requires " + std::to_string(payload.size()) +
                    " bytes plus 28 framing bytes; the current limit is " +
                    std::to_string(payload.size() + 27) + " bytes");
    // Guards the arithmetic of the check: subtracting 28 from a limit of 3 in unsigned numbers
    // would wrap to a huge allowance and let the payload through.
    policy.maxDirBytes = 3;  // below the payload itself
    expectError(Directory::parse(payload, kFileBytes, policy), ErrorCode::DirPolicyBytes,
                "directory payload requires " + std::to_string(payload.size()) +
                    " bytes plus 28 framing bytes; the current limit is 3 bytes");

    // Back to the defaults, otherwise the byte limit of 3 would still refuse the payload and hide
    // the entry limit.
    policy = Zov6ReaderPolicy{};
    policy.maxDirEntries = 2;
    EXPECT_TRUE(Directory::parse(payload, kFileBytes, policy).ok());
    EXPECT_TRUE(Directory::fromEntries(two, kFileBytes, policy).ok());
    policy.maxDirEntries = 1;
    // The wording tells the two paths apart: parse reports what the file declares, fromEntries
    // what it holds.
    expectError(Directory::parse(payload, kFileBytes, policy), ErrorCode::DirPolicyEntries,
                "this file declares 2 directory entries; the current limit is 1");
    expectError(Directory::fromEntries(two, kFileBytes, policy), ErrorCode::DirPolicyEntries,
                "this file holds 2 directory entries; the current limit is 1");

    // The count alone decides: no entry behind a huge declared count is read.
    const std::vector<std::uint8_t> hostile = {0x9B, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    expectError(Directory::parse(hostile, kFileBytes, Zov6ReaderPolicy{}), ErrorCode::DirPolicyEntries,
                "this file declares 9223372036854775807 directory entries; the current limit is "
                "1000000");
}

TEST(DirectoryTest, ParseRefusesMalformedEntries) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> payload;
        ErrorCode code;  // ReadIo: accepted
        std::string message;
    };
    // The smallest value that no longer fits 32 bits; one less must still be accepted for type and
    // crc32c.
    const std::uint64_t u32Limit = std::uint64_t{1} << 32;
    auto one = [](RawEntry r) { return payloadOf({r}); };
    // The four payloads built by hand start from the valid entry and damage its bytes, for faults
    // that RawEntry cannot express.
    auto withTrailing = one(RawEntry{});
    withTrailing.push_back(0x00);
    auto truncated = one(RawEntry{});
    // Drops the last hash byte while the string head still announces 16.
    truncated.pop_back();
    auto textType = one(RawEntry{});
    // Index 2 follows the two array heads, 81 and 87. The four type bytes after it stay in place,
    // so the refusal has to come at the type itself, before they are read as further items.
    textType[2] = 0x60;  // replaces the type's first head byte (1A ...) by an empty text
    auto uidLong = one(RawEntry{});
    // Index 7 is the uid: two array heads and five type bytes come before it. The value stays 0;
    // only its encoding is longer than necessary.
    uidLong.insert(uidLong.begin() + 7, 0x18);  // uid 0 written as 18 00

    // Flags 7 passes and 8 does not, so the three lowest bits are the known ones. A flags value of
    // 2^32 is refused for its size, not as an unknown bit, which shows that the width is checked
    // before the value is narrowed.
    const std::vector<Row> rows = {
        {"valid entry", one(RawEntry{}), ErrorCode::ReadIo, ""},
        {"flags 1", one(RawEntry{.flags = 1}), ErrorCode::ReadIo, ""},
        {"flags 7", one(RawEntry{.flags = 7}), ErrorCode::ReadIo, ""},
        {"crc32c 2^32 - 1", one(RawEntry{.crc = u32Limit - 1}), ErrorCode::ReadIo, ""},
        {"type 2^32 - 1", one(RawEntry{.type = u32Limit - 1}), ErrorCode::ReadIo, ""},
        {"six elements", one(RawEntry{.elements = 6}), ErrorCode::ModelInvalid,
         "DIRC entry must be a 7-element array (got 6)"},
        {"eight elements", one(RawEntry{.elements = 8}), ErrorCode::ModelInvalid,
         "DIRC entry must be a 7-element array (got 8)"},
        {"empty entry array", one(RawEntry{.elements = 0}), ErrorCode::ModelInvalid,
         "DIRC entry must be a 7-element array (got 0)"},
        {"type 2^32", one(RawEntry{.type = u32Limit}), ErrorCode::ModelInvalid,
         "DIRC entry type exceeds u32"},
        {"flags 8", one(RawEntry{.flags = 8}), ErrorCode::UnknownChunkFlag,
         "DIRC entry for 'MTAD' carries unknown flag bits"},
        {"flags 2^32", one(RawEntry{.flags = u32Limit}), ErrorCode::ModelInvalid,
         "DIRC entry flags exceed u32"},
        {"crc32c 2^32", one(RawEntry{.crc = u32Limit}), ErrorCode::ModelInvalid,
         "DIRC entry crc32c exceeds u32"},
        {"15-byte hash", one(RawEntry{.hashLength = 15}), ErrorCode::ModelInvalid,
         "DIRC entry hash must be 16 bytes (got 15)"},
        {"17-byte hash", one(RawEntry{.hashLength = 17}), ErrorCode::ModelInvalid,
         "DIRC entry hash must be 16 bytes (got 17)"},
        {"text where the type belongs", textType, ErrorCode::CborType, "expected unsigned integer"},
        {"uid in a long head", uidLong, ErrorCode::CborNonCanonical,
         "integer/length not in shortest form"},
        {"payload cut inside the hash", truncated, ErrorCode::CborNonCanonical, "truncated CBOR item"},
        {"byte after the array", withTrailing, ErrorCode::CborNonCanonical,
         "trailing bytes after CBOR value"},
        {"a map instead of the array", {0xA0}, ErrorCode::CborType, "expected array"},
        {"empty payload", {}, ErrorCode::CborNonCanonical, "truncated CBOR item"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto got = Directory::parse(row.payload, kFileBytes, Zov6ReaderPolicy{});
        if (row.code == ErrorCode::ReadIo)
            EXPECT_TRUE(got.ok()) << got.error().message;
        else
            expectError(got, row.code, row.message);
    }
}

}  // namespace
}  // namespace tw6::fmt
