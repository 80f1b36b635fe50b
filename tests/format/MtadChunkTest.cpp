/*
 * Pins the MTAD payload codec from both sides: CBOR given as hex text is decoded into an
 * MtadModel, its members are checked, and the model is encoded again and compared as hex. Payloads
 * in the encoder's own form must come back byte for byte. Normalised lists inputs that may come
 * back changed, and Failure lists inputs that must be refused with an exact code and message.
 * kFull feeds two tests, so a change to it has to suit both; the tests share no mutable state and
 * may run in any order.
 */
#include "format/MtadChunk.h"

#include <gtest/gtest.h>

#include "support/HexBytes.h"

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::toHex;

// {1: 1, 23: 1, 24: 4096}
constexpr const char* kMinimal = "A3 01 01 17 01 18 18 19 10 00";

// A3 opens a map of three pairs. Keys 1 and 23 fit in one byte, while 24 needs the longer form 18
// 18; the value 19 10 00 is a two-byte integer, 0x10 * 256 = 4096. Comparing with a default model
// in which only head_bytes was set also proves that absent keys leave their members at the
// defaults.
TEST(Mtad, MinimalMapDecodesToDefaultsAndReencodesExactly) {
    auto m = decodeMtad(hexBytes(kMinimal));
    ASSERT_TRUE(m.ok()) << m.error().message;
    MtadModel expected;
    expected.head_bytes = 4096;
    EXPECT_EQ(m.value(), expected);
    EXPECT_EQ(toHex(encodeMtad(m.value())), toHex(hexBytes(kMinimal)));
}

// The three required keys are written even at their defaults 1, 1 and 0, so a default model
// encodes to three pairs and nothing optional.
TEST(Mtad, DefaultModel) {
    const MtadModel m;
    EXPECT_EQ(m.spec_version, 1u);
    EXPECT_EQ(m.next_uid, 1u);
    EXPECT_EQ(m.head_bytes, 0u);
    EXPECT_EQ(m.hash_scheme, 0u);
    // These ask whether a member is held, not what it holds: a held 0 or false counts as present
    // and is written.
    EXPECT_FALSE(m.legacy || m.stream || m.streamed || m.creator || m.carried_uint);
    EXPECT_TRUE(m.layers.empty() && m.articulations.empty() && m.bands.empty() && m.extras.empty());
    EXPECT_EQ(toHex(encodeMtad(m)), "A3 01 01 17 01 18 18 00");
}

// Every member held, unknown keys 0, 15 (a nested map), 22 and 40, nested
// maps with their own unknown keys: decoding and encoding gives the payload
// back byte for byte.
constexpr const char* kFull =
    "B6"                                        // map of 22 pairs
    "00 82 01 02"                               // 0: [1, 2]               extra
    "01 07"                                     // 1: 7                    spec_version
    "02 00"                                     // 2: 0                    carried_uint (held 0)
    "03 61 63"                                  // 3: "c"                  creator
    "04 61 6E"                                  // 4: "n"                  name
    "05 65 68 69 68 61 74"                      // 5: "hihat"              drum_type
    "06 60"                                     // 6: ""                   collection (held empty)
    "07 62 FF FE"                               // 7: not UTF-8            description
    "08 82 61 61 61 62"                         // 8: ["a", "b"]           carried_texts
    "09 82 A2 01 01 03 00 A1 01 02"             // 9: two channels
    "0A 81 A2 01 03 09 05"                      // 10: one articulation, extra 9
    "0B 81 A2 01 01 05 F9 38 00"                // 11: one group with impulse
    "0C F5"                                     // 12: true                extra
    "0F A2 01 01 02 43 01 02 03"                // 15: certificate-like map extra
    "14 A3 01 48 5A 6F 76 5F 76 34 2E 30"       // 20: legacy {1: "Zov_v4.0",
    "   02 50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F" //  2: hash,
    "   03 00"                                  //                           3: 0}
    "15 F4"                                     // 21: false               streamed (held)
    "16 40"                                     // 22: h''                 extra
    "17 19 01 00"                               // 23: 256                 next_uid
    "18 18 00"                                  // 24: 0                   head_bytes
    "18 19 A2 01 18 FA 07 05"                   // 25: stream {1: 250, 7: 5}
    "18 1A 03"                                  // 26: 3                   hash_scheme
    "18 28 A0";                                 // 40: {}                  extra

