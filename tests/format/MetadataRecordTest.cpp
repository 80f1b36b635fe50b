/*
 * Pins the CBOR building blocks that records are made from: writers that return encoded bytes,
 * readers that take one item from a CborReader, the check that a payload holds exactly one item,
 * and the assembler that puts keys in order. Writers are compared with literal hex; readers run
 * over a fixture that owns its bytes, and failures are matched by code and message. The reader's
 * position carries over from call to call, so a map is walked by its header first, then key and
 * value in turn, before the end check.
 */
#include "format/MetadataRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "format/CborReader.h"
#include "format/CborWriter.h"
#include "support/HexBytes.h"

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::toHex;

// The encoders run while the table is being built, so every produced value exists before the first
// comparison.
struct WriterCase {
    const char* what;
    std::vector<std::uint8_t> produced;
    const char* expected;
};

TEST(ValueWriters, ProduceTheProfileEncoding) {
    std::vector<std::uint8_t> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[i] = std::uint8_t(i);
    // FF never occurs in UTF-8, and C3 is a lead byte without its continuation. The writer has to
    // copy both unchanged, neither refusing nor replacing them.
    const std::string notUtf8("\xFF\xC3", 2);
    // The shortest form is required throughout. 23 still fits the head byte (17) but 24 needs one
    // more (18 18), and 300 is 0x012C, hence 19 01 2C. 1.0 is exact in half precision and shrinks
    // to F9 3C 00, whereas 0.1 keeps all eight bytes. A NaN loses its sign and becomes F9 7E 00.
    const WriterCase cases[] = {
        {"uint 0", encUint(0), "00"},
        {"uint 23", encUint(23), "17"},
        {"uint 24", encUint(24), "18 18"},
        {"uint 2^64-1", encUint(~0ull), "1B FF FF FF FF FF FF FF FF"},
        {"text", encText("ab"), "62 61 62"},
        {"empty text", encText(""), "60"},
        {"text not UTF-8", encText(notUtf8), "62 FF C3"},
        {"empty text array", encTextArray({}), "80"},
        {"one text", encTextArray({"a"}), "81 61 61"},
        {"two texts", encTextArray({"a", ""}), "82 61 61 60"},
        {"f64 1.0", encF64(1.0), "F9 3C 00"},
        {"f64 0.1", encF64(0.1), "FB 3F B9 99 99 99 99 99 9A"},
        {"f64 NaN", encF64(-std::numeric_limits<double>::quiet_NaN()), "F9 7E 00"},
        {"true", encBool(true), "F5"},
        {"false", encBool(false), "F4"},
        {"empty bytes", encBytes({}), "40"},
        {"16 bytes", encBytes(sixteen), "50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
        {"one step", cborEncodeValue([](CborWriter& w) { w.arrayHeader(1); w.uint(300); }), "81 19 01 2C"},
    };
    // Both sides pass through toHex, so the spacing used in the table does not matter.
    for (const auto& c : cases) EXPECT_EQ(toHex(c.produced), toHex(hexBytes(c.expected))) << c.what;
}

// A reader over the given bytes, kept alive together with them.
struct ReaderFixture {
    // Must stay declared before the reader: members are initialised in declaration order, and the
    // reader is built from this vector.
    std::vector<std::uint8_t> bytes;
    CborReader reader;
    explicit ReaderFixture(const char* hex) : bytes(hexBytes(hex)), reader(bytes) {}
};

TEST(ValueReaders, TextIsTakenAsStoredBytes) {
    ReaderFixture f("63 FF 00 61");
    auto t = decText(f.reader);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(t.value(), std::string("\xFF\x00\x61", 3));
    // Shows that decText consumed the whole item, because leftover bytes would fail this check.
    EXPECT_TRUE(checkPayloadEnd(f.reader).ok());
}

TEST(ValueReaders, TextArrays) {
    {
        ReaderFixture f("80");
        auto v = decTextArray(f.reader);
        ASSERT_TRUE(v.ok());
        EXPECT_TRUE(v.value().empty());
    }
    {
        // 82 announces two elements: 61 61 is "a" and 62 62 63 is "bc".
        ReaderFixture f("82 61 61 62 62 63");
        auto v = decTextArray(f.reader);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(v.value(), (std::vector<std::string>{"a", "bc"}));
    }
}

struct ReaderFailure {
    const char* what;
    const char* hex;
    // Any value other than 0, 1 or 2 lands in the default branch of the switch below.
    int reader;  // 0 decText, 1 decTextArray, 2 decHash16, 3 preserveValue
    ErrorCode code;
    const char* message;
};

TEST(ValueReaders, FailuresCarryCodeAndMessage) {
    // Byte string lengths sit in the head byte: 4F is 0x40 + 15 and 51 is 0x40 + 17. FA 3F 80 00
    // 00 is 1.0 in single precision, which fits a half, so the longer form is refused. The rows
    // with reader 3 show that a value kept raw is still held to the profile.
    const ReaderFailure cases[] = {
        {"text as integer", "01", 0, ErrorCode::CborType, "expected text string"},
        {"text cut short", "63 61 62", 0, ErrorCode::CborNonCanonical, "truncated CBOR item"},
        {"array element not text", "82 61 61 01", 1, ErrorCode::CborType, "expected text string"},
        {"text array as map", "A0", 1, ErrorCode::CborType, "expected array"},
        // A count of 2^32 over two bytes of input must fail on the missing
        // bytes, not try to allocate room for the declared elements.
        {"huge declared count", "9B 00 00 00 01 00 00 00 00 61 61", 1, ErrorCode::CborNonCanonical,
         "truncated CBOR item"},
        {"hash of 15", "4F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 2, ErrorCode::ModelInvalid,
         "test hash must be 16 bytes (got 15)"},
        {"hash of 17", "51 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 2, ErrorCode::ModelInvalid,
         "test hash must be 16 bytes (got 17)"},
        {"hash of 0", "40", 2, ErrorCode::ModelInvalid, "test hash must be 16 bytes (got 0)"},
        {"hash as text", "61 61", 2, ErrorCode::CborType, "expected byte string"},
        {"kept map unsorted", "A2 02 00 01 00", 3, ErrorCode::CborNonCanonical, "map keys not in ascending order"},
        {"kept tag", "C1 00", 3, ErrorCode::CborTag,
         "CBOR tag encountered \xE2\x80\x94 the restricted profile's tag allowlist is empty"},
        {"kept float not shortest", "FA 3F 80 00 00", 3, ErrorCode::CborNonCanonical,
         "float not in shortest form (fits half)"},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that no position carries over from the one before.
        ReaderFixture f(c.hex);
        Error e;
        switch (c.reader) {
            case 0: e = decText(f.reader).error(); break;
            case 1: e = decTextArray(f.reader).error(); break;
            case 2: {
                auto r = decHash16(f.reader, "test hash");
                ASSERT_FALSE(r.ok()) << c.what;
                e = r.error();
                break;
            }
            // The key 9 is arbitrary; none of the expected messages mentions it.
            default: e = preserveValue(f.reader, 9).error(); break;
        }
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
    }
}

TEST(ValueReaders, HashOfSixteenBytes) {
    // The last byte is FF instead of 0F, so it can be told from a plain count upward.
    ReaderFixture f("50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF");
    auto h = decHash16(f.reader, "x");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value()[0], 0x00);
    EXPECT_EQ(h.value()[14], 0x0E);
    EXPECT_EQ(h.value()[15], 0xFF);
}

