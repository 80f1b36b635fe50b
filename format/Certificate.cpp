/*
 * Decodes a publisher certificate from library metadata and decides whether the root key vouches
 * for it at a given time. Decoding reads the CBOR map, demands the full set of fields and applies
 * the structural rules, but does not test the signature. Verification repeats those rules,
 * rebuilds the signed message from the decoded fields and checks the signature, then the window. A
 * decoded certificate therefore proves nothing until verifyPublisherCert has accepted it.
 */
#include "format/Certificate.h"

#include <algorithm>

#include "format/Checksums.h"
#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::fmt::sign {

namespace {

// Certificate map keys.
constexpr std::uint64_t kKeyPublisherId = 1;
constexpr std::uint64_t kKeyName = 2;
constexpr std::uint64_t kKeyPubkey = 3;
constexpr std::uint64_t kKeyValidFrom = 4;
constexpr std::uint64_t kKeyValidUntil = 5;
constexpr std::uint64_t kKeyRootSig = 6;
// Also the highest key: keys run from 1 to 6 without a gap, so the decoder can index its `present`
// flags by key.
constexpr std::uint64_t kKeyCount = 6;
// Pairs of the canonical encoding: every field but root_sig.
constexpr std::uint64_t kCanonicalPairs = 5;

// The certificate domain text is held masked, so it is not a plain string in
// the binary; it differs from the file-signature domain so that no signature
// over a library can ever pass as one over a certificate, or the reverse.
constexpr std::uint8_t kCertDomainMask = 0x5C;

// The array reference takes a literal of exactly 20 characters plus its terminator, so a text of
// another length does not compile. The loop stops before the terminator, which is not part of the
// domain.
constexpr std::array<std::uint8_t, kCertDomainBytes> maskDomain(const char (&text)[kCertDomainBytes + 1]) {
    std::array<std::uint8_t, kCertDomainBytes> out{};
    for (std::size_t i = 0; i < kCertDomainBytes; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ kCertDomainMask);
    return out;
}

constexpr std::array<std::uint8_t, kCertDomainBytes> kMaskedCertDomain = maskDomain("zov6 cert by root v1");

Error certError(std::string message) { return Error(ErrorCode::CertInvalid, std::move(message)); }

// Reader failures inside a certificate keep their text but are reported as a
// malformed certificate.
Error certError(const Error& readerError, const std::string& prefix = {}) {
    return certError(prefix + readerError.message);
}

// Shared by decoding and verification, so a certificate filled in by hand meets the same rules as
// a decoded one. An empty name passes; an empty publisher_id does not.
Result<Unit> structuralCheck(const PublisherCert& cert) {
    if (cert.publisher_id.empty()) return certError("publisher cert: empty publisher_id");
    if (cert.publisher_id.size() > kCertTextMaxBytes || cert.name.size() > kCertTextMaxBytes)
        return certError("publisher cert: id/name exceed 160 bytes");
    // Equal bounds are refused although both ends count as valid: 100 to 100 fails, while 100 to
    // 101 passes and covers both times.
    if (cert.valid_until <= cert.valid_from)
        return certError("publisher cert: valid_until " + std::to_string(cert.valid_until) +
                         " is not after valid_from " + std::to_string(cert.valid_from));
    return ok();
}

}  // namespace

const std::array<std::uint8_t, kCertDomainBytes>& certificateDomain() {
    static const std::array<std::uint8_t, kCertDomainBytes> domain = [] {
        std::array<std::uint8_t, kCertDomainBytes> d{};
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<std::uint8_t>(kMaskedCertDomain[i] ^ kCertDomainMask);
        return d;
    }();
    return domain;
}

Result<std::optional<PublisherCert>> decodePublisherCert(const MtadModel& model) {
    using Out = Result<std::optional<PublisherCert>>;
    const auto it = std::find_if(model.extras.begin(), model.extras.end(),
                                 [](const RawKv& kv) { return kv.key == kMtadKeyPublisherCert; });
    // Callers have to test the Result first and the optional second.
    if (it == model.extras.end()) return Out::success(std::nullopt);
    auto cert = decodePublisherCertValue(it->value);
    if (!cert.ok()) return cert.takeError();
    return Out::success(std::move(cert).value());
}

