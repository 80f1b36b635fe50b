/*
 * Pins the 64-byte payload head from both sides: buildAudiPayload turns an AudiHead and codec
 * bytes into a payload, and parseAudiHead reads the head back. The helpers make valid heads,
 * obtain their bytes through the builder and overwrite chosen fields at fixed offsets. The layout
 * tests compare the builder with a head assembled by hand, so a mistake shared by builder and
 * parser still shows. The rule tests then damage a valid head, or push it to a limit, and check
 * the parser's exact answer. The last test covers what the builder itself refuses.
 */
#include "format/AudioPayload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A valid stereo 16-bit raw head of 100 frames.
AudiHead goodRawHead() {
    // The numbers hang together: 100 frames * 2 channels * 16/8 bytes give plain_bytes 400, a
    // relation the parser checks. Change one and the others must follow, or rows that damage a
    // single field will fail on the wrong rule.
    AudiHead h;
    h.codec = kCodecRawPcm;
    h.bits = 16;
    h.sample_rate = 44100;
    h.channels = 2;
    h.role = kRoleWhole;
    h.flags = kAudiFlagDefined;
    h.frames = 100;
    h.plain_bytes = 400;
    // A different value in each byte makes a shifted or reordered hash copy visible.
    for (std::size_t i = 0; i < h.plain_hash.size(); ++i) h.plain_hash[i] = static_cast<std::uint8_t>(0xA0 + i);
    return h;
}

// Changes just what FLAC needs: 24-bit samples raise plain_bytes to 100 * 2 * 3 = 600, and
// max_blocksize must be the fixed block size where a raw head must declare 0.
AudiHead goodFlacHead() {
    AudiHead h = goodRawHead();
    h.codec = kCodecFlac;
    h.bits = 24;
    h.plain_bytes = 600;
    h.max_blocksize = kFlacBlockFrames;
    return h;
}

// Gets a head's bytes by building a whole payload and keeping the first kAudiHeadBytes. The
// builder checks the codec bytes too, so a raw head gets exactly plain_bytes zeros, while for FLAC
// the four-byte stream marker is enough. The head passed in must therefore be valid.
Bytes headBytes(const AudiHead& h) {
    Bytes codec = h.codec == kCodecFlac ? Bytes{'f', 'L', 'a', 'C'} : Bytes(h.plain_bytes, 0);
    auto built = buildAudiPayload(h, codec);
    EXPECT_TRUE(built.ok()) << built.error().message;
    return Bytes(built.value().begin(), built.value().begin() + kAudiHeadBytes);
}

// Overwrites two bytes in place, low byte first, so 513 (0x0201) is stored as 01 02. The vector
// must already reach index at + 1, since indexing does not grow it.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Same byte order over four bytes: i = 0 stores the lowest eight bits and i = 3 the highest.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The value is 64 bits wide before the shift, so the upper half of something like
// 0x0000000100000002 lands in bytes 4 to 7.
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Uses EXPECT rather than ASSERT, so one run reports all the fields that differ and not just the
// first.
void expectSameHead(const AudiHead& a, const AudiHead& b) {
    EXPECT_EQ(a.codec, b.codec);
    EXPECT_EQ(a.bits, b.bits);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.first_frame, b.first_frame);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.plain_bytes, b.plain_bytes);
    EXPECT_EQ(a.plain_hash, b.plain_hash);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_EQ(a.max_blocksize, b.max_blocksize);
}

TEST(AudiHeadLayout, BuildWritesEveryFieldAtItsOffsetLittleEndian) {
    AudiHead h = goodFlacHead();
    // The remainder is 950196 (0x000E7FB4): under the 1000000 limit, yet with three different
    // non-zero bytes, so a wrong byte order cannot go unnoticed.
    h.sample_rate = 0x0102A3B4 % 1000000;
    h.role = kRoleTail;
    // Both 32-bit halves are non-zero and different, which exposes a truncated or swapped write. A
    // tail also needs a first_frame above 0.
    h.first_frame = 0x0000000100000002ull;
    h.frames = 3;
    // 3 frames * 2 channels * 3 bytes = 18, as the head rules demand. A FLAC payload may carry a
    // different number of codec bytes, here five.
    h.plain_bytes = 18;
    const Bytes codec = {'f', 'L', 'a', 'C', 0xEE};
    auto built = buildAudiPayload(h, codec);
    ASSERT_TRUE(built.ok()) << built.error().message;
    const Bytes& b = built.value();
    ASSERT_EQ(b.size(), kAudiHeadBytes + codec.size());

    // Starts out zeroed, so the bytes not set below, 56 to 59 and 62 to 63, are required to be
    // zero in the output as well.
    Bytes expect(64, 0);
    std::memcpy(expect.data(), "PCMA", 4);
    put16(expect, 4, 1);
    put16(expect, 6, 24);
    put32(expect, 8, h.sample_rate);
    put16(expect, 12, 2);
    expect[14] = 2;
    expect[15] = 1;
    put64(expect, 16, 0x0000000100000002ull);
    put64(expect, 24, 3);
    put64(expect, 32, 18);
    std::memcpy(expect.data() + 40, h.plain_hash.data(), 16);
    put16(expect, 60, 4096);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 64), expect);
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), codec);
}

