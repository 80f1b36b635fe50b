/*
 * Checks that layer, articulation and dynamics band definitions survive the way from CBOR bytes to
 * a struct and back. A table drives roundTrip, which turns success and failure alike into one
 * string, so good and bad input share a single comparison. Further tests look at the decoded
 * fields, at what a default record writes, and at copies. The group impulse has no field of its
 * own but travels as an extra under key 5, so its maker and reader are tested on the raw bytes
 * kept there.
 */
#include "format/Definitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "format/CborReader.h"
#include "support/HexBytes.h"

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::toHex;

// Selects the decoder and encoder in roundTrip. The switch there has no default, so a new kind
// without a case would leave the input unread.
enum class Kind { Layer, Articulation, Band };

// Decodes one definition map from the whole input and re-encodes it; the
// string is the re-encoding as hex, or the failure as "code: message".
std::string roundTrip(Kind kind, const std::vector<std::uint8_t>& in) {
    CborReader r(in);
    std::vector<std::uint8_t> out;
    Error err;
    bool failed = false;
    switch (kind) {
        case Kind::Layer: {
            auto d = decodeLayerDef(r);
            if (d.ok()) out = encodeLayerDef(d.value()); else { failed = true; err = d.error(); }
            break;
        }
        case Kind::Articulation: {
            auto d = decodeArticulationDef(r);
            if (d.ok()) out = encodeArticulationDef(d.value()); else { failed = true; err = d.error(); }
            break;
        }
        case Kind::Band: {
            auto d = decodeDynamicsBand(r);
            if (d.ok()) out = encodeDynamicsBand(d.value()); else { failed = true; err = d.error(); }
            break;
        }
    }
    // Runs after a good decode alone, so an error from the decoder is not replaced. A failure here
    // discards the re-encoding already in out.
    if (!failed) {
        auto end = r.finish();
        if (!end.ok()) { failed = true; err = end.error(); }
    }
    if (failed) return std::to_string(int(err.code)) + ": " + err.message;
    return toHex(out);
}

struct Case {
    // Printed when a row fails. The labels say channel and group where the types say layer and
    // band.
    const char* what;
    Kind kind;
    const char* in;
    const char* out;  // re-encoding in hex, or "code: message"
};