Result<PublisherCert> decodePublisherCertValue(std::span<const std::uint8_t> value) {
    CborReader reader(value);
    if (auto map = reader.readMapHeader(); !map.ok())
        return certError("publisher cert: not a CBOR map (" + map.error().message + ")");

    PublisherCert cert;
    bool present[kKeyCount + 1] = {};
    for (;;) {
        auto key = reader.nextMapKey();
        if (!key.ok()) return certError(key.error(), "publisher cert: ");
        if (!key.value().has_value()) break;
        const std::uint64_t k = *key.value();
        switch (k) {
        case kKeyPublisherId:
        case kKeyName: {
            auto v = reader.readText();
            if (!v.ok()) return certError(v.error());
            (k == kKeyPublisherId ? cert.publisher_id : cert.name).assign(v.value());
            break;
        }
        case kKeyPubkey: {
            auto v = reader.readBytes();
            if (!v.ok()) return certError(v.error());
            // The length has to match before the copy, since the destination is a fixed array and
            // a longer string would run past its end.
            if (v.value().size() != cert.pubkey.size())
                return certError("publisher cert: pubkey must be 32 bytes (got " +
                                 std::to_string(v.value().size()) + ")");
            std::copy(v.value().begin(), v.value().end(), cert.pubkey.begin());
            break;
        }
        case kKeyValidFrom:
        case kKeyValidUntil: {
            auto v = reader.readUint();
            if (!v.ok()) return certError(v.error());
            (k == kKeyValidFrom ? cert.valid_from : cert.valid_until) = v.value();
            break;
        }
        case kKeyRootSig: {
            auto v = reader.readBytes();
            if (!v.ok()) return certError(v.error());
            if (v.value().size() != cert.root_sig.size())
                return certError("publisher cert: root_sig must be 64 bytes (got " +
                                 std::to_string(v.value().size()) + ")");
            std::copy(v.value().begin(), v.value().end(), cert.root_sig.begin());
            break;
        }
        default:
            // An extra field would lie outside the root signature, because the canonical encoding
            // carries keys 1 to 5 and nothing else. The refusal also keeps `k` within 1 to 6 for
            // the `present` index below.
            return certError("publisher cert: unknown key " + std::to_string(k));
        }
        present[k] = true;
    }

    if (auto end = reader.finish(); !end.ok())
        return certError("publisher cert: trailing bytes (" + end.error().message + ")");

    // Names the lowest absent key: a map holding 1, 2, 4 and 6 fails with key 3.
    for (std::uint64_t k = 1; k <= kKeyCount; ++k)
        if (!present[k]) return certError("publisher cert: missing key " + std::to_string(k));

    TW6_TRY(structuralCheck(cert));
    return Result<PublisherCert>::success(std::move(cert));
}

// The map header announces five pairs and CborWriter checks nothing, so the calls below must stay
// five key/value pairs in ascending key order. A change to them changes the digest and invalidates
// existing root signatures. root_sig is left out because it signs this result. With publisher_id
// "ab" the bytes begin A5 01 62 61 62.
std::vector<std::uint8_t> canonicalCertEncoding(const PublisherCert& cert) {
    CborWriter w;
    w.mapHeader(kCanonicalPairs);
    w.uint(kKeyPublisherId);
    w.text(cert.publisher_id);
    w.uint(kKeyName);
    w.text(cert.name);
    w.uint(kKeyPubkey);
    w.bytes(cert.pubkey);
    w.uint(kKeyValidFrom);
    w.uint(cert.valid_from);
    w.uint(kKeyValidUntil);
    w.uint(cert.valid_until);
    // A member of a local object is not moved implicitly on return; without std::move the buffer
    // would be copied.
    return std::move(w.out);
}

std::array<std::uint8_t, kCertMessageBytes> certificateMessage(const PublisherCert& cert) {
    const Hash256 digest = blake2b256(canonicalCertEncoding(cert));
    std::array<std::uint8_t, kCertMessageBytes> message{};
    const auto& domain = certificateDomain();
    std::copy(domain.begin(), domain.end(), message.begin());
    // Bytes 0 to 19 hold the domain and 20 to 51 the digest, so the message keeps its size
    // whatever the length of id and name.
    std::copy(digest.begin(), digest.end(), message.begin() + kCertDomainBytes);
    return message;
}

Result<Unit> verifyPublisherCert(const PublisherCert& cert, const ed25519::PublicKey& rootKey,
                                 std::uint64_t atTime) {
    TW6_TRY(structuralCheck(cert));
    // The signature comes before the window: a forged certificate must be
    // reported as forged, not merely as expired.
    const auto message = certificateMessage(cert);
    if (!ed25519::verify(message, rootKey, cert.root_sig))
        return Error(ErrorCode::CertChainInvalid,
                     "publisher cert '" + cert.publisher_id +
                         "' is not signed by the root key (its root signature does not verify)");
    // With a window of 100 to 200, times 100 and 200 pass while 99 and 201 fail. `atTime` must use
    // the same unit as the certificate's bounds.
    if (atTime < cert.valid_from || atTime > cert.valid_until)
        return Error(ErrorCode::CertExpired,
                     "publisher cert '" + cert.publisher_id + "' validity [" +
                         std::to_string(cert.valid_from) + "," + std::to_string(cert.valid_until) +
                         "] does not cover the verification time " + std::to_string(atTime));
    return ok();
}

}  // namespace tw6::fmt::sign