TEST(AudiHeadLayout, ParseReadsWhatBuildWrote) {
    for (AudiHead h : {goodRawHead(), goodFlacHead()}) {
        h.reserved = 0xDEADBEEF;  // kept as read and written back
        const Bytes b = headBytes(h);
        // The low byte of 0xDEADBEEF comes first, at offset 56. This reserved field may be
        // non-zero, unlike the one at offset 62, where the parser insists on 0.
        EXPECT_EQ(b[56], 0xEF);
        auto parsed = parseAudiHead(b);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        expectSameHead(parsed.value(), h);
    }
}

TEST(AudiHeadLayout, ShortSpanIsRefusedWithoutReadingPastIt) {
    const Bytes b = headBytes(goodRawHead());
    // 63 bytes is the longest span that is still too short for the head.
    auto parsed = parseAudiHead(std::span<const std::uint8_t>(b.data(), 63));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, ErrorCode::PayloadHeadInvalid);
}

// One damage to the bytes of a valid head, and the exact failure it must give.
struct DamagedHead {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores, or GoogleTest rejects the suite.
    const char* name;
    // Edits the 64 head bytes in place. A row may break two rules at once to show which one is
    // reported.
    std::function<void(Bytes&)> damage;
    ErrorCode code;
    // Compared as a whole, so the numbers in it are checked too: flags 0xF1 must be reported as
    // 0xF0, without the one known bit.
    std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const DamagedHead& c, std::ostream* os) { *os << c.name; }

class DamagedHeadTest : public ::testing::TestWithParam<DamagedHead> {};

TEST_P(DamagedHeadTest, ReportsTheFirstBrokenRule) {
    const DamagedHead& c = GetParam();
    // Each row gets its own undamaged head, so rows cannot affect one another.
    Bytes b = headBytes(goodRawHead());
    c.damage(b);
    auto parsed = parseAudiHead(b);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, c.code);
    EXPECT_EQ(parsed.error().message, c.message);
}

