// CRC-32C catches damage (every chunk trailer, the superblock, directory
// entries); BLAKE2b-128 identifies content (directory entries, the directory
// hash, the plain hash of decoded audio).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tw6::fmt {

using Hash128 = std::array<std::uint8_t, 16>;
using Hash256 = std::array<std::uint8_t, 32>;

// A running CRC-32C (Castagnoli, reflected polynomial 0x82F63B78). Feeding
// pieces in order gives the same value as feeding their concatenation.
struct Crc32cAccum {
    std::uint32_t reg = 0xFFFFFFFFu;

    void feed(const void* data, std::size_t length);
    std::uint32_t value() const { return ~reg; }
};

// One-shot CRC-32C of a byte range.
std::uint32_t crc32c(const void* data, std::size_t length);
inline std::uint32_t crc32c(std::span<const std::uint8_t> bytes) {
    return crc32c(bytes.data(), bytes.size());
}

// Unkeyed BLAKE2b with a 16-byte digest (RFC 7693, digest length 16).
Hash128 blake2b128(std::span<const std::uint8_t> bytes);

// The same digest over pieces fed in order, for chunks too large to hold.
class Blake2b128Accum {
public:
    Blake2b128Accum();
    void feed(std::span<const std::uint8_t> bytes);
    Hash128 finish();

private:
    // libsodium's state, kept opaque here; aligned as the library requires.
    alignas(64) std::array<std::uint8_t, 384> state_;
};
// Unkeyed BLAKE2b with a 32-byte digest, used inside signed messages.
Hash256 blake2b256(std::span<const std::uint8_t> bytes);

namespace crcdetail {
// The two update paths, exposed so that tests can check both on any machine.
// They take and return the raw register: no initial value, no final complement.
std::uint32_t hwUpdate(std::uint32_t reg, const void* data, std::size_t length);
std::uint32_t portableUpdate(std::uint32_t reg, const void* data, std::size_t length);
// Whether the processor offers the CRC32 instruction (SSE4.2); decided once.
bool processorHasCrc32c();
}  // namespace crcdetail

}  // namespace tw6::fmt