TEST(Definitions, DecodeAndReencode) {
    // A4 opens a map of four pairs, 66 a text of six bytes, and F9, FA and FB a half, single and
    // double float. Dropping key 6 also shrinks the map head from A2 to A1. FA 3F 80 00 00 is
    // refused because its value, 1.0, fits the half F9 3C 00.
    const Case cases[] = {
        // {1: 2, 2: "Room A", 3: 1, 4: 1.0}
        {"channel", Kind::Layer, "A4 01 02 02 66 52 6F 6F 6D 20 41 03 01 04 F9 3C 00",
         "A4 01 02 02 66 52 6F 6F 6D 20 41 03 01 04 F9 3C 00"},
        // Unknown keys 0, 7 and 40 stay at their places; a held false flag
        // is written back.
        {"channel with extras", Kind::Layer, "A5 00 61 7A 01 01 05 F4 07 82 01 02 18 28 A1 01 F5",
         "A5 00 61 7A 01 01 05 F4 07 82 01 02 18 28 A1 01 F5"},
        {"channel of kind 9 and no kind", Kind::Layer, "A2 01 01 03 09", "A2 01 01 03 09"},
        // Key 6 is read, checked and dropped.
        {"channel key 6 dropped", Kind::Layer, "A2 01 01 06 82 01 02", "A1 01 01"},
        {"channel key 6 still checked", Kind::Layer, "A2 01 01 06 A2 02 00 01 00",
         "21: map keys not in ascending order"},
        {"articulation with extra", Kind::Articulation, "A2 01 03 09 05", "A2 01 03 09 05"},
        {"articulation full", Kind::Articulation,
         "A6 01 03 02 66 43 45 4E 54 45 52 03 00 04 F9 38 00 05 FB 3F B9 99 99 99 99 99 9A 18 64 40",
         "A6 01 03 02 66 43 45 4E 54 45 52 03 00 04 F9 38 00 05 FB 3F B9 99 99 99 99 99 9A 18 64 40"},
        // {1: 1, 2: 0.0, 3: 0.5, 5: 0.25}: the impulse stays an extra.
        {"group", Kind::Band, "A4 01 01 02 F9 00 00 03 F9 38 00 05 F9 34 00",
         "A4 01 01 02 F9 00 00 03 F9 38 00 05 F9 34 00"},
        {"group with infinite bounds", Kind::Band, "A4 01 02 02 F9 FC 00 03 F9 7C 00 04 61 70",
         "A4 01 02 02 F9 FC 00 03 F9 7C 00 04 61 70"},
        {"group impulse as integer kept", Kind::Band, "A2 01 01 05 01", "A2 01 01 05 01"},
        {"ids repeat or 0 freely", Kind::Band, "A1 01 00", "A1 01 00"},

        {"channel without id", Kind::Layer, "A1 02 61 61", "26: layer entry missing id (key 1)"},
        {"empty channel", Kind::Layer, "A0", "26: layer entry missing id (key 1)"},
        {"articulation without id", Kind::Articulation, "A1 09 00", "26: articulation entry missing id (key 1)"},
        {"group without band", Kind::Band, "A0", "26: dynamics entry missing band (key 1)"},
        {"level as integer", Kind::Layer, "A2 01 01 04 01", "23: expected float"},
        {"kind as text", Kind::Layer, "A2 01 01 03 61 61", "23: expected unsigned integer"},
        {"flag as integer", Kind::Layer, "A2 01 01 05 01", "23: expected boolean"},
        {"name as bytes", Kind::Articulation, "A2 01 01 02 41 61", "23: expected text string"},
        {"id as float", Kind::Band, "A1 01 F9 3C 00", "23: expected unsigned integer"},
        {"lower not shortest", Kind::Band, "A2 01 01 02 FA 3F 80 00 00", "21: float not in shortest form (fits half)"},
        {"definition not a map", Kind::Layer, "81 01", "23: expected map"},
        {"keys out of order", Kind::Layer, "A2 02 61 61 01 01", "21: map keys not in ascending order"},
        {"key repeated", Kind::Articulation, "A2 01 01 01 02", "25: duplicate map key"},
        // A malformed value is reported before the missing id.
        {"bad value before missing id", Kind::Band, "A1 02 01", "23: expected float"},
    };
    for (const auto& c : cases) {
        // An expected failure starts with a two-digit code, so its colon sits at index 2, where
        // hex text has a space. The digit test alone would not do, since hex may start with a
        // digit too. Hex goes through hexBytes and toHex to give both sides the same spacing.
        const std::string expected =
            std::isdigit(static_cast<unsigned char>(c.out[0])) && c.out[2] == ':' ? c.out : toHex(hexBytes(c.out));
        EXPECT_EQ(roundTrip(c.kind, hexBytes(c.in)), expected) << c.what;
    }
}

// Looks at the struct itself, because a round trip would also pass if a decoder kept a known key
// as a raw extra.
TEST(Definitions, DecodedMembers) {
    const auto in = hexBytes("A4 01 02 02 66 52 6F 6F 6D 20 41 03 01 04 F9 3C 00");
    CborReader r(in);
    auto d = decodeLayerDef(r);
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d.value().id, 2u);
    EXPECT_EQ(d.value().name, "Room A");
    EXPECT_EQ(d.value().kind, 1u);
    EXPECT_EQ(d.value().level, 1.0);
    EXPECT_FALSE(d.value().carried_flag.has_value());
    EXPECT_TRUE(d.value().extras.empty());

    // F9 FC 00 and F9 7C 00 are the half floats for minus and plus infinity; key 5 holds 0.25 and
    // must stay encoded.
    const auto bandIn = hexBytes("A4 01 01 02 F9 FC 00 03 F9 7C 00 05 F9 34 00");
    CborReader rb(bandIn);
    auto b = decodeDynamicsBand(rb);
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_EQ(b.value().lower, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(b.value().upper, std::numeric_limits<double>::infinity());
    ASSERT_EQ(b.value().extras.size(), 1u);
    EXPECT_EQ(b.value().extras[0].key, 5u);
    EXPECT_EQ(toHex(b.value().extras[0].value), "F9 34 00");
}

