/*
 * Pins down the byte format of SMPL rows by decoding hand-written CBOR, checking the members, and
 * encoding back to compare the bytes. Known keys land in members and unknown ones in extras as raw
 * bytes, and the encoder merges both in ascending key order. A bad payload has to give one exact
 * error code and message, which also fixes the order of the decoder's checks. Room links stay in
 * extras under key 26 and have a reader and a maker of their own.
 */
#include "format/SmplChunk.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using test::cborArray;
using test::hexBytes;
using test::hexMap;
using test::toHex;

// Gives the bytes 00, 11, 22 up to FF, since 15 * 0x11 = 255 still fits a byte. It has to match
// the hash spelled out under key 20 in fullRow().
Hash128 testHash() {
    Hash128 h{};
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0x11 * i);
    return h;
}

// A failed decode is reported here and then gives an empty vector, so callers assert the row count
// before they index a row.
std::vector<SmplEntry> decodeOk(const std::vector<std::uint8_t>& payload) {
    auto r = decodeSmpl(payload);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value() : std::vector<SmplEntry>{};
}

// 80 is the CBOR head of an array with no items, so no rows is still a payload of one byte; a
// payload of no bytes is an error in smplFailures().
TEST(SmplChunk, EmptyArrayIsNoRows) {
    auto rows = decodeOk(hexBytes("80"));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(toHex(encodeSmpl({})), "80");
}

TEST(SmplChunk, RowWithOnlyRequiredKeysRoundTrips) {
    // A CBOR head holds values up to 23 by itself, so 7 is one byte while 42 takes the extra byte
    // 2A after 18.
    const auto payload = cborArray({hexMap({{1, "07"}, {19, "18 2A"}})});
    auto rows = decodeOk(payload);
    ASSERT_EQ(rows.size(), 1u);
    SmplEntry expected;
    expected.uid = 7;
    expected.audi_uid = 42;
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(toHex(encodeSmpl(rows)), toHex(payload));
}

// Every key of a row once: the members, the retired keys 7 and 16, the room
// links and unknown keys below and above the known range.
const std::vector<std::uint8_t>& fullRow() {
    // Built once and shared by reference. The floats need different widths to stay exact: 1.0 and
    // -1.0 fit a half (F9), 65536.0 is beyond the largest half, 65504, and takes a single (FA),
    // and 0.1 takes a double (FB).
    static const auto row = hexMap({
        {0, "63 616263"},
        {1, "0C"},
        {2, "64 536E6172"},
        {3, "02"},
        {4, "03"},
        {5, "00"},
        {6, "01"},
        {7, "A1 01 F5"},
        {8, "19 BB80"},
        {9, "18 18"},
        {10, "02"},
        {11, "1A 00010000"},
        {12, "F9 3C00"},
        {13, "FB 3FB999999999999A"},
        {14, "FA 47800000"},
        {15, "F9 BC00"},
        {16, "82 01 02"},
        {17, "F4"},
        {18, "F5"},
        {19, "0D"},
        {20, "50 00112233445566778899AABBCCDDEEFF"},
        {21, "05"},
        {22, "01"},
        {23, "0C"},
        {24, "0E"},
        {25, "19 0400"},
        {26, "83 05 00 09"},
        {27, "0A"},
        {28, "19 FFFF"},
        {40, "A1 01 82 01 02"},
        {1002, "A2 01 F9 3C00 02 F4"},
    });
    return row;
}

TEST(SmplChunk, EveryKeyDecodesIntoItsMember) {
    auto rows = decodeOk(cborArray({fullRow()}));
    ASSERT_EQ(rows.size(), 1u);
    const SmplEntry& r = rows[0];
    EXPECT_EQ(r.uid, 12u);
    EXPECT_EQ(r.name, "Snar");
    EXPECT_EQ(r.layer_id, 2u);
    EXPECT_EQ(r.articulation_id, 3u);
    EXPECT_EQ(r.band_id, 0u);
    EXPECT_EQ(r.take, 1u);
    EXPECT_EQ(r.rate, 48000u);
    EXPECT_EQ(r.bits, 24u);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(r.frames, 65536u);
    EXPECT_EQ(r.peak, 1.0);
    EXPECT_EQ(r.rms, 0.1);
    EXPECT_EQ(r.gain, 65536.0);
    EXPECT_EQ(r.tune, -1.0);
    EXPECT_EQ(r.mute, false);
    EXPECT_EQ(r.solo, true);
    EXPECT_EQ(r.audi_uid, 13u);
    EXPECT_EQ(r.plain_hash, testHash());
    EXPECT_EQ(r.direct_uid, 5u);
    EXPECT_EQ(r.codec, 1u);
    EXPECT_EQ(r.legacy_slot, 12u);
    EXPECT_EQ(r.audt_uid, 14u);
    EXPECT_EQ(r.head_frames, 1024u);
    EXPECT_EQ(r.playback_start, 10u);
    EXPECT_EQ(r.playback_end, 65535u);

    // Retired keys reach nothing; everything else unknown is kept verbatim.
    const std::vector<RawKv> extras = {
        {0, hexBytes("63 616263")},
        {26, hexBytes("83 05 00 09")},
        {40, hexBytes("A1 01 82 01 02")},
        {1002, hexBytes("A2 01 F9 3C00 02 F4")},
    };
    // Key 26 is here as well: the decoder does not interpret room links but keeps their bytes for
    // readRoomLinks().
    EXPECT_EQ(r.extras, extras);
}