// Rows named XBeforeY break two rules and expect the message of the first, which fixes the
// parser's order: magic, trailing reserved, codec, bits, rate and so on. The huge frame count
// shows why frames are limited before plain_bytes is compared: 0x4000000000000064 * 4 wraps around
// in 64 bits to 400, exactly the declared plain_bytes. FloatFlac also sets plain_bytes to 100 * 2
// * 4 = 800 and a legal block size, so that nothing but the float rule is broken.
const DamagedHead kDamagedHeads[] = {
    {"Magic", [](Bytes& b) { b[3] = 'B'; }, ErrorCode::PayloadHeadInvalid, "payload head magic is not 'PCMA'"},
    {"MagicBeforeReserved", [](Bytes& b) { b[0] = 'p'; b[62] = 1; }, ErrorCode::PayloadHeadInvalid,
     "payload head magic is not 'PCMA'"},
    {"TrailingReserved", [](Bytes& b) { put16(b, 62, 513); }, ErrorCode::PayloadHeadInvalid,
     "payload head reserved field must be 0 (is 513)"},
    {"TrailingReservedBeforeRules", [](Bytes& b) { b[63] = 1; put16(b, 4, 9); }, ErrorCode::PayloadHeadInvalid,
     "payload head reserved field must be 0 (is 256)"},
    {"Codec2", [](Bytes& b) { put16(b, 4, 2); }, ErrorCode::CodecUnknown,
     "payload head declares codec 2 (known: 0 raw packed PCM, 1 FLAC)"},
    {"CodecBeforeBits", [](Bytes& b) { put16(b, 4, 700); put16(b, 6, 8); }, ErrorCode::CodecUnknown,
     "payload head declares codec 700 (known: 0 raw packed PCM, 1 FLAC)"},
    {"Bits8", [](Bytes& b) { put16(b, 6, 8); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares bits=8 (legal: 16, 24, 32)"},
    {"BitsBeforeRate", [](Bytes& b) { put16(b, 6, 20); put32(b, 8, 0); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares bits=20 (legal: 16, 24, 32)"},
    {"FloatFlac",
     [](Bytes& b) { put16(b, 4, 1); put16(b, 6, 32); put64(b, 32, 800); put16(b, 60, 4096); },
     ErrorCode::PayloadHeadInvalid,
     "32-bit float is ALWAYS codec 0 (raw packed PCM) \u2014 head declares codec 1"},
    {"Rate0", [](Bytes& b) { put32(b, 8, 0); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares sample_rate=0; the limit is 1000000"},
    {"Rate1000001", [](Bytes& b) { put32(b, 8, 1000001); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares sample_rate=1000001; the limit is 1000000"},
    {"RateBeforeChannels", [](Bytes& b) { put32(b, 8, 0xFFFFFFFF); put16(b, 12, 0); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares sample_rate=4294967295; the limit is 1000000"},
    {"Channels0", [](Bytes& b) { put16(b, 12, 0); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares channels=0; the limit is 8"},
    {"Channels9", [](Bytes& b) { put16(b, 12, 9); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares channels=9; the limit is 8"},
    {"Role3", [](Bytes& b) { b[14] = 3; }, ErrorCode::PayloadHeadInvalid,
     "payload head declares role=3 (legal: 0 whole, 1 head, 2 tail)"},
    {"RoleBeforeFlags", [](Bytes& b) { b[14] = 255; b[15] = 255; }, ErrorCode::PayloadHeadInvalid,
     "payload head declares role=255 (legal: 0 whole, 1 head, 2 tail)"},
    {"Flags3", [](Bytes& b) { b[15] = 3; }, ErrorCode::PayloadHeadInvalid,
     "payload head carries unknown flag bits 0x2"},
    {"FlagsHigh", [](Bytes& b) { b[15] = 0xF1; }, ErrorCode::PayloadHeadInvalid,
     "payload head carries unknown flag bits 0xF0"},
    {"FlagsBeforeFirstFrame", [](Bytes& b) { b[15] = 0x80; put64(b, 16, 5); }, ErrorCode::PayloadHeadInvalid,
     "payload head carries unknown flag bits 0x80"},
    {"TailAtFrame0", [](Bytes& b) { b[14] = 2; }, ErrorCode::PayloadHeadInvalid,
     "tail payload must have first_frame > 0"},
    {"HeadRoleAtFrame5", [](Bytes& b) { b[14] = 1; put64(b, 16, 5); }, ErrorCode::PayloadHeadInvalid,
     "whole/head payload must have first_frame 0 (declares 5)"},
    {"WholeAtFrame5", [](Bytes& b) { put64(b, 16, 5); }, ErrorCode::PayloadHeadInvalid,
     "whole/head payload must have first_frame 0 (declares 5)"},
    {"FirstFrameBeforeFrames", [](Bytes& b) { put64(b, 16, 1); put64(b, 24, ~0ull); }, ErrorCode::PayloadHeadInvalid,
     "whole/head payload must have first_frame 0 (declares 1)"},
    {"FramesOverLimit", [](Bytes& b) { put64(b, 24, 67108865); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares 67108865 frames; the per-payload limit is 67108864"},
    {"HugeFramesDoNotWrapIntoPlainBytes",
     [](Bytes& b) { put64(b, 24, 0x4000000000000064ull); }, ErrorCode::PayloadHeadInvalid,
     "payload head declares 4611686018427388004 frames; the per-payload limit is 67108864"},
    {"PlainBytes399", [](Bytes& b) { put64(b, 32, 399); }, ErrorCode::PayloadHeadInvalid,
     "payload head plain_bytes=399 but frames*channels*bits/8=400"},
    {"PlainBytesBeforeBlocksize", [](Bytes& b) { put64(b, 32, 0); put16(b, 60, 7); }, ErrorCode::PayloadHeadInvalid,
     "payload head plain_bytes=0 but frames*channels*bits/8=400"},
    {"RawWithBlocksize", [](Bytes& b) { put16(b, 60, 4096); }, ErrorCode::PayloadHeadInvalid,
     "codec-0 payload must declare max_blocksize 0 (declares 4096)"},
    {"FlacWithBlocksize0", [](Bytes& b) { put16(b, 4, 1); put16(b, 60, 0); }, ErrorCode::PayloadHeadInvalid,
     "codec-1 payload must declare max_blocksize 4096 (declares 0)"},
    {"FlacWithBlocksize4095", [](Bytes& b) { put16(b, 4, 1); put16(b, 60, 4095); }, ErrorCode::PayloadHeadInvalid,
     "codec-1 payload must declare max_blocksize 4096 (declares 4095)"},
};

// The generator names each test after its row, as in
// Rules/DamagedHeadTest.ReportsTheFirstBrokenRule/Magic, so a single rule can be run by filter.
INSTANTIATE_TEST_SUITE_P(Rules, DamagedHeadTest, ::testing::ValuesIn(kDamagedHeads),
                         [](const auto& info) { return std::string(info.param.name); });

// Heads on the edges of the rules, all of which must pass.
TEST(AudiHeadRules, EdgeValuesPass) {
    // Each change keeps plain_bytes in step with the fields it touches, for example 100 frames * 8
    // channels * 2 bytes = 1600, so the edge value is the one thing under test.
    std::vector<std::pair<const char*, std::function<void(AudiHead&)>>> edges = {
        {"rate 1000000, 8 channels",
         [](AudiHead& h) { h.sample_rate = 1000000; h.channels = 8; h.plain_bytes = 1600; }},
        {"rate 1", [](AudiHead& h) { h.sample_rate = 1; }},
        {"flags 0", [](AudiHead& h) { h.flags = 0; }},
        {"frames at the limit",
         [](AudiHead& h) { h.frames = kMaxPayloadFrames; h.plain_bytes = kMaxPayloadFrames * 4; }},
        {"zero frames", [](AudiHead& h) { h.frames = 0; h.plain_bytes = 0; }},
        {"float raw", [](AudiHead& h) { h.bits = 32; h.plain_bytes = 800; }},
        {"head role", [](AudiHead& h) { h.role = kRoleHead; }},
        {"tail at frame 1", [](AudiHead& h) { h.role = kRoleTail; h.first_frame = 1; }},
        {"flac 24-bit",
         [](AudiHead& h) { h.codec = 1; h.bits = 24; h.plain_bytes = 600; h.max_blocksize = 4096; }},
    };
    for (const auto& [name, change] : edges) {
        AudiHead h = goodRawHead();
        change(h);
        Bytes b(64, 0);
        // Build only the head: frames at the limit would need 256 MiB of codec bytes.
        const Bytes codec = h.codec == kCodecFlac ? Bytes{'f', 'L', 'a', 'C'} : Bytes{};
        // The builder wants exactly plain_bytes of raw codec data, so raw heads are built as
        // zero-frame payloads with no codec bytes. FLAC needs just its marker and keeps its real
        // counts.
        AudiHead small = h;
        if (h.codec == kCodecRawPcm) {
            small.frames = 0;
            small.plain_bytes = 0;
        }
        auto built = buildAudiPayload(small, codec);
        ASSERT_TRUE(built.ok()) << name << ": " << built.error().message;
        b.assign(built.value().begin(), built.value().begin() + 64);
        // Puts the real frames and plain_bytes back at offsets 24 and 32. Without this the parser
        // would see the zeroed counts of the raw heads and the comparison below would fail.
        put64(b, 24, h.frames);
        put64(b, 32, h.plain_bytes);
        auto parsed = parseAudiHead(b);
        ASSERT_TRUE(parsed.ok()) << name << ": " << parsed.error().message;
        expectSameHead(parsed.value(), h);
    }
}

// The builder applies the parser's head rules and adds checks on the codec bytes, which the parser
// never sees because it is given the head alone.
TEST(AudiPayloadBuild, RefusesWhatAReaderWouldRefuse) {
    struct Case {
        const char* name;
        AudiHead head;
        Bytes codec;
        ErrorCode code;
        std::string message;
    };
    // Used with three codec bytes, which do not match plain_bytes 400 either; the expected message
    // shows that head rules are checked before the codec bytes.
    AudiHead badRate = goodRawHead();
    badRate.sample_rate = 0;
    AudiHead flac = goodFlacHead();
    const std::vector<Case> cases = {
        {"raw one byte short", goodRawHead(), Bytes(399, 0), ErrorCode::PayloadHeadInvalid,
         "codec-0 payload carries 399 codec bytes but plain_bytes=400"},
        {"raw one byte long", goodRawHead(), Bytes(401, 0), ErrorCode::PayloadHeadInvalid,
         "codec-0 payload carries 401 codec bytes but plain_bytes=400"},
        {"flac marker cut", flac, Bytes{'f', 'L', 'a'}, ErrorCode::PayloadHeadInvalid,
         "codec-1 payload does not start with a FLAC stream ('fLaC')"},
        {"flac marker wrong", flac, Bytes{'f', 'L', 'a', 'c', 0}, ErrorCode::PayloadHeadInvalid,
         "codec-1 payload does not start with a FLAC stream ('fLaC')"},
        {"flac empty", flac, Bytes{}, ErrorCode::PayloadHeadInvalid,
         "codec-1 payload does not start with a FLAC stream ('fLaC')"},
        {"head rule first", badRate, Bytes(3, 0), ErrorCode::PayloadHeadInvalid,
         "payload head declares sample_rate=0; the limit is 1000000"},
    };
    // ASSERT leaves the whole test at the first case that is wrongly accepted, since there is no
    // error to read then; wrong codes or messages let the loop go on.
    for (const Case& c : cases) {
        auto built = buildAudiPayload(c.head, c.codec);
        ASSERT_FALSE(built.ok()) << c.name;
        EXPECT_EQ(built.error().code, c.code) << c.name;
        EXPECT_EQ(built.error().message, c.message) << c.name;
    }
}

}  // namespace
}  // namespace tw6::fmt
