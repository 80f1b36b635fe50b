/*
 * Computes CRC-32C and unkeyed BLAKE2b digests, in one call or, for the CRC and the 16-byte
 * digest, over pieces fed in order. The CRC runs on the processor's CRC32 instruction or on lookup
 * tables; both advance the same raw register, so the choice does not alter the result. BLAKE2b is
 * left to libsodium, which is initialised once before its first use here.
 */
#include "format/Checksums.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#include <nmmintrin.h>
#endif

namespace tw6::fmt {

namespace {

constexpr std::uint32_t kCrc32cPolyReflected = 0x82F63B78u;

// Slicing-by-8 tables: table 0 is the byte-wise table, table k advances a
// byte's contribution by k further bytes.
struct CrcTables {
    std::uint32_t t[8][256];
};

// Built on first use and shared afterwards. Eight shift steps turn a byte into its table 0 entry:
// 0x80 shifts down to 1 in seven steps, and the eighth gives the polynomial itself, so t[0][0x80]
// is 0x82F63B78.
const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables tb{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (c >> 1) ^ kCrc32cPolyReflected : c >> 1;
            tb.t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t prev = tb.t[k - 1][i];
                // Pushes the previous table's entry through one more zero byte.
                tb.t[k][i] = (prev >> 8) ^ tb.t[0][prev & 0xFFu];
            }
        return tb;
    }();
    return tables;
}

std::uint32_t loadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void ensureSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init only fails when no entropy source exists; the unkeyed
        // hashes used here do not need one, so its answer is not fatal.
        if (sodium_init() < 0) {
            // Nothing to do: see above.
        }
    });
}

}  // namespace

namespace crcdetail {

bool processorHasCrc32c() {
#if defined(__x86_64__)
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Leaf 1 may be read only when the processor reports it; bit 20 of its ECX is the SSE4.2
        // flag.
        if (__get_cpuid_max(0, nullptr) < 1) return false;
        __cpuid(1, eax, ebx, ecx, edx);
        return (ecx & (1u << 20)) != 0;
    }();
    return has;
#else
    return false;
#endif
}

#if defined(__x86_64__)
// The attribute allows the CRC32 instruction in this one function, so callers must ask
// processorHasCrc32c first.
__attribute__((target("sse4.2")))
std::uint32_t hwUpdate(std::uint32_t reg, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t r = reg;
    while (length >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        r = _mm_crc32_u64(r, word);
        p += 8;
        length -= 8;
    }
    auto r32 = static_cast<std::uint32_t>(r);
    while (length--) r32 = _mm_crc32_u8(r32, *p++);
    return r32;
}
#else
std::uint32_t hwUpdate(std::uint32_t reg, const void* data, std::size_t length) {
    return portableUpdate(reg, data, length);
}
#endif

std::uint32_t portableUpdate(std::uint32_t reg, const void* data, std::size_t length) {
    const auto& tb = crcTables().t;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length >= 8) {
        // The register combines with the first four bytes only. The byte at position 0 has seven
        // more behind it in the block and uses table 7; the one at position 7 uses table 0.
        std::uint32_t a = reg ^ loadLe32(p);
        std::uint32_t b = loadLe32(p + 4);
        reg = tb[7][a & 0xFF] ^ tb[6][(a >> 8) & 0xFF] ^ tb[5][(a >> 16) & 0xFF] ^ tb[4][a >> 24] ^
              tb[3][b & 0xFF] ^ tb[2][(b >> 8) & 0xFF] ^ tb[1][(b >> 16) & 0xFF] ^ tb[0][b >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) reg = (reg >> 8) ^ tb[0][(reg ^ *p++) & 0xFFu];
    return reg;
}

}  // namespace crcdetail

void Crc32cAccum::feed(const void* data, std::size_t length) {
    // An empty span may carry a null pointer, so neither path is entered.
    if (length == 0) return;
    reg = crcdetail::processorHasCrc32c() ? crcdetail::hwUpdate(reg, data, length)
                                          : crcdetail::portableUpdate(reg, data, length);
}

std::uint32_t crc32c(const void* data, std::size_t length) {
    Crc32cAccum acc;
    acc.feed(data, length);
    return acc.value();
}

Hash128 blake2b128(std::span<const std::uint8_t> bytes) {
    ensureSodium();
    Hash128 out{};
    static const std::uint8_t kEmpty = 0;
    // Gives libsodium a valid address for an empty view; with length 0 the byte is not read.
    const std::uint8_t* data = bytes.empty() ? &kEmpty : bytes.data();
    crypto_generichash(out.data(), out.size(), data, bytes.size(), nullptr, 0);
    return out;
}

static_assert(sizeof(crypto_generichash_state) <= 384, "BLAKE2b state does not fit its storage");

Blake2b128Accum::Blake2b128Accum() {
    ensureSodium();
    // The 16 must equal the size of the Hash128 that finish passes.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 16);
}

void Blake2b128Accum::feed(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), bytes.data(), bytes.size());
}

// Finalising uses up the state: no feed or second finish may follow.
Hash128 Blake2b128Accum::finish() {
    Hash128 out{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(), out.size());
    return out;
}

// The digest length is part of BLAKE2b's parameters, so the first half of this result is not
// blake2b128 of the same bytes.
Hash256 blake2b256(std::span<const std::uint8_t> bytes) {
    ensureSodium();
    Hash256 out{};
    static const std::uint8_t kEmpty = 0;
    const std::uint8_t* data = bytes.empty() ? &kEmpty : bytes.data();
    crypto_generichash(out.data(), out.size(), data, bytes.size(), nullptr, 0);
    return out;
}

}  // namespace tw6::fmt
