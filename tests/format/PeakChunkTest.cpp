/*
 * Tests the PEAK payload: an 8-byte header with the magic 'PKV1', a 16-bit little-endian point
 * count and a reserved 16-bit zero, followed by the rows as raw bytes. A row takes two bytes per
 * point, and the rows must fill whole strides. Encoder and decoder both refuse a broken table with
 * ModelInvalid, so the message is what tells the causes apart.
 */
#include "format/PeakChunk.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::toHex;

// Neighbouring bytes differ by 7 modulo 256, so rows copied with an offset would not compare
// equal.
std::vector<std::uint8_t> patternBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

TEST(PeakChunk, DefaultTableHas512PointsAndNoRows) {
    PeakTable t;
    EXPECT_EQ(t.points_per_sample, 512);
    EXPECT_TRUE(t.rows.empty());
}

// 512 points give a stride of 1024, so 2048 bytes are two rows and the payload is 8 + 2048 = 2056
// bytes long. The count 512 is stored low byte first, as 00 02.
TEST(PeakChunk, TableRoundTripsThroughItsPayload) {
    PeakTable t;
    t.points_per_sample = 512;
    t.rows = patternBytes(2048);  // two rows
    auto enc = encodePeak(t);
    ASSERT_TRUE(enc.ok()) << enc.error().message;
    ASSERT_EQ(enc.value().size(), 2056u);
    EXPECT_EQ(toHex(std::span(enc.value()).first(8)), "50 4B 56 31 00 02 00 00");
    EXPECT_TRUE(std::equal(t.rows.begin(), t.rows.end(), enc.value().begin() + 8));

    auto dec = decodePeak(enc.value());
    ASSERT_TRUE(dec.ok()) << dec.error().message;
    EXPECT_EQ(dec.value(), t);
}

// No rows is a whole number of rows, so it is valid in both directions. 03 01 reads as 3 + 1 * 256
// = 259; the two bytes differ so that a swapped order would show.
TEST(PeakChunk, HeaderOnlyPayloadIsATableWithoutRows) {
    PeakTable t;
    auto enc = encodePeak(t);
    ASSERT_TRUE(enc.ok());
    EXPECT_EQ(toHex(enc.value()), "50 4B 56 31 00 02 00 00");

    auto dec = decodePeak(hexBytes("50 4B 56 31 03 01 00 00"));
    ASSERT_TRUE(dec.ok()) << dec.error().message;
    EXPECT_EQ(dec.value().points_per_sample, 259);  // little-endian
    EXPECT_TRUE(dec.value().rows.empty());
}

// The stride is 2 * 65535 = 131070, which no longer fits in 16 bits, so it has to be computed in a
// wider type than the point count.
TEST(PeakChunk, LargestPointCountRoundTrips) {
    PeakTable t;
    t.points_per_sample = 65535;
    t.rows = patternBytes(2 * 65535);
    auto enc = encodePeak(t);
    ASSERT_TRUE(enc.ok()) << enc.error().message;
    EXPECT_EQ(toHex(std::span(enc.value()).first(8)), "50 4B 56 31 FF FF 00 00");
    auto dec = decodePeak(enc.value());
    ASSERT_TRUE(dec.ok()) << dec.error().message;
    EXPECT_EQ(dec.value(), t);
}

struct PeakEncodeFailure {
    const char* what;
    std::uint16_t points;
    std::size_t rowBytes;
    std::string message;
};

// A zero point count is refused whatever the rows hold, which also keeps a stride of 0 out of the
// remainder. The other sizes just miss a whole row: 17 is 2 * 8 + 1, and 131071 is one byte over a
// single row of 131070.
TEST(PeakChunk, EncodeRefusesTablesThatAreNotWholeRows) {
    const std::vector<PeakEncodeFailure> cases = {
        {"no points, no rows", 0, 0, "PEAK points_per_sample must be nonzero"},
        {"no points, some rows", 0, 10, "PEAK points_per_sample must be nonzero"},
        {"partial row", 512, 1000,
         "PEAK data size 1000 is not a multiple of the per-sample stride 1024"},
        {"one byte over", 4, 17, "PEAK data size 17 is not a multiple of the per-sample stride 8"},
        {"widest stride", 65535, 131071,
         "PEAK data size 131071 is not a multiple of the per-sample stride 131070"},
    };
    for (const auto& c : cases) {
        // Adds the row's label to every failure reported in this pass, including those from the
        // plain EXPECT lines.
        SCOPED_TRACE(c.what);
        PeakTable t;
        t.points_per_sample = c.points;
        t.rows = patternBytes(c.rowBytes);
        auto r = encodePeak(t);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, c.message);
    }
}

struct PeakDecodeFailure {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::string message;
};

// Only the length of the filler matters: the rows that use it are refused before or at the stride
// check.
std::vector<std::uint8_t> withBody(const char* header, std::size_t bodyBytes) {
    auto p = hexBytes(header);
    p.resize(p.size() + bodyBytes, 0x5A);
    return p;
}

// The order is length, magic, point count, reserved field, body. Rows that break two rules expect
// the earlier message: 50 4B 56 31 00 00 01 00 has no points and a nonzero reserved field, and
// reports the points. Both reserved bytes are tried, so testing just one of them would be noticed.
// The body is measured without the header, hence 1023 and not 1031.
TEST(PeakChunk, DecodeChecksHeaderFieldsInOrder) {
    const std::vector<PeakDecodeFailure> cases = {
        {"empty", {}, "PEAK payload shorter than 8 bytes"},
        {"seven bytes of a valid header", hexBytes("50 4B 56 31 00 02 00"),
         "PEAK payload shorter than 8 bytes"},
        {"seven bytes of rubbish", hexBytes("FF FF FF FF FF FF FF"),
         "PEAK payload shorter than 8 bytes"},
        {"wrong magic", hexBytes("50 4B 56 32 00 02 00 00"), "PEAK magic mismatch (want 'PKV1')"},
        {"magic before points", hexBytes("00 00 00 00 00 00 01 00"),
         "PEAK magic mismatch (want 'PKV1')"},
        {"zero points before reserved", hexBytes("50 4B 56 31 00 00 01 00"),
         "PEAK points_per_sample is 0"},
        {"reserved low byte", hexBytes("50 4B 56 31 00 02 01 00"), "PEAK reserved field must be 0"},
        {"reserved high byte", hexBytes("50 4B 56 31 00 02 00 80"), "PEAK reserved field must be 0"},
        {"reserved before body", withBody("50 4B 56 31 00 02 00 01", 3),
         "PEAK reserved field must be 0"},
        {"partial row", withBody("50 4B 56 31 00 02 00 00", 1023),
         "PEAK body 1023 bytes is not a multiple of the per-sample stride 1024"},
        {"row and a byte", withBody("50 4B 56 31 01 00 00 00", 3),
         "PEAK body 3 bytes is not a multiple of the per-sample stride 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decodePeak(c.payload);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, c.message);
    }
}

}  // namespace
}  // namespace tw6::fmt
