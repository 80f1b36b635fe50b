/*
 * Checks that ed25519::verify accepts genuine signatures and refuses altered ones, and that the
 * compiled root key is the one the test kit signs with. Signatures come from fixed published
 * vectors and from the signing kit, so verify is measured against results it did not produce
 * itself. The root key tests look at both the value and the address, as callers receive a
 * reference to one shared object.
 */
#include "format/Ed25519.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "format/RootKey.h"
#include "support/SigningKit.h"

namespace tw6::fmt {
namespace {

// Reads exactly 2 * N digits, the high digit of each byte first. A string that is too short makes
// substr or stoi throw; digits beyond 2 * N are ignored.
template <std::size_t N>
std::array<std::uint8_t, N> fromHex(const std::string& hex) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// RFC 8032, section 7.1, TEST 1 (empty message) and TEST 2 (one byte 0x72).
struct Vector {
    const char* publicKey;
    std::vector<std::uint8_t> message;
    const char* signature;
};
const Vector kRfcVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     {},
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
     {0x72},
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
     "eeb00d291612bb0c00"},
};

TEST(Ed25519, AcceptsStandardVectorsAndRefusesAnyChange) {
    for (const Vector& v : kRfcVectors) {
        const auto pk = fromHex<32>(v.publicKey);
        const auto sig = fromHex<64>(v.signature);
        EXPECT_TRUE(ed25519::verify(v.message, pk, sig));

        // Each change is made to a fresh copy, so one fault is tested at a time. Byte 63 is the
        // top byte of the scalar S; it goes from 0b to 0a and from 00 to 01, which stays below the
        // group order, so the equation itself has to fail and not just a range check.
        auto badSig = sig;
        badSig[63] ^= 0x01;
        EXPECT_FALSE(ed25519::verify(v.message, pk, badSig));
        auto badKey = pk;
        badKey[0] ^= 0x01;
        EXPECT_FALSE(ed25519::verify(v.message, badKey, sig));
        auto longer = v.message;
        longer.push_back(0);
        EXPECT_FALSE(ed25519::verify(longer, pk, sig));
    }
}

TEST(Ed25519, VerifiesWhatLibsodiumSigns) {
    const test::KeyPair kp = test::keyPairFromSeedByte(0x10);
    const std::vector<std::uint8_t> msg(1000, 0x3C);
    const auto sig = test::signDetached(msg, kp);
    EXPECT_TRUE(ed25519::verify(msg, kp.publicKey, sig));
    EXPECT_FALSE(ed25519::verify(msg, test::keyPairFromSeedByte(0x11).publicKey, sig));
}

// The identity point as key with R = identity and S = 0 satisfies the
// cofactored equation for every message; such a key must never be accepted.
TEST(Ed25519, RefusesTheSmallOrderKeyThatWouldVerifyAnything) {
    ed25519::PublicKey identity{};
    identity[0] = 0x01;
    // S stays zero, so S times the base point is the identity, and so is R plus any multiple of
    // the key. Only a check on the key itself can refuse this.
    ed25519::Signature sig{};
    sig[0] = 0x01;
    const std::vector<std::uint8_t> msg = {'a', 'n', 'y'};
    EXPECT_FALSE(ed25519::verify(msg, identity, sig));
}

TEST(RootKey, TestBuildCarriesTheTestRootKey) {
    EXPECT_EQ(sign::compiledRootPublicKey(), test::testRootKeyPair().publicKey);
    EXPECT_EQ(&sign::compiledRootPublicKey(), &sign::compiledRootPublicKey());
}

TEST(RootKey, FirstUseFromManyThreadsSeesOneKey) {
    // Sized before the threads start, so each thread writes its own slot without a lock and
    // nothing reallocates. The slots are read only after the joins.
    std::vector<const ed25519::PublicKey*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &sign::compiledRootPublicKey(); });
    for (auto& t : threads) t.join();
    for (const auto* p : seen) {
        EXPECT_EQ(p, seen[0]);
        EXPECT_EQ(*p, test::testRootKeyPair().publicKey);
    }
}

}  // namespace
}  // namespace tw6::fmt
