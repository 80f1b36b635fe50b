// Ed25519 signature checks. Every signature the format layer trusts (a
// publisher certificate under the root key, a library under its publisher's
// key) goes through this one function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tw6::fmt::ed25519 {

// Size of an Ed25519 public key in bytes.
inline constexpr std::size_t kPublicKeyBytes = 32;
// Size of an Ed25519 signature in bytes (R followed by S).
inline constexpr std::size_t kSignatureBytes = 64;

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;

// True exactly when `signature` is a valid Ed25519 signature of `message`
// under `publicKey`.
bool verify(std::span<const std::uint8_t> message, const PublicKey& publicKey,
            const Signature& signature);

}  // namespace tw6::fmt::ed25519
