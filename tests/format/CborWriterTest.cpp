/*
 * Pins down the bytes CborWriter appends to its public out vector and the number of containers it
 * still counts as open. Tests write through the typed calls and compare out with expected bytes,
 * and some also pass it to CborReader, so both sides are held to the same encoding rules. The
 * writer keeps state between calls: a container header opens a level and later items count against
 * it, so the order of calls is the structure being encoded. CborMapAssembler, tested last, gathers
 * already encoded values by key, and its result can be fed to a writer as one raw item.
 */
#include "format/CborWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/CborReader.h"

namespace tw6::fmt {
namespace {

std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string s;
    // Room for a space, two hex digits and the terminator.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

// In CBOR the major type fills the top three bits of the first byte and the low five hold
// arguments up to 23. From 24 on, those bits hold 24 to 27 to announce 1, 2, 4 or 8 big-endian
// bytes, so the cases sit on both sides of each limit. A byte string of length 24 starts with 0x40
// | 24 = 58, followed by 18.
TEST(CborWriterTest, HeadsTakeTheShortestForm) {
    struct HeadCase {
        std::uint8_t major;
        std::uint64_t argument;
        const char* hex;
    };
    const HeadCase cases[] = {
        {kCborMajorUint, 0, "00"},
        {kCborMajorUint, 23, "17"},
        {kCborMajorUint, 24, "18 18"},
        {kCborMajorUint, 255, "18 ff"},
        {kCborMajorUint, 256, "19 01 00"},
        {kCborMajorUint, 65535, "19 ff ff"},
        {kCborMajorUint, 65536, "1a 00 01 00 00"},
        {kCborMajorUint, 0xFFFFFFFFull, "1a ff ff ff ff"},
        {kCborMajorUint, 0x100000000ull, "1b 00 00 00 01 00 00 00 00"},
        {kCborMajorUint, 0xFFFFFFFFFFFFFFFFull, "1b ff ff ff ff ff ff ff ff"},
        {kCborMajorBytes, 24, "58 18"},
        {kCborMajorText, 23, "77"},
        {kCborMajorArray, 256, "99 01 00"},
        {kCborMajorMap, 65536, "ba 00 01 00 00"},
    };
    for (const HeadCase& c : cases) {
        CborWriter viaHead;
        viaHead.head(c.major, c.argument);
        EXPECT_EQ(toHex(viaHead.out), c.hex) << "major " << int(c.major) << " arg " << c.argument;
        EXPECT_EQ(viaHead.openContainers(), 0u);  // head alone opens nothing
        if (c.major == kCborMajorUint) {
            // A fresh writer, so that its output holds this one integer and nothing from the head
            // call.
            CborWriter viaUint;
            viaUint.uint(c.argument);
            EXPECT_EQ(toHex(viaUint.out), c.hex);
        }
    }
}

// f9, fa and fb introduce a half, single and double, and the narrowest one that holds the value
// exactly must win. 1.5 fits a half: 3e 00 is exponent 15 (the bias) with fraction 0x200, or 1 +
// 512/1024.
TEST(CborWriterTest, FloatsTakeTheShortestExactForm) {
    struct FloatCase {
        double value;
        const char* hex;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 65520 lies midway between 65504 and 65536, which is out of a half's range, so a conversion
    // that merely rounds could yield infinity; it has to widen instead. 2^-150 is in the same way
    // half the smallest single and needs a double. The NaN rows differ in sign, quiet bit or
    // payload, and all come out as f9 7e 00.
    const FloatCase cases[] = {
        {0.0, "f9 00 00"},
        {-0.0, "f9 80 00"},
        {1.0, "f9 3c 00"},
        {1.5, "f9 3e 00"},
        {-2.0, "f9 c0 00"},
        {2048.0, "f9 68 00"},
        {2049.0, "fa 45 00 10 00"},                  // needs 11 fraction bits
        {65504.0, "f9 7b ff"},                       // largest half
        {65520.0, "fa 47 7f f0 00"},
        {65536.0, "fa 47 80 00 00"},
        {std::ldexp(1.0, -14), "f9 04 00"},          // smallest normal half
        {std::ldexp(1.0, -15), "f9 02 00"},          // half subnormal
        {std::ldexp(1023.0, -24), "f9 03 ff"},       // largest half subnormal
        {5.960464477539063e-8, "f9 00 01"},          // 2^-24, smallest half
        {-std::ldexp(1.0, -24), "f9 80 01"},
        {std::ldexp(1.0, -25), "fa 33 00 00 00"},    // below half's range
        {std::ldexp(3.0, -25), "fa 33 c0 00 00"},    // half subnormal would lose a bit
        {std::ldexp(1.0, -149), "fa 00 00 00 01"},   // single subnormal
        {std::ldexp(1.0, -150), "fb 36 90 00 00 00 00 00 00"},
        {3.4028234663852886e38, "fa 7f 7f ff ff"},   // largest single
        {1e40, "fb 48 3d 63 29 f1 c3 5c a5"},        // beyond single: not infinity
        {0.1, "fb 3f b9 99 99 99 99 99 9a"},
        {std::numeric_limits<double>::max(), "fb 7f ef ff ff ff ff ff ff"},
        {inf, "f9 7c 00"},
        {-inf, "f9 fc 00"},
        {std::numeric_limits<double>::quiet_NaN(), "f9 7e 00"},
        {-std::numeric_limits<double>::quiet_NaN(), "f9 7e 00"},
        {std::numeric_limits<double>::signaling_NaN(), "f9 7e 00"},
        {std::bit_cast<double>(0x7FF800000000BEEFull), "f9 7e 00"},
    };
    for (const FloatCase& c : cases) {
        CborWriter w;
        w.f64shortest(c.value);
        EXPECT_EQ(toHex(w.out), c.hex) << c.value;
    }
}

// Whatever the writer picks must be what the strict reader demands, and must
// read back bit for bit.
TEST(CborWriterTest, FloatsReadBackExactlyThroughTheStrictReader) {
    // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
    std::mt19937_64 rng(20240611);
    std::vector<double> values;
    // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        const std::uint8_t in[] = {0xF9, static_cast<std::uint8_t>(h >> 8),
                                   static_cast<std::uint8_t>(h)};
        CborReader r(in);
        auto v = r.readF64();
        // Patterns the reader refuses are passed over. So are NaNs, since the writer has a single
        // NaN form and could not give back their original bits.
        if (v.ok() && !std::isnan(*v)) {
            // Every half value must come back out as the same three bytes.
            CborWriter w;
            w.f64shortest(*v);
            ASSERT_EQ(w.out, std::vector<std::uint8_t>(std::begin(in), std::end(in))) << h;
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // Random 64-bit patterns nearly always have low fraction bits that only a double can hold.
        // The next line widens random singles, so the shorter forms are exercised as well.
        values.push_back(std::bit_cast<double>(rng()));
        values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(rng()))));
    }
    for (double value : values) {
        CborWriter w;
        w.f64shortest(value);
        CborReader r(w.out);
        auto back = r.readF64();
        ASSERT_TRUE(back.ok()) << toHex(w.out) << ": " << back.error().message;
        ASSERT_TRUE(r.finish().ok());
        // A NaN never compares equal and its payload is not kept, so it only has to come back as
        // some NaN. Other values are compared as bits, because == would accept 0.0 for -0.0.
        if (std::isnan(value))
            ASSERT_TRUE(std::isnan(*back));
        else
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value));
    }
}

