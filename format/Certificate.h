// Publisher certificates: a publisher's id, display name, Ed25519 key and
// validity window, signed by the root key. Libraries carry theirs in the
// metadata (MTAD key 15) as a CBOR map; the root signature covers a canonical
// re-encoding of the fields, never the stored bytes, so a certificate cannot
// be altered by re-encoding it in another form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/Ed25519.h"
#include "format/MtadChunk.h"
#include "format/Result.h"

namespace tw6::fmt::sign {

// The MTAD key whose value is the publisher certificate.
inline constexpr std::uint64_t kMtadKeyPublisherCert = 15;

// Longest publisher_id and longest name, in bytes.
inline constexpr std::size_t kCertTextMaxBytes = 160;

// Length of the certificate message: domain text 20, BLAKE2b-256 32.
inline constexpr std::size_t kCertMessageBytes = 52;
inline constexpr std::size_t kCertDomainBytes = 20;

struct PublisherCert {
    std::string publisher_id;  // 1 to 160 bytes, not checked for UTF-8
    std::string name;          // 0 to 160 bytes
    ed25519::PublicKey pubkey{};
    std::uint64_t valid_from = 0;   // inclusive
    std::uint64_t valid_until = 0;  // inclusive, after valid_from
    ed25519::Signature root_sig{};
};

// Finds the first key-15 entry among the metadata's kept entries and decodes
// it; no such entry is a success with nothing in it. Failures are CertInvalid.
Result<std::optional<PublisherCert>> decodePublisherCert(const MtadModel& model);

// Decodes one certificate from the encoded value of MTAD key 15 and applies
// the structural rules. Failures are CertInvalid.
Result<PublisherCert> decodePublisherCertValue(std::span<const std::uint8_t> value);

// Structural rules, then the root signature, then the validity window at
// `atTime` (both ends inclusive). A badly signed certificate fails as
// CertChainInvalid even when its window would not cover `atTime` either.
Result<Unit> verifyPublisherCert(const PublisherCert& cert, const ed25519::PublicKey& rootKey,
                                 std::uint64_t atTime);

// The bytes the root key signs over: a five-pair CBOR map of publisher_id,
// name, pubkey, valid_from and valid_until (keys 1 to 5).
std::vector<std::uint8_t> canonicalCertEncoding(const PublisherCert& cert);

// The 52-byte message of the root signature: the certificate domain text,
// then BLAKE2b-256 of the canonical encoding.
std::array<std::uint8_t, kCertMessageBytes> certificateMessage(const PublisherCert& cert);

// The 20-byte certificate domain text shared with the certificate issuer.
const std::array<std::uint8_t, kCertDomainBytes>& certificateDomain();

}  // namespace tw6::fmt::sign