// Without keys 7 and 16 the first row's map shrinks from 31 entries to 29, and the count in its
// head has to follow. The bare second row shows that nothing carries over from one row to the
// next.
TEST(SmplChunk, ReencodingKeepsExtrasInKeyOrderAndDropsRetiredKeys) {
    auto rows = decodeOk(cborArray({fullRow(), hexMap({{1, "01"}, {19, "02"}})}));
    ASSERT_EQ(rows.size(), 2u);

    const auto expectedFirst = hexMap({
        {0, "63 616263"},       {1, "0C"},        {2, "64 536E6172"},
        {3, "02"},              {4, "03"},        {5, "00"},
        {6, "01"},              {8, "19 BB80"},   {9, "18 18"},
        {10, "02"},             {11, "1A 00010000"}, {12, "F9 3C00"},
        {13, "FB 3FB999999999999A"}, {14, "FA 47800000"}, {15, "F9 BC00"},
        {17, "F4"},             {18, "F5"},       {19, "0D"},
        {20, "50 00112233445566778899AABBCCDDEEFF"},
        {21, "05"},             {22, "01"},       {23, "0C"},
        {24, "0E"},             {25, "19 0400"},  {26, "83 05 00 09"},
        {27, "0A"},             {28, "19 FFFF"},  {40, "A1 01 82 01 02"},
        {1002, "A2 01 F9 3C00 02 F4"},
    });
    const auto expected = cborArray({expectedFirst, hexMap({{1, "01"}, {19, "02"}})});
    EXPECT_EQ(toHex(encodeSmpl(rows)), toHex(expected));

    // And the re-encoded payload is a fixed point.
    auto again = decodeOk(expected);
    EXPECT_EQ(again, rows);
}

// Key 0 goes before uid (1), key 26 between audi_uid (19) and playback_end (28), and 27000 last.
// Appending the extras after the members would break the ascending order that the decoder demands.
TEST(SmplChunk, ExtrasSetByHandMergeWithMembersInKeyOrder) {
    SmplEntry row;
    row.uid = 3;
    row.audi_uid = 4;
    row.playback_end = 9;
    row.extras = {{0, hexBytes("F5")}, {26, hexBytes("83 00 00 01")}, {27000, hexBytes("40")}};
    EXPECT_EQ(toHex(encodeSmplEntry(row)),
              toHex(hexMap({{0, "F5"}, {1, "03"}, {19, "04"}, {26, "83 00 00 01"},
                            {28, "09"}, {27000, "40"}})));
}

TEST(SmplChunk, HeldDefaultsAreWrittenAndAbsentMembersAreNot) {
    SmplEntry row;
    row.uid = 1;
    row.audi_uid = 2;
    EXPECT_EQ(toHex(encodeSmplEntry(row)), toHex(hexMap({{1, "01"}, {19, "02"}})));

    // Zero, false and empty are values and get their keys: the empty name is 60, a text of length
    // zero, and 0.0 is the half F9 0000. Leaving them out would bring them back as unset.
    row.band_id = 0;
    row.name = "";
    row.mute = false;
    row.gain = 0.0;
    row.playback_start = 0;
    EXPECT_EQ(toHex(encodeSmplEntry(row)),
              toHex(hexMap({{1, "01"}, {2, "60"}, {5, "00"}, {14, "F9 0000"}, {17, "F4"},
                            {19, "02"}, {27, "00"}})));
}