TEST(CborWriterTest, StringsAreWrittenByteForByte) {
    CborWriter w;
    w.arrayHeader(3);
    w.text(std::string_view("a\xff\xc3", 3));  // not UTF-8, written all the same
    const std::uint8_t blob[] = {0x00, 0xFF};
    w.bytes(blob);
    w.text(std::string(24, 'x'));
    // 83 opens the array of three, 63 is a text of three bytes and 42 a byte string of two. The
    // last text is 24 long, one too many for the head byte, so its length follows 78 in a byte of
    // its own.
    std::vector<std::uint8_t> expected = {0x83, 0x63, 'a', 0xFF, 0xC3, 0x42, 0x00, 0xFF, 0x78, 24};
    expected.insert(expected.end(), 24, 'x');
    EXPECT_EQ(w.out, expected);
    EXPECT_EQ(w.openContainers(), 0u);
}

TEST(CborWriterTest, ContainersCloseWhenTheirLastItemIsComplete) {
    // {1: [], 2: [true, 0.5, h'']}: the empty array completes its pair at
    // once; the second pair only completes with the array's third item.
    CborWriter w;
    // The head counts pairs, but keys and values arrive as separate items, so this level waits for
    // four: 1, [], 2 and the outer array's second element, the three-item array.
    w.mapHeader(2);
    EXPECT_EQ(w.openContainers(), 1u);
    w.uint(1);  // key
    w.arrayHeader(0);
    EXPECT_EQ(w.openContainers(), 1u);
    w.uint(2);  // key, because the empty array completed the first pair
    w.arrayHeader(3);
    EXPECT_EQ(w.openContainers(), 2u);
    w.boolean(true);
    w.f64shortest(0.5);
    EXPECT_EQ(w.openContainers(), 2u);
    // Completing the inner array also completes the map's fourth item, so this one call takes the
    // count from 2 to 0.
    w.bytes({});
    EXPECT_EQ(w.openContainers(), 0u);
    EXPECT_EQ(toHex(w.out), "a2 01 80 02 83 f5 f9 38 00 40");
}