TEST(ValueReaders, PreserveValueKeepsTheWholeItemExactly) {
    // {1: {2: [-1, 1.5]}, 3: 0}: the value of key 1 is kept with its nested
    // map, the negative integer and the float, and the reader moves past it.
    ReaderFixture f("A2 01 A1 02 82 20 F9 3E 00 03 00");
    ASSERT_TRUE(f.reader.readMapHeader().ok());
    auto k = f.reader.nextMapKey();
    // The value is looked at only if ok() holds, thanks to the short circuit.
    ASSERT_TRUE(k.ok() && k.value() == 1u);
    auto kv = preserveValue(f.reader, 1);
    ASSERT_TRUE(kv.ok()) << kv.error().message;
    EXPECT_EQ(kv.value().key, 1u);
    // The kept bytes begin at the value's own head A1; the key 01 before it is held separately in
    // the key member.
    EXPECT_EQ(toHex(kv.value().value), "A1 02 82 20 F9 3E 00");
    // Getting 3 here, not the nested key 2, proves that the reader skipped the inner map as one
    // item.
    k = f.reader.nextMapKey();
    ASSERT_TRUE(k.ok() && k.value() == 3u);
}

TEST(PayloadFraming, OneItemExactly) {
    {
        ReaderFixture f("A1 01 00 00");
        ASSERT_TRUE(f.reader.readMapHeader().ok());
        ASSERT_TRUE(f.reader.nextMapKey().ok());
        ASSERT_TRUE(f.reader.readUint().ok());
        // The single pair is used up, so this call succeeds by closing the map. Only after that
        // does the extra 00 count as trailing.
        ASSERT_TRUE(f.reader.nextMapKey().ok());
        auto end = checkPayloadEnd(f.reader);
        EXPECT_EQ(end.error().code, ErrorCode::CborNonCanonical);
        EXPECT_EQ(end.error().message, "trailing bytes after CBOR value");
    }
    {
        ReaderFixture f("A1 01 00");
        // The header is read but the map is never walked to its end. The open container is
        // reported, although the bytes 01 00 are also still unread.
        ASSERT_TRUE(f.reader.readMapHeader().ok());
        auto end = checkPayloadEnd(f.reader);
        EXPECT_EQ(end.error().code, ErrorCode::CborNonCanonical);
        EXPECT_EQ(end.error().message, "unterminated container");
    }
}

TEST(RecordEncoding, ExtrasMergeWithMembersInKeyOrder) {
    CborMapAssembler a;
    // Keys arrive as 3, 40, 0, 1 and must leave as 0, 1, 3, 40. A4 counts the four pairs, 18 28 is
    // key 40, and the raw values F5 and 81 01 go in as they are.
    a.add(3, encUint(7));
    addExtras(a, {RawKv{40, hexBytes("81 01")}, RawKv{0, hexBytes("F5")}});
    a.add(1, encText("x"));
    EXPECT_EQ(toHex(a.finish()), "A4 00 F5 01 61 78 03 07 18 28 81 01");
}

}  // namespace
}  // namespace tw6::fmt