// 0.5 and the infinity fit a half, while 1e40 is beyond the largest single, about 3.4e38, and
// needs a double.
TEST(SmplChunk, FloatsTakeTheShortestExactFormAndNaNSurvives) {
    SmplEntry row;
    row.uid = 1;
    row.audi_uid = 2;
    row.peak = 0.5;
    row.rms = 1e40;
    row.gain = -std::numeric_limits<double>::infinity();
    row.tune = std::nan("");
    const auto bytes = encodeSmplEntry(row);
    EXPECT_EQ(toHex(bytes), toHex(hexMap({{1, "01"}, {12, "F9 3800"}, {13, "FB 483D6329F1C35CA5"},
                                          {14, "F9 FC00"}, {15, "F9 7E00"}, {19, "02"}})));
    auto rows = decodeOk(cborArray({bytes}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rms, 1e40);
    EXPECT_EQ(rows[0].gain, -std::numeric_limits<double>::infinity());
    // NaN is unequal even to itself, so presence and isnan are checked here and not a value.
    ASSERT_TRUE(rows[0].tune.has_value());
    EXPECT_TRUE(std::isnan(*rows[0].tune));
}

// The three bytes under key 2 are not valid UTF-8: FF cannot occur in it, and 28 cannot follow C3.
// They have to pass through as they are, or re-encoding would alter the name.
TEST(SmplChunk, NameBytesTravelUncheckedAndUnchanged) {
    const auto payload = cborArray({hexMap({{1, "01"}, {2, "63 FF C3 28"}, {19, "02"}})});
    auto rows = decodeOk(payload);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, std::string("\xFF\xC3\x28"));
    EXPECT_EQ(toHex(encodeSmpl(rows)), toHex(payload));
}

struct SmplFailure {
    const char* what;
    std::vector<std::uint8_t> payload;
    ErrorCode code;
    std::string message;
};

// The table also fixes which fault wins: with both required keys missing uid is named, and a value
// of the wrong type is reported before a missing key. Retired keys are validated before they are
// dropped, so a tag or an overlong float in them fails the payload, and values kept as extras are
// checked for depth and key order.
std::vector<SmplFailure> smplFailures() {
    const auto good = hexMap({{1, "01"}, {19, "02"}});
    // Depth counts from the outside: the array of rows is 1 and the row's map 2, so 81 81 81 under
    // key 40 reaches 5 where 4 is allowed. The absurd row count announces 2^64 - 1 rows with one
    // behind it and must end as a truncated item, so the count cannot serve as a size to reserve.
    return {
        {"uid missing", cborArray({hexMap({{19, "02"}})}), ErrorCode::ModelInvalid,
         "SMPL entry missing uid (key 1)"},
        {"uid checked before audi_uid", cborArray({hexMap({{2, "61 61"}})}), ErrorCode::ModelInvalid,
         "SMPL entry missing uid (key 1)"},
        {"audi_uid missing", cborArray({hexMap({{1, "07"}})}), ErrorCode::ModelInvalid,
         "SMPL entry uid 7 missing audi_uid (key 19)"},
        {"second row incomplete", cborArray({good, hexMap({{1, "19 012C"}})}),
         ErrorCode::ModelInvalid, "SMPL entry uid 300 missing audi_uid (key 19)"},
        {"plain hash 15 bytes",
         cborArray({hexMap({{1, "01"}, {19, "02"}, {20, "4F 00112233445566778899AABBCCDDEE"}})}),
         ErrorCode::ModelInvalid, "SMPL plain_hash must be 16 bytes (got 15)"},
        {"plain hash 17 bytes",
         cborArray({hexMap({{1, "01"}, {19, "02"}, {20, "51 00112233445566778899AABBCCDDEEFF00"}})}),
         ErrorCode::ModelInvalid, "SMPL plain_hash must be 16 bytes (got 17)"},
        {"value fault before required-key check", cborArray({hexMap({{2, "61 61"}, {12, "01"}})}),
         ErrorCode::CborType, "expected float"},
        {"peak as integer", cborArray({hexMap({{1, "01"}, {12, "01"}, {19, "02"}})}),
         ErrorCode::CborType, "expected float"},
        {"uid as text", cborArray({hexMap({{1, "61 31"}, {19, "02"}})}), ErrorCode::CborType,
         "expected unsigned integer"},
        {"name as bytes", cborArray({hexMap({{1, "01"}, {2, "41 61"}, {19, "02"}})}),
         ErrorCode::CborType, "expected text string"},
        {"mute as integer", cborArray({hexMap({{1, "01"}, {17, "01"}, {19, "02"}})}),
         ErrorCode::CborType, "expected boolean"},
        {"plain hash as text",
         cborArray({hexMap({{1, "01"}, {19, "02"}, {20, "70 00112233445566778899AABBCCDDEEFF"}})}),
         ErrorCode::CborType, "expected byte string"},
        {"top level a map", good, ErrorCode::CborType, "expected array"},
        {"row not a map", cborArray({hexBytes("01")}), ErrorCode::CborType, "expected map"},
        {"keys descending", cborArray({hexMap({{19, "02"}, {1, "01"}})}),
         ErrorCode::CborNonCanonical, "map keys not in ascending order"},
        {"key repeated", cborArray({hexMap({{1, "01"}, {1, "01"}, {19, "02"}})}),
         ErrorCode::CborDuplicateKey, "duplicate map key"},
        {"retired key holds a tag", cborArray({hexMap({{1, "01"}, {7, "C1 00"}, {19, "02"}})}),
         ErrorCode::CborTag,
         "CBOR tag encountered — the restricted profile's tag allowlist is empty"},
        {"retired key holds a long float",
         cborArray({hexMap({{1, "01"}, {16, "FA 3F800000"}, {19, "02"}})}),
         ErrorCode::CborNonCanonical, "float not in shortest form (fits half)"},
        {"kept key nests too deep", cborArray({hexMap({{1, "01"}, {19, "02"}, {40, "81 81 81 01"}})}),
         ErrorCode::CborDepth, "container nesting exceeds depth 4"},
        {"kept key holds an unsorted map",
         cborArray({hexMap({{1, "01"}, {19, "02"}, {26, "A2 02 00 01 00"}})}),
         ErrorCode::CborNonCanonical, "map keys not in ascending order"},
        {"trailing byte", [&] {
             auto p = cborArray({good});
             p.push_back(0x00);
             return p;
         }(),
         ErrorCode::CborNonCanonical, "trailing bytes after CBOR value"},
        {"fewer rows than announced", hexBytes("82 A2 01 01 13 02"), ErrorCode::CborNonCanonical,
         "truncated CBOR item"},
        {"absurd row count", hexBytes("9B FFFFFFFFFFFFFFFF A2 01 01 13 02"),
         ErrorCode::CborNonCanonical, "truncated CBOR item"},
        {"row cut inside a value", hexBytes("81 A2 01 01 13"), ErrorCode::CborNonCanonical,
         "truncated CBOR item"},
        {"empty payload", {}, ErrorCode::CborNonCanonical, "truncated CBOR item"},
    };
}

