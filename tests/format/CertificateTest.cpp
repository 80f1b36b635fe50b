/*
 * Checks how a publisher certificate is encoded, decoded and verified. A certificate is a CBOR map
 * with keys 1 to 6: the first five fields are encoded canonically, hashed and put behind a domain
 * string to form the message the root signs, and key 6 carries that signature. Tests start from a
 * good certificate and alter its encoded pairs to reach the decoder, or its struct fields to reach
 * the verifier. The verifier looks at structure first, then the root signature, then the validity
 * window, and the tests fix that order together with codes and messages.
 */
#include "format/Certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Checksums.h"
#include "support/SigningKit.h"

namespace tw6::fmt::sign {
namespace {

using test::Bytes;
using test::CborPairs;
using test::cborBytesOfLength;
using test::cborMap;
using test::cborText;
using test::cborUint;
using test::withPair;
using test::withoutKey;

// The pair is derived once from a fixed seed byte and lives until the program ends, so the
// returned reference stays valid and every certificate made with it carries the same public key.
const test::KeyPair& publisherKey() {
    static const test::KeyPair kp = test::keyPairFromSeedByte(0x31);
    return kp;
}

// Signed by the test root, as no other issuer is passed. Verification takes its time as an
// argument, so small numbers serve as the window and no clock is involved.
PublisherCert sampleCert(std::uint64_t from = 100, std::uint64_t until = 200) {
    return test::issueCert("com.example.drums", "Example Drums", publisherKey(), from, until);
}

// ------------------------------------------------ canonical encoding ----

TEST(CertificateEncoding, CanonicalMapHoldsTheFiveSignedFieldsInKeyOrder) {
    PublisherCert c;
    c.publisher_id = "a.b";
    c.name = "";
    // Each byte gets a different value, so a shifted or reordered copy of the key would show in
    // the comparison.
    for (std::size_t i = 0; i < c.pubkey.size(); ++i) c.pubkey[i] = static_cast<std::uint8_t>(i);
    c.valid_from = 23;
    c.valid_until = 0x10000;
    c.root_sig.fill(0xEE);  // never part of what is signed
    // A5 heads a map of five pairs, 63 and 60 are texts of three and zero bytes, and 58 20 starts
    // a 32-byte string. Further on, valid_from 23 still fits in its head byte, 17, while 0x10000
    // needs 1A and four bytes.
    Bytes want{0xA5, 0x01, 0x63, 'a', '.', 'b', 0x02, 0x60, 0x03, 0x58, 0x20};
    want.insert(want.end(), c.pubkey.begin(), c.pubkey.end());
    want.insert(want.end(), {0x04, 0x17, 0x05, 0x1A, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(canonicalCertEncoding(c), want);

    // The stored map's first five pairs under a five-pair head.
    Bytes stored = test::encodeCert(c);
    // Key 6 sorts last, so stored and signed form differ only in the pair count of the head and in
    // the signature at the end, which the resize cuts off.
    stored[0] = 0xA5;
    stored.resize(want.size());
    EXPECT_EQ(stored, want);
}

TEST(CertificateEncoding, MessageIsDomainThenBlake2b256OfTheEncoding) {
    const PublisherCert c = sampleCert();
    const auto m = certificateMessage(c);
    const std::string domain = "zov6 cert by root v1";
    // The domain is 20 characters and the digest follows directly, with no length or terminator
    // between them, so the message is 20 + 32 = 52 bytes.
    EXPECT_EQ(std::string(m.begin(), m.begin() + 20), domain);
    EXPECT_EQ(std::string(certificateDomain().begin(), certificateDomain().end()), domain);
    const Hash256 digest = blake2b256(canonicalCertEncoding(c));
    EXPECT_EQ(Bytes(m.begin() + 20, m.end()), Bytes(digest.begin(), digest.end()));
    // Apart from the file-signature domain, so neither message can pass as the other.
    EXPECT_NE(domain, std::string(kFileSignatureDomain));
}

// ---------------------------------------------------------- decoding ----

TEST(CertificateDecoding, ReadsEveryFieldOfAStoredCertificate) {
    const PublisherCert c = sampleCert();
    auto r = decodePublisherCertValue(test::encodeCert(c));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->publisher_id, c.publisher_id);
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->pubkey, c.pubkey);
    EXPECT_EQ(r->valid_from, c.valid_from);
    EXPECT_EQ(r->valid_until, c.valid_until);
    EXPECT_EQ(r->root_sig, c.root_sig);
}

// One encoded value and the refusal it must cause. The whole message is compared, so rewording one
// in the decoder means changing its row as well.
struct CertCase {
    const char* name;
    Bytes value;
    std::string message;  // every failure is CertInvalid
};

TEST(CertificateDecoding, RefusesMalformedCertificatesWithTheFirstFaultInCheckOrder) {
    const CborPairs good = test::certPairs(sampleCert());
    Bytes trailing = cborMap(good);
    // F5 is a complete CBOR value of its own (true), so the map before it still decodes and only
    // the surplus byte is at fault.
    trailing.push_back(0xF5);
    CborPairs swapped = good;
    // Indexes 2 and 3 hold keys 3 and 4, so the keys now run 1, 2, 4, 3, 5, 6.
    std::swap(swapped[2], swapped[3]);

    // Rows with two faults settle which one is reported: with keys 2 and 6 missing the lower is
    // named, and an empty id wins over a name that is too long. A field of the wrong CBOR type
    // gives a message without the "publisher cert" prefix, yet the code is still CertInvalid. The
    // window must have a positive length, so 100 to 100 is refused like a reversed one.
    const std::vector<CertCase> cases = {
        {"text instead of map", cborText("cert"), "publisher cert: not a CBOR map (expected map)"},
        {"tag", Bytes{0xC1, 0xA0}, "publisher cert: not a CBOR map (CBOR tag encountered — the restricted "
                                   "profile's tag allowlist is empty)"},
        {"keys out of order", cborMap(swapped), "publisher cert: map keys not in ascending order"},
        {"key 0", cborMap(withPair(good, 0, cborUint(0))), "publisher cert: unknown key 0"},
        {"seventh key", cborMap(withPair(good, 7, cborUint(0))), "publisher cert: unknown key 7"},
        {"id as bytes", cborMap(withPair(good, 1, cborBytesOfLength(4))), "expected text string"},
        {"name as number", cborMap(withPair(good, 2, cborUint(4))), "expected text string"},
        {"valid_from as text", cborMap(withPair(good, 4, cborText("1"))), "expected unsigned integer"},
        {"pubkey as text", cborMap(withPair(good, 3, cborText("k"))), "expected byte string"},
        {"pubkey 31 bytes", cborMap(withPair(good, 3, cborBytesOfLength(31))),
         "publisher cert: pubkey must be 32 bytes (got 31)"},
        {"root_sig 63 bytes", cborMap(withPair(good, 6, cborBytesOfLength(63))),
         "publisher cert: root_sig must be 64 bytes (got 63)"},
        {"byte after the map", trailing, "publisher cert: trailing bytes (trailing bytes after CBOR value)"},
        {"missing key 4", cborMap(withoutKey(good, 4)), "publisher cert: missing key 4"},
        {"missing keys 2 and 6", cborMap(withoutKey(withoutKey(good, 6), 2)), "publisher cert: missing key 2"},
        {"empty id and 200-byte name", cborMap(withPair(withPair(good, 1, cborText("")), 2, cborText(std::string(200, 'n')))),
         "publisher cert: empty publisher_id"},
        {"161-byte name", cborMap(withPair(good, 2, cborText(std::string(161, 'n')))),
         "publisher cert: id/name exceed 160 bytes"},
        {"161-byte id", cborMap(withPair(good, 1, cborText(std::string(161, 'i')))),
         "publisher cert: id/name exceed 160 bytes"},
        {"empty window", cborMap(withPair(withPair(good, 4, cborUint(100)), 5, cborUint(100))),
         "publisher cert: valid_until 100 is not after valid_from 100"},
        {"reversed window", cborMap(withPair(withPair(good, 4, cborUint(7)), 5, cborUint(3))),
         "publisher cert: valid_until 3 is not after valid_from 7"},
    };
    for (const CertCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decodePublisherCertValue(c.value);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::CertInvalid);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// The limit applies to id and name separately: 160 bytes each pass together although they add up
// to 320.
TEST(CertificateDecoding, TextLimitsAreInclusive) {
    const CborPairs good = test::certPairs(sampleCert());
    auto r = decodePublisherCertValue(
        cborMap(withPair(withPair(good, 1, cborText(std::string(160, 'i'))), 2, cborText(std::string(160, 'n')))));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->publisher_id.size(), 160u);
    EXPECT_EQ(r->name.size(), 160u);
    // Only the id has to be non-empty; an empty name is accepted.
    EXPECT_TRUE(decodePublisherCertValue(cborMap(withPair(good, 2, cborText("")))).ok());
}

TEST(CertificateDecoding, FindsKeyFifteenAmongTheMetadataEntries) {
    const PublisherCert c = sampleCert();
    MtadModel model;
    // A reference into the model, so the edits below are seen by the next decode call.
    auto& extras = model.extras;
    extras = {{12, cborUint(5)}, {16, cborText("x")}};
    // A missing key 15 is not an error: the result is ok and holds an empty optional. Callers have
    // to test both layers before using a certificate.
    auto none = decodePublisherCert(model);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());

