// The key is not stored as one 32-byte run: its even- and odd-indexed bytes sit
// in two separately masked tables and are put together only when first asked
// for. That keeps a plain search-and-replace of the key bytes in the binary
// from swapping in another root; it is a speed bump, not a secret.
//
// This unit must define no other external symbol than compiledRootPublicKey:
// test programs link a second build of it, made with a test key, ahead of the
// library, and that only works while nothing else could pull this object in.
#include "format/RootKey.h"

#include <cstddef>

namespace tw6::fmt::sign {

namespace {

#if defined(TW6_ROOT_KEY_HALVES)
#include TW6_ROOT_KEY_HALVES
#else
// Mask applied to every even-indexed key byte.
constexpr std::uint8_t kRootKeyEvenMask = 0xA7;
// Mask applied to every odd-indexed key byte.
constexpr std::uint8_t kRootKeyOddMask = 0x3C;
// Key bytes 0, 2, 4, ... 30, each XOR kRootKeyEvenMask.
constexpr std::uint8_t kRootKeyEven[16] = {0xDD, 0xFE, 0x99, 0xFA, 0x58, 0xFF, 0xD9, 0xA4,
                                           0x61, 0x80, 0x0C, 0x86, 0xC3, 0x0D, 0x7B, 0xD3};
// Key bytes 1, 3, 5, ... 31, each XOR kRootKeyOddMask.
constexpr std::uint8_t kRootKeyOdd[16] = {0x52, 0x23, 0xDC, 0x4D, 0x0E, 0xFA, 0xDD, 0x4F,
                                          0x61, 0x22, 0x39, 0xF6, 0xB0, 0xAF, 0x26, 0x25};
#endif

static_assert(sizeof(kRootKeyEven) * 2 == ed25519::kPublicKeyBytes);
static_assert(sizeof(kRootKeyOdd) * 2 == ed25519::kPublicKeyBytes);

}  // namespace

const ed25519::PublicKey& compiledRootPublicKey() {
    static const ed25519::PublicKey key = [] {
        ed25519::PublicKey k{};
        for (std::size_t i = 0; i < k.size() / 2; ++i) {
            k[2 * i] = static_cast<std::uint8_t>(kRootKeyEven[i] ^ kRootKeyEvenMask);
            k[2 * i + 1] = static_cast<std::uint8_t>(kRootKeyOdd[i] ^ kRootKeyOddMask);
        }
        return k;
    }();
    return key;
}

}  // namespace tw6::fmt::sign
