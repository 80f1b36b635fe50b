/*
 * Tests the byte coding of cards: integers, tables of floats, the checksum and the frame around a
 * finished body. A table is a four-byte row mask followed by the codes of the rows whose bit is
 * set, each code being the value divided by the scale. Both directions are checked against literal
 * bytes and by round trip, and each refusal by the exact code it throws.
 */
#include "analysis/CardCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/PhysicalCard.h"
#include "support/HexBytes.h"
#include "support/PhysicalCards.h"

namespace tw6::physical::cardcoding {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tw6::test::hexBytes;
using tw6::test::thrownMessage;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Bytes writeTable(std::vector<float> values, int rows, int cols, int mode, float scale) {
    Writer w;
    w.table(values, rows, cols, mode, scale);
    return w.take();
}

// The output starts as zeros, so a NaN found in a missing row was put there by the reader. The end
// check catches bytes left unread.
std::vector<float> readTable(const Bytes& bytes, int rows, int cols, int mode, float scale) {
    std::vector<float> out(static_cast<std::size_t>(rows * cols));
    Reader r(bytes);
    r.table(out, rows, cols, mode, scale);
    EXPECT_TRUE(r.atEnd());
    return out;
}

// Comparing bits tells apart what == cannot: NaN never equals itself, and -0 equals +0.
std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// A value wider than its field is cut without complaint: 0x1FF in one byte is stored as FF.
// Reading past the end throws.
TEST(CardCoding, IntegersAreLittleEndianAndReadBack) {
    Writer w;
    w.integer(0x0102030405060708ull, 8);
    w.integer(0xABCD, 2);
    w.integer(0x1FF, 1);  // only the low byte
    const Bytes b = w.take();
    EXPECT_EQ(b, hexBytes("08 07 06 05 04 03 02 01 CD AB FF"));
    Reader r(b);
    EXPECT_EQ(r.integer(8), 0x0102030405060708ull);
    EXPECT_EQ(r.integer(2), 0xABCDu);
    EXPECT_EQ(r.integer(1), 0xFFu);
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(thrownMessage([&] { r.integer(1); }), "E8200");
}

// In 16 bits, -1 / 0.25 is -4, stored as FC FF, and NaN takes 0x8000. The mask 01 says that row 0
// alone follows.
TEST(CardCoding, TableCodesEachModeWithItsNaNCode) {
    // Row 0 holds a finite value and NaN; row 1 is all NaN and is not stored.
    EXPECT_EQ(writeTable({-1.0f, kNaN, kNaN, kNaN}, 2, 2, kModeInt16, 0.25f), hexBytes("01000000 FCFF 0080"));
    // -1 is code -127 (81), which leaves -128 (80) free for NaN.
    EXPECT_EQ(writeTable({-1.0f, kNaN}, 1, 2, kModeInt8, kScaleCorrelation), hexBytes("01000000 81 80"));
    // The scale is negative, so -70 becomes the positive code 254 (FE), and 255 (FF) is left for
    // NaN.
    EXPECT_EQ(writeTable({0.0f, -70.0f, kNaN}, 1, 3, kModeUint8, kScaleTimbreLevel), hexBytes("01000000 00 FE FF"));
    EXPECT_EQ(writeTable({-60.0f}, 1, 1, kModeUint8, kScaleResonance), hexBytes("01000000 FE"));
    // A row of only infinities and NaN carries nothing finite: dropped unchecked.
    EXPECT_EQ(writeTable({kInf, kNaN, 0.5f, 0.25f}, 2, 2, kModeInt16, 0.25f), hexBytes("02000000 0200 0100"));
}

TEST(CardCoding, TableRoundTripKeepsValuesAndTurnsMissingRowsToNaN) {
    // 8191.75 / 0.25 is 32767, so row 0 holds the largest code of either sign. Row 1 is dropped
    // whole, while the NaN in row 2 is stored as a code; both must read back alike.
    const std::vector<float> in = {-0.0f, 8191.75f, -8191.75f, kNaN, kNaN, kNaN, 1.5f, kNaN, 3.0f};
    const std::vector<float> out = readTable(writeTable(in, 3, 3, kModeInt16, 0.25f), 3, 3, kModeInt16, 0.25f);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::isnan(in[i])) {
            EXPECT_EQ(bitsOf(out[i]), 0x7FC00000u) << i;  // the one quiet NaN
        } else {
            // Adding +0 turns -0 into +0 and leaves other finite values as they are.
            EXPECT_EQ(bitsOf(out[i]), bitsOf(in[i] + 0.0f)) << i;  // -0 comes back +0
        }
    }
}