    // Inserting at index 1 keeps the keys ascending: 12, 15, 16.
    extras.insert(extras.begin() + 1, RawKv{15, test::encodeCert(c)});
    auto found = decodePublisherCert(model);
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->publisher_id, c.publisher_id);

    // Replaces the value of the entry just inserted. A key 15 that is present but malformed must
    // fail, and not look like a file without a certificate.
    extras[1].value = cborUint(15);
    auto bad = decodePublisherCert(model);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, ErrorCode::CertInvalid);
    EXPECT_EQ(bad.error().message, "publisher cert: not a CBOR map (expected map)");
}

// ------------------------------------------------------ verification ----

TEST(CertificateVerification, WindowIsInclusiveAtBothEnds) {
    // 100 to 101 is the shortest window the structural rule allows, so both ends can be tested
    // right next to the times that fail, 99 and 102.
    const PublisherCert c = sampleCert(100, 101);
    const auto& root = test::testRootKeyPair().publicKey;
    EXPECT_TRUE(verifyPublisherCert(c, root, 100).ok());
    EXPECT_TRUE(verifyPublisherCert(c, root, 101).ok());
    for (std::uint64_t t : {std::uint64_t(99), std::uint64_t(102)}) {
        auto r = verifyPublisherCert(c, root, t);
        ASSERT_FALSE(r.ok());
        // The same code covers a time before the window and one after it.
        EXPECT_EQ(r.error().code, ErrorCode::CertExpired);
        EXPECT_EQ(r.error().message, "publisher cert 'com.example.drums' validity [100,101] does not cover the "
                                     "verification time " +
                                         std::to_string(t));
    }
}