// A1 01 00 is a map of one pair, key 1 with value 0: the id or band is written even when nobody
// set it, while unset optional fields are left out.
TEST(Definitions, DefaultRecordsEncodeOnlyTheirId) {
    EXPECT_EQ(toHex(encodeLayerDef(LayerDef{})), "A1 01 00");
    EXPECT_EQ(toHex(encodeArticulationDef(ArticulationDef{})), "A1 01 00");
    EXPECT_EQ(toHex(encodeDynamicsBand(DynamicsBand{})), "A1 01 00");
    // All five keyed fields are set, and A5 shows five pairs written. A field is written because
    // it is set, whatever its value: level 0.0 gives F9 00 00 and the false flag gives F4.
    LayerDef held;
    held.id = 3;
    held.name = "";
    held.kind = kLayerKindCustom;
    held.level = 0.0;
    held.carried_flag = false;
    EXPECT_EQ(toHex(encodeLayerDef(held)), "A5 01 03 02 60 03 06 04 F9 00 00 05 F4");
}

TEST(GroupImpulse, MakeUsesTheShortestFloat) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "F9 38 00"}, {0.25, "F9 34 00"}, {1.0, "F9 3C 00"}, {0.3, "FB 3F D3 33 33 33 33 33 33"}};
    for (const auto& [impulse, hex] : cases) {
        const RawKv kv = makeGroupImpulseKv(impulse);
        EXPECT_EQ(kv.key, 5u);
        EXPECT_EQ(toHex(kv.value), hex) << impulse;
        DynamicsBand band;
        band.extras.push_back(kv);
        EXPECT_EQ(readGroupImpulse(band), impulse);
    }
}

TEST(GroupImpulse, ReadAnswersAbsentForAnythingButOneFloat) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"F9 34 00", 0.25},
        {"01", std::nullopt},                 // an integer
        {"81 F9 34 00", std::nullopt},        // an array holding a float
        {"FA 3E 80 00 00", std::nullopt},     // 0.25 as single: not shortest
        {"F9 34 00 00", std::nullopt},        // a byte after the float
        {"F9 34", std::nullopt},              // cut short
        {"", std::nullopt},                   // nothing at all
    };
    for (const auto& [hex, expected] : cases) {
        DynamicsBand band;
        band.extras.push_back(RawKv{4, hexBytes("F9 3C 00")});  // another key is ignored
        band.extras.push_back(RawKv{5, hexBytes(hex)});
        EXPECT_EQ(readGroupImpulse(band), expected) << hex;
    }
    DynamicsBand none;
    EXPECT_EQ(readGroupImpulse(none), std::nullopt);
    // The first key-5 entry decides, even when a later one would be usable.
    DynamicsBand two;
    two.extras = {RawKv{5, hexBytes("01")}, RawKv{5, hexBytes("F9 38 00")}};
    EXPECT_EQ(readGroupImpulse(two), std::nullopt);
}

TEST(Definitions, CopiesAreIndependent) {
    DynamicsBand a;
    a.band = 2;
    a.name = "soft";
    a.extras.push_back(makeGroupImpulseKv(0.5));
    DynamicsBand b = a;
    // Turns b's F9 38 00 into F9 00 00, which is 0.0. If the copy shared its buffer with a, the
    // 0.5 read from a below would change too.
    b.extras[0].value[1] = 0x00;
    b.name->append("er");
    EXPECT_EQ(a.name, "soft");
    EXPECT_EQ(readGroupImpulse(a), 0.5);
    DynamicsBand c = std::move(b);
    EXPECT_EQ(c.name, "softer");
}

}  // namespace
}  // namespace tw6::fmt