// The codes follow the kind of fault: shape, range, grid, then infinity. -70.5 lies outside the
// range and off the grid, and the range is reported. 0.3 / 0.25 is 1.2, not a whole code.
TEST(CardCoding, WriterRefusals) {
    struct Case {
        const char* what;
        std::vector<float> values;
        int rows, cols, mode;
        float scale;
        const char* code;
    };
    const Case cases[] = {
        {"values not rows x cols", {0.0f, 0.0f, 0.0f}, 2, 2, kModeInt16, 0.25f, "E8211"},
        {"more rows than a mask holds", std::vector<float>(33, 0.0f), 33, 1, kModeInt16, 0.25f, "E8211"},
        {"8192 is code 32768", {8192.0f}, 1, 1, kModeInt16, 0.25f, "E8212"},
        {"-8192 is code -32768, the NaN code", {-8192.0f}, 1, 1, kModeInt16, 0.25f, "E8212"},
        {"+1 dB on a negative scale", {1.0f}, 1, 1, kModeUint8, kScaleTimbreLevel, "E8212"},
        {"past -70 dB", {-70.5f}, 1, 1, kModeUint8, kScaleTimbreLevel, "E8212"},
        {"correlation above 1", {1.0f + 2 * kScaleCorrelation}, 1, 1, kModeInt8, kScaleCorrelation, "E8212"},
        {"quotient overflows to infinity", {3.0e38f}, 1, 1, kModeInt16, 0.25f, "E8212"},
        {"0.3 off the quarter grid", {0.3f}, 1, 1, kModeInt16, 0.25f, "E8213"},
        {"half a timbre step", {-0.1f}, 1, 1, kModeUint8, kScaleTimbreLevel, "E8213"},
        {"infinity beside a finite value", {0.25f, kInf}, 1, 2, kModeInt16, 0.25f, "E8214"},
        {"minus infinity beside a finite value", {-kInf, 0.25f}, 1, 2, kModeInt8, kScaleCorrelation, "E8214"},
    };
    for (const Case& c : cases) {
        Writer w;
        EXPECT_EQ(thrownMessage([&] { w.table(c.values, c.rows, c.cols, c.mode, c.scale); }), c.code) << c.what;
    }
}

TEST(CardCoding, WriterStopsPastTheCardLimit) {
    Writer w;
    // Fills the card to exactly its limit, which is allowed; the next single byte is refused.
    for (std::size_t i = 0; i < kMaxCardBytes / 8; ++i) w.integer(0, 8);
    EXPECT_EQ(w.size(), kMaxCardBytes);
    EXPECT_EQ(thrownMessage([&] { w.integer(0, 1); }), "E8210");
}

TEST(CardCoding, ReaderRefusals) {
    struct Case {
        const char* what;
        Bytes bytes;
        int rows, cols;
        std::size_t outSize;
        const char* code;
    };
    // Mask 03 on a two-row table promises two 16-bit codes, but one is present. Mask 04 names row
    // 2, which does not exist, and is refused although a code follows.
    const Case cases[] = {
        {"mask cut short", hexBytes("010000"), 2, 1, 2, "E8200"},
        {"codes cut short", hexBytes("03000000 0100"), 2, 1, 2, "E8200"},
        {"mask bit at the row count", hexBytes("04000000 0000"), 2, 1, 2, "E8201"},
        {"mask high bit on a 2-row table", hexBytes("00000080"), 2, 1, 2, "E8201"},
        {"destination of the wrong size", hexBytes("01000000 0000"), 2, 1, 3, "E8202"},
        {"more rows than a mask holds", hexBytes("00000000"), 33, 1, 33, "E8202"},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.outSize);
        Reader r(c.bytes);
        EXPECT_EQ(thrownMessage([&] { r.table(out, c.rows, c.cols, kModeInt16, 0.25f); }), c.code) << c.what;
    }
}

TEST(CardCoding, AnyMaskFitsTheThirtyTwoRowTable) {
    // Little-endian, this mask is bit 31, the last row; the code 4 * 0.25 then gives 1.0.
    Bytes b = hexBytes("00000080");
    b.push_back(0x04);
    b.push_back(0x00);
    const std::vector<float> out = readTable(b, 32, 1, kModeInt16, 0.25f);
    EXPECT_EQ(out[31], 1.0f);
    EXPECT_TRUE(std::isnan(out[0]));
}

TEST(CardCoding, CrcIsTheZlibCrc32) {
    const char* text = "123456789";
    EXPECT_EQ(cardCrc({reinterpret_cast<const std::uint8_t*>(text), 9}), 0xCBF43926u);
    EXPECT_EQ(cardCrc({}), 0u);
}

TEST(CardCoding, FrameCardWritesTheHeaderAndRefusesAnOversizeCard) {
    const Bytes body = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The length 0x19 is 25: 16 header bytes and 9 of body. The four bytes before the body are its
    // CRC alone, the 0xCBF43926 of the previous test in little-endian order.
    EXPECT_EQ(frameCard(3, 2, body), hexBytes("54575046 0100 03 02 19000000 2639F4CB 313233343536373839"));

    const Bytes largest(kMaxCardBytes - kCardHeaderBytes, 0);
    EXPECT_EQ(frameCard(0, 1, largest).size(), kMaxCardBytes);
    // One byte over the limit, refused with a code other than the one Writer throws.
    const Bytes tooLarge(kMaxCardBytes - kCardHeaderBytes + 1, 0);
    EXPECT_EQ(thrownMessage([&] { frameCard(0, 1, tooLarge); }), "E8218");
}

}  // namespace
}  // namespace tw6::physical::cardcoding
