/*
 * Compares a CRC-32 routine with the standard check value for the digits 1 to 9, with 0 for empty
 * input, and with zlib's crc32 over generated bytes, so a mistake tied to one length or alignment
 * shows up.
 */
#include "legacy/LegacyCrc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

std::uint32_t zlibCrc(const std::uint8_t* data, std::size_t length) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

TEST(LegacyCrc32Ieee, MatchesTheCheckValueAndZlib) {
    const std::string check = "123456789";
    EXPECT_EQ(legacyCrc32Ieee(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(legacyCrc32Ieee(nullptr, 0), 0u);
    std::vector<std::uint8_t> bytes(5000);
    // The fixed seed gives the same bytes on every run. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat quickly.
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Every length around the eight-byte steps, and at every alignment.
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t length = 0; length < 40; ++length)
            EXPECT_EQ(legacyCrc32Ieee(bytes.data() + start, length), zlibCrc(bytes.data() + start, length)) << start << "+" << length;
    EXPECT_EQ(legacyCrc32Ieee(bytes.data(), bytes.size()), zlibCrc(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace tw6::fmt