TEST(CborWriterTest, IntegersAlternateBetweenKeyAndValueInMaps) {
    // {0: 24, 5: {7: 7}} inside an array, followed by a raw item: integers in
    // value positions must not be taken for keys and vice versa.
    const std::uint8_t rawItem[] = {0x82, 0x01, 0x02};
    CborWriter w;
    w.arrayHeader(2);
    w.mapHeader(2);
    w.uint(0);
    w.uint(24);
    w.uint(5);
    w.mapHeader(1);
    w.uint(7);
    w.uint(7);
    // The second 7 finishes the inner map, which is the outer map's last value, so both are closed
    // and only the array still waits for an item.
    EXPECT_EQ(w.openContainers(), 1u);
    // raw counts as exactly one item whatever it contains: the array head 82 inside it opens no
    // level, and the outer array closes.
    w.raw(rawItem);
    EXPECT_EQ(w.openContainers(), 0u);
    EXPECT_EQ(toHex(w.out), "82 a2 00 18 18 05 a1 07 07 82 01 02");

    // Reading the output back as one value shows that the counts in the heads agree with the items
    // that follow.
    CborReader r(w.out);
    auto all = r.skipValueCollectingBytes();
    ASSERT_TRUE(all.ok()) << all.error().message;
    EXPECT_TRUE(r.finish().ok());
}

TEST(CborWriterTest, AssemblerSortsKeysAndKeepsValuesVerbatim) {
    CborMapAssembler empty;
    EXPECT_EQ(toHex(empty.finish()), "a0");

    CborMapAssembler a;
    a.add(5, {0x65, 'f', 'i', 'v', 'e', 's'});
    a.add(1, {0x81, 0xF5});
    a.add(300, {0xF9, 0x3C, 0x00});
    a.add(3, {0x03});
    // Entries come out by ascending key whatever order they were added in: 1, 3, 5, 300. The last
    // key is 0x012c and therefore takes three bytes, 19 01 2c.
    EXPECT_EQ(toHex(a.finish()),
              "a4 01 81 f5 03 03 05 65 66 69 76 65 73 19 01 2c f9 3c 00");

    // Values written by one writer drop into another as single items.
    CborMapAssembler inner;
    inner.add(2, {0x02});
    CborWriter outer;
    outer.arrayHeader(2);
    outer.raw(inner.finish());
    EXPECT_EQ(outer.openContainers(), 1u);
    outer.uint(9);
    EXPECT_EQ(toHex(outer.out), "82 a1 02 02 09");
}

}  // namespace
}  // namespace tw6::fmt