TEST(SmplChunk, MalformedPayloadsFailWithTheirCodeAndMessage) {
    for (const auto& c : smplFailures()) {
        SCOPED_TRACE(c.what);
        auto r = decodeSmpl(c.payload);
        // ASSERT returns from the whole test, so a payload that decodes is never asked for its
        // error, and the cases after it do not run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// The extras are set by hand and not decoded, so they can hold what decodeSmpl() would refuse,
// such as a cut array or a repeated key.
struct RoomLinksCase {
    const char* what;
    std::vector<RawKv> extras;
    std::optional<std::array<std::uint64_t, 3>> expected;
};

TEST(SmplChunk, RoomLinksAreReadOnlyFromAnExactTripleOfUints) {
    using Links = std::array<std::uint64_t, 3>;
    // Anything but three unsigned integers in shortest form gives nullopt and no error: 20 is -1,
    // 18 05 spends a byte too many on 5, and 83 05 00 announces three items but holds two. Triples
    // under keys 0 and 27 are passed over.
    const std::vector<RoomLinksCase> cases = {
        {"triple", {{26, hexBytes("83 05 00 09")}}, Links{5, 0, 9}},
        {"widest values", {{26, hexBytes("83 1B FFFFFFFFFFFFFFFF 00 19 012C")}},
         Links{~0ull, 0, 300}},
        {"first key-26 entry wins",
         {{0, hexBytes("83 01 01 01")}, {26, hexBytes("83 01 02 03")}, {26, hexBytes("83 04 05 06")}},
         Links{1, 2, 3}},
        {"no entry", {{27, hexBytes("83 01 02 03")}}, std::nullopt},
        {"two items", {{26, hexBytes("82 05 00")}}, std::nullopt},
        {"four items", {{26, hexBytes("84 05 00 09 01")}}, std::nullopt},
        {"not an array", {{26, hexBytes("05")}}, std::nullopt},
        {"text item", {{26, hexBytes("83 05 61 61 09")}}, std::nullopt},
        {"negative item", {{26, hexBytes("83 05 20 09")}}, std::nullopt},
        {"trailing byte", {{26, hexBytes("83 05 00 09 00")}}, std::nullopt},
        {"cut short", {{26, hexBytes("83 05 00")}}, std::nullopt},
        {"not shortest form", {{26, hexBytes("83 18 05 00 09")}}, std::nullopt},
        {"empty value", {{26, {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmplEntry row;
        row.extras = c.extras;
        EXPECT_EQ(readRoomLinks(row), c.expected);
    }
}

TEST(SmplChunk, MadeRoomLinksAreAShortestFormTripleUnderKey26) {
    const RawKv kv = makeRoomLinksKv({5, 0, 300});
    EXPECT_EQ(kv.key, 26u);
    EXPECT_EQ(toHex(kv.value), "83 05 00 19 01 2C");

    // These values take the eight-byte, one-byte and four-byte forms, so maker and reader have to
    // agree on mixed widths.
    SmplEntry row;
    row.extras = {makeRoomLinksKv({~0ull, 1, 65536})};
    const auto links = readRoomLinks(row);
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(*links, (std::array<std::uint64_t, 3>{~0ull, 1, 65536}));
}

}  // namespace
}  // namespace tw6::fmt