// B6 is 0xA0 + 22, so adding or removing a pair in kFull also means changing that first byte. Keys
// from 24 up take two bytes, as in 18 1A for 26.
TEST(Mtad, FullMapRoundTripsByteForByte) {
    // The literals of kFull join without a space ("B6" and "00 82" give "B600 82"), so the text is
    // turned into bytes first and printed again by toHex when compared.
    const auto in = hexBytes(kFull);
    auto m = decodeMtad(in);
    ASSERT_TRUE(m.ok()) << m.error().message;
    const MtadModel& v = m.value();
    EXPECT_EQ(v.spec_version, 7u);
    // Key 2 is present with value 0, so the member must hold 0. If it were left unset, this
    // comparison would fail and the pair would be lost on encoding.
    EXPECT_EQ(v.carried_uint, 0u);
    EXPECT_EQ(v.creator, "c");
    EXPECT_EQ(v.drum_type, "hihat");
    EXPECT_EQ(v.collection, "");
    // FF FE is not valid UTF-8. The decoder keeps the bytes as they are instead of refusing or
    // replacing them, otherwise the payload could not come back unchanged.
    EXPECT_EQ(v.description, std::string("\xFF\xFE"));
    EXPECT_EQ(v.carried_texts, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(v.layers.size(), 2u);
    EXPECT_EQ(v.layers[0].kind, kLayerKindDirect);
    EXPECT_EQ(v.layers[1].id, 2u);
    ASSERT_EQ(v.articulations.size(), 1u);
    EXPECT_EQ(v.articulations[0].extras.size(), 1u);
    ASSERT_EQ(v.bands.size(), 1u);
    // F9 38 00 is a half-precision float with exponent field 14 and no fraction: 2^(14 - 15) =
    // 0.5.
    EXPECT_EQ(readGroupImpulse(v.bands[0]), 0.5);
    ASSERT_TRUE(v.legacy);
    EXPECT_EQ(std::string(v.legacy->orig_version_tag.begin(), v.legacy->orig_version_tag.end()), "Zov_v4.0");
    ASSERT_TRUE(v.legacy->orig_file_hash);
    // The last of the 16 hash bytes; finding 0F here shows that the hash arrived whole and in
    // order.
    EXPECT_EQ((*v.legacy->orig_file_hash)[15], 0x0F);
    ASSERT_EQ(v.legacy->extras.size(), 1u);
    EXPECT_EQ(v.streamed, false);
    EXPECT_EQ(v.next_uid, 256u);
    EXPECT_EQ(v.head_bytes, 0u);
    ASSERT_TRUE(v.stream);
    EXPECT_EQ(v.stream->head_ms, 250u);
    ASSERT_EQ(v.stream->extras.size(), 1u);
    // An extra holds its key and the encoded bytes of its value, not a decoded number, so the
    // encoder can write the value back unchanged.
    EXPECT_EQ(v.stream->extras[0], (RawKv{7, {0x05}}));
    EXPECT_EQ(v.hash_scheme, 3u);
    std::vector<std::uint64_t> extraKeys;
    for (const RawKv& kv : v.extras) extraKeys.push_back(kv.key);
    // Unknown keys are collected in ascending order although they lie before, between and after
    // the known ones. The encoder has to merge them back among the known keys for the final
    // comparison to hold.
    EXPECT_EQ(extraKeys, (std::vector<std::uint64_t>{0, 12, 15, 22, 40}));
    EXPECT_EQ(toHex(v.extras[2].value), "A2 01 01 02 43 01 02 03");

    EXPECT_EQ(toHex(encodeMtad(v)), toHex(in));
}

// Both in and out are hex payloads; a row with equal strings states that the input must stay as it
// is.
struct Normalised {
    const char* what;
    const char* in;
    const char* out;
};

// The leading pair count shrinks with each dropped entry: hash_scheme 0 turns A4 into A3, and
// three empty definition arrays turn A6 into A3. With the empty legacy tag only the inner pair
// goes, so A1 01 40 becomes A0 and the outer count stays at A4. Channel key 6 is dropped, whereas
// a key such as 7 is kept as an extra.
TEST(Mtad, EntriesThatDoNotSurviveAreTheListedOnes) {
    const Normalised cases[] = {
        {"hash_scheme 0 is not written", "A4 01 01 17 01 18 18 00 18 1A 00", "A3 01 01 17 01 18 18 00"},
        {"empty text array", "A4 01 01 08 80 17 01 18 18 00", "A3 01 01 17 01 18 18 00"},
        {"empty definition arrays", "A6 01 01 09 80 0A 80 0B 80 17 01 18 18 00", "A3 01 01 17 01 18 18 00"},
        {"empty legacy tag", "A4 01 01 14 A1 01 40 17 01 18 18 00", "A4 01 01 14 A0 17 01 18 18 00"},
        {"channel key 6", "A4 01 01 09 81 A2 01 01 06 F5 17 01 18 18 00",
         "A4 01 01 09 81 A1 01 01 17 01 18 18 00"},
        {"empty legacy and stream maps stay", "A5 01 01 14 A0 17 01 18 18 00 18 19 A0",
         "A5 01 01 14 A0 17 01 18 18 00 18 19 A0"},
    };
    for (const auto& c : cases) {
        auto m = decodeMtad(hexBytes(c.in));
        ASSERT_TRUE(m.ok()) << c.what << ": " << m.error().message;
        EXPECT_EQ(toHex(encodeMtad(m.value())), toHex(hexBytes(c.out))) << c.what;
    }
}

// The code and the message are both compared exactly, so rewording a decoder message means
// changing its row here too.
struct Failure {
    const char* what;
    const char* in;
    ErrorCode code;
    const char* message;
};

// One text serves for any of the three keys, and also when all are absent, as in the empty map.
constexpr const char* kMissingKey = "MTAD missing a required key (1 spec_version, 23 next_uid, 24 head_bytes)";

// Each row reaches one refusal. A repeated key has its own code, apart from keys that run
// backwards. In "group without band" the first entry is valid and the second is empty, so the
// check has to reach every entry. The float row holds F9 3C 00, which is 1.0, and is refused
// although the number is whole. The legacy hash has head 4F, a byte string of 15.
TEST(Mtad, FailuresCarryCodeAndMessage) {
    const Failure cases[] = {
        {"empty map", "A0", ErrorCode::ModelInvalid, kMissingKey},
        {"no spec_version", "A2 17 01 18 18 00", ErrorCode::ModelInvalid, kMissingKey},
        {"no next_uid", "A2 01 01 18 18 00", ErrorCode::ModelInvalid, kMissingKey},
        {"no head_bytes", "A2 01 01 17 01", ErrorCode::ModelInvalid, kMissingKey},
        {"keys out of order", "A3 17 01 01 01 18 18 00", ErrorCode::CborNonCanonical,
         "map keys not in ascending order"},
        {"key repeated", "A4 01 01 01 01 17 01 18 18 00", ErrorCode::CborDuplicateKey, "duplicate map key"},
        {"not a map", "83 01 01 01", ErrorCode::CborType, "expected map"},
        {"empty payload", "", ErrorCode::CborNonCanonical, "truncated CBOR item"},
        {"name as integer", "A4 01 01 04 01 17 01 18 18 00", ErrorCode::CborType, "expected text string"},
        {"streamed as integer", "A4 01 01 15 01 17 01 18 18 00", ErrorCode::CborType, "expected boolean"},
        {"layers as text", "A4 01 01 09 61 61 17 01 18 18 00", ErrorCode::CborType, "expected array"},
        {"spec_version as text", "A3 01 61 31 17 01 18 18 00", ErrorCode::CborType, "expected unsigned integer"},
        {"legacy as array", "A4 01 01 14 80 17 01 18 18 00", ErrorCode::CborType, "expected map"},
        {"legacy tag as text", "A4 01 01 14 A1 01 61 61 17 01 18 18 00", ErrorCode::CborType,
         "expected byte string"},
        {"legacy hash of 15", "A4 01 01 14 A1 02 4F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 17 01 18 18 00",
         ErrorCode::ModelInvalid, "legacy orig_file_hash must be 16 bytes (got 15)"},
        {"stream head_ms as float", "A4 01 01 17 01 18 18 00 18 19 A1 01 F9 3C 00", ErrorCode::CborType,
         "expected unsigned integer"},
        {"channel without id", "A4 01 01 09 81 A0 17 01 18 18 00", ErrorCode::ModelInvalid,
         "layer entry missing id (key 1)"},
        {"articulation without id", "A4 01 01 0A 81 A1 02 60 17 01 18 18 00", ErrorCode::ModelInvalid,
         "articulation entry missing id (key 1)"},
        {"group without band", "A4 01 01 0B 82 A1 01 01 A0 17 01 18 18 00", ErrorCode::ModelInvalid,
         "dynamics entry missing band (key 1)"},
        {"one byte after the map", "A3 01 01 17 01 18 18 00 00", ErrorCode::CborNonCanonical,
         "trailing bytes after CBOR value"},
        // The framing rule runs before the required-key check.
        {"missing key and trailing byte", "A0 00", ErrorCode::CborNonCanonical, "trailing bytes after CBOR value"},
        {"map cut short", "A3 01 01 17 01", ErrorCode::CborNonCanonical, "truncated CBOR item"},
        // A declared count of 2^32 definitions over a few bytes fails on the
        // missing bytes rather than on an allocation.
        {"huge definition count", "A3 01 01 09 9B 00 00 00 01 00 00 00 00 A1 01 01", ErrorCode::CborNonCanonical,
         "truncated CBOR item"},
        {"tag in an extra", "A4 01 01 0C C1 00 17 01 18 18 00", ErrorCode::CborTag,
         "CBOR tag encountered \xE2\x80\x94 the restricted profile's tag allowlist is empty"},
        // The top map, the definition array and the definition map are open:
        // a flat array in an extra of a definition is the fourth level, an
        // array inside it would be the fifth.
        {"definition extra too deep", "A4 01 01 09 81 A2 01 01 07 81 81 01 17 01 18 18 00", ErrorCode::CborDepth,
         "container nesting exceeds depth 4"},
        {"group impulse too deep", "A4 01 01 0B 81 A2 01 01 05 81 81 01 17 01 18 18 00", ErrorCode::CborDepth,
         "container nesting exceeds depth 4"},
    };
    for (const auto& c : cases) {
        auto m = decodeMtad(hexBytes(c.in));
        // A row that decodes ends the whole test, since error() would then have no cause to
        // compare. A wrong code or message only marks its row, and the later rows still run.
        ASSERT_FALSE(m.ok()) << c.what;
        EXPECT_EQ(m.error().code, c.code) << c.what;
        EXPECT_EQ(m.error().message, c.message) << c.what;
    }
}

// The permitted side of the depth limit: top map, definition array, definition map and this array
// make exactly four open containers. The extra keeps the array head 82 along with the items 01 and
// 02.
TEST(Mtad, FlatArrayInADefinitionExtraIsKept) {
    const auto in = hexBytes("A4 01 01 09 81 A2 01 01 07 82 01 02 17 01 18 18 00");
    auto m = decodeMtad(in);
    ASSERT_TRUE(m.ok()) << m.error().message;
    ASSERT_EQ(m.value().layers.size(), 1u);
    EXPECT_EQ(m.value().layers[0].extras, (std::vector<RawKv>{{7, {0x82, 0x01, 0x02}}}));
    EXPECT_EQ(toHex(encodeMtad(m.value())), toHex(in));
}

// Nine pairs come out, hence A9: the three required ones, name, legacy, streamed, stream and two
// extras. Being held is what counts, so an empty name gives 60, an empty legacy gives A0 and
// head_ms 0 gives 01 00 inside the stream map. The value 19 01 2C is 256 + 44 = 300.
TEST(Mtad, EncoderWritesOptionalMembersOnlyWhenHeld) {
    MtadModel m;
    m.next_uid = 5;
    m.head_bytes = 300;
    m.streamed = true;
    m.name = "";
    m.legacy = LegacyInfo{};
    m.stream = StreamInfo{};
    m.stream->head_ms = 0;
    m.extras.push_back(RawKv{15, hexBytes("A0")});
    m.extras.push_back(RawKv{0, hexBytes("01")});  // hand-built out of order: still sorted on output
    EXPECT_EQ(toHex(encodeMtad(m)), "A9 00 01 01 01 04 60 0F A0 14 A0 15 F5 17 05 18 18 19 01 2C 18 19 A1 01 00");
}

// A copy must own its nested data. The edits go into a layer's extras and into legacy, where
// shared storage would let them show through in the source.
TEST(Mtad, ModelCopiesAreDeepAndComparable) {
    auto m = decodeMtad(hexBytes(kFull));
    ASSERT_TRUE(m.ok());
    MtadModel copy = m.value();
    EXPECT_EQ(copy, m.value());
    copy.layers[0].extras.push_back(RawKv{9, {0x00}});
    copy.legacy->orig_version_tag.clear();
    EXPECT_NE(copy, m.value());
    // Encoding the source to the unchanged kFull proves that the edits to the copy never reached
    // it.
    EXPECT_EQ(toHex(encodeMtad(m.value())), toHex(hexBytes(kFull)));
    // From here on copy is moved from and is not read again; the cleared tag must travel with the
    // move.
    MtadModel moved = std::move(copy);
    EXPECT_TRUE(moved.legacy->orig_version_tag.empty());
}

}  // namespace
}  // namespace tw6::fmt
