/*
 * Checks CRC-32C and BLAKE2b against fixed digests, and the portable CRC routine against the
 * hardware one. Those two routines take and return the raw register, so the caller starts it at
 * all ones and inverts it at the end, while crc32c and Crc32cAccum deliver the finished value.
 * Test buffers come from seeded generators, so failures repeat.
 */
#include "format/Checksums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

// The closing inversion of CRC-32C. With no input the register is still 0xFFFFFFFF, which becomes
// 0.
std::uint32_t finish(std::uint32_t reg) { return ~reg; }

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Crc32c, CheckValueOnBothPaths) {
    const char* text = "123456789";
    EXPECT_EQ(finish(crcdetail::portableUpdate(0xFFFFFFFFu, text, 9)), 0xE3069283u);
    EXPECT_EQ(finish(crcdetail::hwUpdate(0xFFFFFFFFu, text, 9)), 0xE3069283u);
    EXPECT_EQ(crc32c(text, 9), 0xE3069283u);
}

TEST(Crc32c, EmptyInputIsZero) {
    // A null pointer is accepted as long as the length is zero.
    EXPECT_EQ(crc32c(nullptr, 0), 0u);
    Crc32cAccum acc;
    acc.feed("x", 0);
    EXPECT_EQ(acc.value(), 0u);
}

TEST(Crc32c, PathsAgreeForEveryShortLengthAndAlignment) {
    // The furthest read ends at 7 + 33 = 40, inside the buffer. Lengths up to 33 combine whole
    // eight-byte words with each possible remainder.
    auto buf = randomBytes(64, 1);
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t len = 0; len <= 17 + 16; ++len) {
            const auto* p = buf.data() + offset;
            EXPECT_EQ(crcdetail::portableUpdate(0xFFFFFFFFu, p, len),
                      crcdetail::hwUpdate(0xFFFFFFFFu, p, len))
                << "offset " << offset << " length " << len;
        }
}

TEST(Crc32c, PathsAgreeOnLargeBuffer) {
    // 100003 is 8 * 12500 + 3, so a tail of three bytes is left after the last whole word.
    auto buf = randomBytes(100003, 2);
    EXPECT_EQ(crcdetail::portableUpdate(0xFFFFFFFFu, buf.data(), buf.size()),
              crcdetail::hwUpdate(0xFFFFFFFFu, buf.data(), buf.size()));
}

TEST(Crc32c, FeedingInPiecesEqualsFeedingAtOnce) {
    auto buf = randomBytes(300, 3);
    const auto whole = crc32c(buf.data(), buf.size());
    // The first round feeds an empty first piece. The odd step then moves the start of the second
    // piece through different alignments.
    for (std::size_t split = 0; split <= buf.size(); split += 7) {
        Crc32cAccum acc;
        acc.feed(buf.data(), split);
        acc.feed(buf.data() + split, buf.size() - split);
        EXPECT_EQ(acc.value(), whole) << "split at " << split;
    }
}

TEST(Blake2b, KnownDigests) {
    EXPECT_EQ(hex(blake2b128({})), "cae66941d9efbd404e4d88758ea67670");
    // RFC 7693 / reference vector for "abc" with a 64-byte digest starts ba80a53f.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(hex(blake2b256(abc)),
              "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

TEST(Blake2b, ShortDigestIsNotATruncatedLongDigest) {
    // The digest length is a parameter of BLAKE2b, so the 16-byte digest must
    // differ from the start of the 32-byte one.
    auto d16 = blake2b128({});
    auto d32 = blake2b256({});
    // Only 16 bytes are compared, the full length of the shorter digest.
    EXPECT_NE(std::memcmp(d16.data(), d32.data(), 16), 0);
}

}  // namespace
}  // namespace tw6::fmt