TEST(CertificateVerification, RootSignatureIsCheckedBeforeTheWindow) {
    const test::KeyPair otherRoot = test::keyPairFromSeedByte(0x77);
    const PublisherCert foreign = test::issueCert("com.example.drums", "Example Drums", publisherKey(), 100, 101,
                                                  otherRoot);
    // Valid under the root that made it, so only the key decides below.
    ASSERT_TRUE(verifyPublisherCert(foreign, otherRoot.publicKey, 100).ok());
    // At 100 only the signature is wrong. At 5000 the window has passed too, and the signature
    // error must still be the one reported.
    for (std::uint64_t t : {std::uint64_t(100), std::uint64_t(5000)}) {
        auto r = verifyPublisherCert(foreign, test::testRootKeyPair().publicKey, t);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::CertChainInvalid);
        EXPECT_EQ(r.error().message, "publisher cert 'com.example.drums' is not signed by the root key (its root "
                                     "signature does not verify)");
    }
}

TEST(CertificateVerification, EverySignedFieldIsCoveredByTheRootSignature) {
    const auto& root = test::testRootKeyPair().publicKey;
    const PublisherCert good = sampleCert();
    ASSERT_TRUE(verifyPublisherCert(good, root, 150).ok());

    std::vector<std::pair<const char*, PublisherCert>> altered;
    // Each change is made to a fresh copy of the good certificate, so every entry differs from it
    // in one field only.
    auto alter = [&](const char* name, auto change) {
        PublisherCert c = good;
        change(c);
        altered.emplace_back(name, c);
    };
    // All the edits leave the certificate well formed and its window around 150. Neither the
    // structural rules nor the time can then be the cause, which leaves the signature check to
    // refuse it.
    alter("publisher_id", [](PublisherCert& c) { c.publisher_id += "x"; });
    alter("name", [](PublisherCert& c) { c.name = "Other"; });
    alter("pubkey", [](PublisherCert& c) { c.pubkey[31] ^= 1; });
    alter("valid_from", [](PublisherCert& c) { c.valid_from = 99; });
    alter("valid_until", [](PublisherCert& c) { c.valid_until = 201; });
    alter("root_sig", [](PublisherCert& c) { c.root_sig[0] ^= 1; });
    for (const auto& [name, c] : altered) {
        SCOPED_TRACE(name);
        auto r = verifyPublisherCert(c, root, 150);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::CertChainInvalid);
    }
}

TEST(CertificateVerification, StructuralRulesComeFirst) {
    PublisherCert c = sampleCert();
    c.valid_until = c.valid_from;  // also breaks the root signature
    // The time equals both ends of the window, so it would count as covered; what remains are the
    // structural fault and the broken signature, and the structural one must be reported.
    auto r = verifyPublisherCert(c, test::testRootKeyPair().publicKey, c.valid_from);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::CertInvalid);
    EXPECT_EQ(r.error().message, "publisher cert: valid_until 100 is not after valid_from 100");
}

}  // namespace
}  // namespace tw6::fmt::sign
