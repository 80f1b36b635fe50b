/*
 * Pins the byte form of the LGCY payload, a CBOR map whose keys 1 to 4 fill named members while
 * other keys are kept as raw values. Tests feed hex to the decoder, compare the record, then
 * mostly encode it again and compare the hex, so a loss in either direction shows. The two helpers
 * report a failure and hand back an empty result, so the calling test runs on. Malformed payloads
 * go straight to decodeLgcy, because there the error is the result under test.
 */
#include "format/LgcyChunk.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::hexMap;
using test::toHex;

LgcyData decodeOk(const std::vector<std::uint8_t>& payload) {
    auto r = decodeLgcy(payload);
    // The streamed operand is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value() : LgcyData{};
}

std::string encodeHex(const LgcyData& record) {
    auto r = encodeLgcy(record);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? toHex(r.value()) : std::string();
}

TEST(LgcyChunk, EmptyMapDecodesToDefaultsAndEncodesBothByteStrings) {
    const LgcyData record = decodeOk(hexBytes("A0"));
    EXPECT_EQ(record, LgcyData{});
    // Not a round trip: A2 opens two pairs, and keys 1 and 2 each carry 40, the empty byte string,
    // although the input had neither.
    EXPECT_EQ(encodeHex(record), "A2 01 40 02 40");
}

TEST(LgcyChunk, FullRecordRoundTripsWithUnknownKeysAroundIt) {
    // Key 0 sorts before the named members, 5 and 300 after them, so the encoder must merge the
    // extras by key instead of appending them.
    const auto payload = hexMap({
        {0, "F5"},
        {1, "48 5A6F765F76332E35"},  // "Zov_v3.5"
        {2, "44 DEADBEEF"},
        {3, "50 000102030405060708090A0B0C0D0E0F"},
        {4, "82 62 6869 63 FF0041"},
        {5, "A1 01 81 02"},
        {300, "F9 7E00"},
    });
    const LgcyData record = decodeOk(payload);
    EXPECT_EQ(std::string(record.legacy_version.begin(), record.legacy_version.end()), "Zov_v3.5");
    EXPECT_EQ(toHex(record.legacy_header), "DE AD BE EF");
    ASSERT_TRUE(record.source_file_blake2b128.has_value());
    EXPECT_EQ(toHex(*record.source_file_blake2b128),
              "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    // The length 3 is needed because the literal holds a zero byte, at which a plain C string
    // would end. FF is not valid UTF-8 and must still come through.
    EXPECT_EQ(record.warnings, (std::vector<std::string>{"hi", std::string("\xFF\x00\x41", 3)}));
    const std::vector<RawKv> extras = {
        {0, hexBytes("F5")}, {5, hexBytes("A1 01 81 02")}, {300, hexBytes("F9 7E00")}};
    EXPECT_EQ(record.extras, extras);

    EXPECT_EQ(encodeHex(record), toHex(payload));
}

TEST(LgcyChunk, OptionalMembersAreWrittenOnlyWhenHeld) {
    LgcyData record;
    record.legacy_version = {'Z', 'o', 'v', '_', 'v', '4', '.', '0'};
    EXPECT_EQ(encodeHex(record), "A2 01 48 5A 6F 76 5F 76 34 2E 30 02 40");

    record.warnings = {"w"};
    // Presence of the optional decides, not its content: sixteen zero bytes are still written
    // under key 3.
    record.source_file_blake2b128 = Hash128{};
    EXPECT_EQ(encodeHex(record),
              toHex(hexMap({{1, "48 5A6F765F76342E30"},
                            {2, "40"},
                            {3, "50 00000000000000000000000000000000"},
                            {4, "81 61 77"}})));
}

TEST(LgcyChunk, EmptyWarningArrayIsReadAndNotWrittenBack) {
    const LgcyData record = decodeOk(hexMap({{1, "40"}, {2, "40"}, {4, "80"}, {5, "01"}}));
    EXPECT_TRUE(record.warnings.empty());
    // Key 4 is gone while the unknown key 5 stays, since an empty vector cannot tell an absent
    // array from one with no elements.
    EXPECT_EQ(encodeHex(record), toHex(hexMap({{1, "40"}, {2, "40"}, {5, "01"}})));
}

struct LgcyFailure {
    const char* what;
    std::vector<std::uint8_t> payload;
    ErrorCode code;
    std::string message;
};

TEST(LgcyChunk, MalformedPayloadsFailWithTheirCodeAndMessage) {
    // Depth counts the map itself: with 81 81 81 81 inside it, the fourth array is the fifth
    // container and passes the limit of 4. In the last case 5A FFFFFFFF declares 4294967295 bytes
    // while one is left.
    const std::vector<LgcyFailure> cases = {
        {"hash of 20 bytes", hexMap({{3, "54 0000000000000000000000000000000000000000"}}),
         ErrorCode::ModelInvalid, "LGCY source_file_blake2b128 must be 16 bytes (got 20)"},
        {"hash of 0 bytes", hexMap({{3, "40"}}), ErrorCode::ModelInvalid,
         "LGCY source_file_blake2b128 must be 16 bytes (got 0)"},
        {"version as text", hexMap({{1, "68 5A6F765F76332E35"}}), ErrorCode::CborType,
         "expected byte string"},
        {"header as integer", hexMap({{2, "00"}}), ErrorCode::CborType, "expected byte string"},
        {"warnings not an array", hexMap({{4, "61 77"}}), ErrorCode::CborType, "expected array"},
        {"warning not a text", hexMap({{4, "82 61 77 41 77"}}), ErrorCode::CborType,
         "expected text string"},
        {"top level an array", hexBytes("80"), ErrorCode::CborType, "expected map"},
        {"keys descending", hexMap({{2, "40"}, {1, "40"}}), ErrorCode::CborNonCanonical,
         "map keys not in ascending order"},
        {"key repeated", hexMap({{5, "00"}, {5, "00"}}), ErrorCode::CborDuplicateKey,
         "duplicate map key"},
        {"kept value holds null", hexMap({{6, "F6"}}), ErrorCode::CborType,
         "unsupported simple value (profile allows false/true only)"},
        {"kept value nests too deep", hexMap({{6, "81 81 81 81 00"}}), ErrorCode::CborDepth,
         "container nesting exceeds depth 4"},
        {"trailing byte", hexBytes("A0 00"), ErrorCode::CborNonCanonical,
         "trailing bytes after CBOR value"},
        {"cut inside the map", hexBytes("A2 01 40"), ErrorCode::CborNonCanonical,
         "truncated CBOR item"},
        {"byte string longer than the payload", hexBytes("A1 02 5A FFFFFFFF 00"),
         ErrorCode::CborNonCanonical, "truncated CBOR item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decodeLgcy(c.payload);
        // Leaves the whole test when a payload wrongly decodes, as the lines below need an error
        // to read; later cases then do not run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
}

}  // namespace
}  // namespace tw6::fmt
