#include "format/Ed25519.h"

#include <sodium.h>

#include <mutex>

namespace tw6::fmt::ed25519 {

namespace {

void ensureSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init only fails without an entropy source, which signature
        // checks never need; its answer is therefore not fatal here.
        if (sodium_init() < 0) {
            // Nothing to do: see above.
        }
    });
}

}  // namespace

// libsodium's Ed25519 check is stricter than the cofactored check for crafted
// keys and signatures (small-order or non-canonical points); honest
// signatures verify the same. Being stricter only ever refuses, so a file can
// never be accepted here that the cofactored check would reject.
bool verify(std::span<const std::uint8_t> message, const PublicKey& publicKey,
            const Signature& signature) {
    static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
    static_assert(kSignatureBytes == crypto_sign_BYTES);
    ensureSodium();
    // libsodium wants a non-null pointer even for an empty message.
    static const unsigned char kEmpty = 0;
    const unsigned char* data = message.empty() ? &kEmpty : message.data();
    return crypto_sign_verify_detached(signature.data(), data, message.size(),
                                       publicKey.data()) == 0;
}

}  // namespace tw6::fmt::ed25519
