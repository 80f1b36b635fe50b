/*
 * Checks decodePcm, which turns little-endian sample bytes of 16, 24 or 32 bits into the requested
 * number of floats. Results are compared exactly, because the divisor of each width is part of the
 * contract. Samples the data cannot fill and unsupported widths must come out as 0.
 */
#include "format/Pcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tw6::zov {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The output starts at 123, a value no test expects, so a sample left unwritten cannot pass for
// silence.
std::vector<float> convert(const Bytes& data, int bits, std::size_t count) {
    std::vector<float> out(count, 123.0f);
    decodePcm(data.data(), data.size(), bits, count, out.data());
    return out;
}

// With this divisor 7FFF becomes exactly 1, and 8000 (-32768) falls slightly below -1 without
// being clamped.
TEST(DecodePcm, Signed16IsDividedBy32767) {
    const Bytes data = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x40};
    const auto out = convert(data, 16, 5);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], -32768.0f / 32767.0f);
    EXPECT_LT(out[2], -1.0f);
    EXPECT_EQ(out[3], -1.0f / 32767.0f);
    EXPECT_EQ(out[4], 16384.0f / 32767.0f);
}

// Here the lowest value is exactly -1 and the highest stays just under 1. Bytes 00 00 40 are
// 0x400000, half of 2^23, hence 0.5.
TEST(DecodePcm, Signed24IsDividedBy2Pow23) {
    const Bytes data = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40};
    const auto out = convert(data, 24, 5);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(out[2], 1.0f / 8388608.0f);
    EXPECT_EQ(out[3], -1.0f / 8388608.0f);
    EXPECT_EQ(out[4], 0.5f);
}

TEST(DecodePcm, Float32IsCopiedBitForBit) {
    const float values[] = {0.25f, -3.5f, 1e-30f};
    Bytes data(sizeof values);
    std::memcpy(data.data(), values, sizeof values);
    const auto out = convert(data, 32, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], values[i]);
}

// At 24 bits, five bytes hold one whole sample; the two left over are not used, and the other
// three outputs are 0.
TEST(DecodePcm, SamplesTheDataDoNotHoldWhollyAreSilence) {
    // 5 bytes of 16-bit data: two whole samples, then half of one.
    const auto out16 = convert({0xFF, 0x7F, 0xFF, 0x7F, 0xFF}, 16, 3);
    EXPECT_EQ(out16, (std::vector<float>{1.0f, 1.0f, 0.0f}));
    const auto out24 = convert({0x00, 0x00, 0x80, 0x00, 0x00}, 24, 4);
    EXPECT_EQ(out24, (std::vector<float>{-1.0f, 0.0f, 0.0f, 0.0f}));
    const auto none = convert({}, 32, 2);
    EXPECT_EQ(none, (std::vector<float>{0.0f, 0.0f}));
}

// The 64 bytes would fill four samples even at 64 bits each, so the silence comes from the width
// and not from a lack of data.
TEST(DecodePcm, UnsupportedWidthsAreSilence) {
    const Bytes data(64, 0x7F);
    for (int bits : {0, 8, 20, 64}) EXPECT_EQ(convert(data, bits, 4), std::vector<float>(4, 0.0f)) << bits;
}

}  // namespace
}  // namespace tw6::zov
