/*
 * Tests how a codec id leads payload bytes to a decoding function. decodePayloadCodec looks in the
 * process-wide table, which registerPayloadCodec changes for good, while the registry tests each
 * build their own PayloadCodecRegistry and leave that table alone. Codec 0 is checked for its size
 * rules, and two stubs reveal which function was called. Id 40 stays registered once its test has
 * run, so a test that expects an unknown id must choose another.
 */
#include "format/PayloadCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This program never registers the FLAC codec, so the process-wide registry
// holds what it holds before any registration.

namespace tw6::fmt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stereo 16-bit frame takes 2 * 2 = 4 bytes, so 100 frames give a plain_bytes of 400.
CodecGeometry stereo16(std::uint64_t frames) { return {16, 2, 44100, frames, frames * 4}; }

TEST(RawPcmCodec, DecodesToACopyOfTheCodecBytes) {
    Bytes pcm(400);
    // The cast keeps the value modulo 256. As 7 is odd, no value repeats within 256 bytes, so
    // shifted or swapped bytes would be noticed.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
    auto decoded = decodePayloadCodec(0, pcm, stereo16(100));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value(), pcm);
    // A different address shows that the result has its own storage and does not refer to the
    // input.
    EXPECT_NE(decoded.value().data(), pcm.data());

    // No frames and no bytes agree with each other, so this is a success with an empty vector and
    // not an error.
    auto empty = decodePayloadCodec(0, {}, {24, 1, 8000, 0, 0});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}

// Each row breaks one rule and keeps the others. In the second, payload and plain_bytes agree on
// 401, but 100 * 2 * 2 gives 400. In the last, 3 * 1 * 4 = 12 agrees with plain_bytes while the
// payload has 16, so surplus bytes are refused just like missing ones.
TEST(RawPcmCodec, RefusesBytesThatDisagreeWithTheGeometry) {
    struct Case {
        CodecGeometry geometry;
        std::size_t bytes;
        ErrorCode code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{8, 2, 44100, 100, 200}, 200, ErrorCode::GeometryMismatch, "codec 0: bits must be 16/24/32 (got 8)"},
        {{16, 2, 44100, 100, 401}, 401, ErrorCode::GeometryMismatch,
         "codec 0: frames*channels*bytes = 400 but plain_bytes = 401"},
        {stereo16(100), 399, ErrorCode::PlainBytesMismatch, "codec 0: payload holds 399 bytes but plain_bytes = 400"},
        {{32, 1, 48000, 3, 12}, 16, ErrorCode::PlainBytesMismatch,
         "codec 0: payload holds 16 bytes but plain_bytes = 12"},
    };
    for (const Case& c : cases) {
        const Bytes pcm(c.bytes, 0x55);
        auto decoded = decodePayloadCodec(0, pcm, c.geometry);
        ASSERT_FALSE(decoded.ok()) << c.message;
        EXPECT_EQ(decoded.error().code, c.code);
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// The payload begins like a FLAC stream, yet the id alone decides; the content is not used to find
// a codec. 65535 is the largest id the type can hold.
TEST(PayloadCodecDispatch, RefusesCodecsNobodyRegistered) {
    // Not FLAC's id: other tests of this program register FLAC in the
    // process-wide table, and the answer must not hang on their order.
    for (std::uint16_t codec : {2, 3, 65535}) {
        auto decoded = decodePayloadCodec(codec, Bytes{'f', 'L', 'a', 'C'}, stereo16(1));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().code, ErrorCode::CodecUnknown);
        EXPECT_EQ(decoded.error().message, "unknown payload codec id " + std::to_string(codec) +
                                               " (known: 0 raw PCM, 1 FLAC) \u2014 refusing, never skipping");
    }
}

// This stub and decodeAsB ignore their arguments, so the callers can pass an empty payload and an
// empty geometry; the letter tells which one ran.
Result<Bytes> decodeAsA(std::span<const std::uint8_t>, const CodecGeometry&) {
    return Result<Bytes>::success(Bytes{'A'});
}
Result<Bytes> decodeAsB(std::span<const std::uint8_t>, const CodecGeometry&) {
    return Result<Bytes>::success(Bytes{'B'});
}

// The empty geometry reaches the stub, so the dispatch itself does not refuse it; such checks
// belong to the codec function. A null function is answered as an unknown codec instead of being
// called.
TEST(PayloadCodecDispatch, CallsTheRegisteredFunctionAndRefusesANullOne) {
    registerPayloadCodec(40, &decodeAsA);
    auto a = decodePayloadCodec(40, {}, {});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value(), Bytes{'A'});

    registerPayloadCodec(41, nullptr);
    auto none = decodePayloadCodec(41, {}, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ErrorCode::CodecUnknown);
}

TEST(PayloadCodecRegistryRules, StartsWithRawPcmOnly) {
    PayloadCodecRegistry registry;
    EXPECT_EQ(registry.registeredIds(), std::vector<std::uint16_t>{0});
    EXPECT_NE(registry.find(0), nullptr);
    EXPECT_EQ(registry.find(1), nullptr);
}

// Replacing a function keeps its slot, so the ids stay in the order of first registration: 1 is
// registered again after 5 and still comes before it.
TEST(PayloadCodecRegistryRules, SameIdReplacesItsFunctionInPlace) {
    PayloadCodecRegistry registry;
    registry.registerCodec(1, &decodeAsA);
    registry.registerCodec(1, &decodeAsA);
    EXPECT_EQ(registry.registeredIds(), (std::vector<std::uint16_t>{0, 1}));
    registry.registerCodec(5, &decodeAsA);
    registry.registerCodec(1, &decodeAsB);
    EXPECT_EQ(registry.registeredIds(), (std::vector<std::uint16_t>{0, 1, 5}));
    EXPECT_EQ(registry.find(1), &decodeAsB);
    EXPECT_EQ(registry.find(5), &decodeAsA);
    // Even codec 0 can be replaced, and stays in slot 0.
    registry.registerCodec(0, &decodeAsB);
    EXPECT_EQ(registry.find(0), &decodeAsB);
    EXPECT_EQ(registry.registeredIds(), (std::vector<std::uint16_t>{0, 1, 5}));
}

// Codec 0 already holds one slot, so ids 1 to kSlots - 1 fill the table exactly. The next new id
// is dropped, which shows in find and in the unchanged count. The test needs kSlots above 7 and at
// most 100, so that 7 is a known id and 100 a new one.
TEST(PayloadCodecRegistryRules, AFullTableIgnoresNewIds) {
    PayloadCodecRegistry registry;
    for (std::uint16_t id = 1; id < PayloadCodecRegistry::kSlots; ++id) registry.registerCodec(id, &decodeAsA);
    ASSERT_EQ(registry.registeredIds().size(), PayloadCodecRegistry::kSlots);
    registry.registerCodec(100, &decodeAsB);
    EXPECT_EQ(registry.find(100), nullptr);
    EXPECT_EQ(registry.registeredIds().size(), PayloadCodecRegistry::kSlots);
    // A known id still has its function replaced.
    registry.registerCodec(7, &decodeAsB);
    EXPECT_EQ(registry.find(7), &decodeAsB);
}

}  // namespace
}  // namespace tw6::fmt
