#include "format/FlacDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "format/AudioPayload.h"
#include "format/PayloadCodec.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"

namespace tw6::fmt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EncodedFlac;
using test::FlacStreamSpec;

Result<Bytes> decodeAsDeclared(const Bytes& flac, int bits, int channels, std::uint64_t frames,
                               unsigned rate = 48000) {
    return flacDecodeToPacked(flac, bits, channels, rate, frames);
}

void expectFailure(const Result<Bytes>& r, ErrorCode code, const std::string& message) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
}

class FlacRoundTrip : public ::testing::TestWithParam<FlacStreamSpec> {};

TEST_P(FlacRoundTrip, DecodesToThePackedPcmThatWasEncoded) {
    const FlacStreamSpec shape = GetParam();
    const EncodedFlac s = test::makeFlacStream(shape);
    auto decoded = decodeAsDeclared(s.bytes, shape.bits, shape.channels, shape.frames, shape.sampleRate);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value().size(), shape.frames * shape.channels * (shape.bits / 8));
    EXPECT_TRUE(decoded.value() == s.packed);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, FlacRoundTrip,
    ::testing::Values(FlacStreamSpec{16, 1, 44100, 4096 * 3, false, 1},      // whole blocks only
                      FlacStreamSpec{16, 2, 48000, 4096 * 5 + 17, true, 2},  // short last block
                      FlacStreamSpec{24, 1, 96000, 1000, false, 3},          // a single short block
                      FlacStreamSpec{24, 2, 48000, 4096 * 4 + 4095, true, 4},
                      FlacStreamSpec{16, 8, 8000, 5000, false, 5}),
    [](const auto& info) {
        const FlacStreamSpec& s = info.param;
        return std::to_string(s.bits) + "bit" + std::to_string(s.channels) + "ch" + std::to_string(s.frames) +
               (s.seekTable ? "Seektable" : "");
    });

TEST(FlacDecode, PacksSamplesInterleavedLittleEndian) {
    // Two frames of 24-bit stereo: left, right, left, right, each 3 bytes.
    const Bytes packed = {0x01, 0x02, 0x03, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    const EncodedFlac s = test::encodeFlac(packed, 24, 2, 48000, false);
    auto decoded = decodeAsDeclared(s.bytes, 24, 2, 2);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value(), packed);
}

TEST(FlacDecode, RefusesGeometriesItCannotProduce) {
    const Bytes none;
    expectFailure(decodeAsDeclared(none, 32, 2, 10), ErrorCode::FlacError,
                  "codec-1 decode supports 16/24-bit (head declares 32)");
    expectFailure(decodeAsDeclared(none, 8, 2, 10), ErrorCode::FlacError,
                  "codec-1 decode supports 16/24-bit (head declares 8)");
    for (int channels : {0, 9, -1})
        expectFailure(decodeAsDeclared(none, 16, channels, 10), ErrorCode::FlacError,
                      "codec-1 decode geometry out of range");
    expectFailure(decodeAsDeclared(none, 16, 2, kMaxPayloadFrames + 1), ErrorCode::FlacError,
                  "codec-1 decode geometry out of range");
}

TEST(FlacDecode, StreamWithoutStreamInfoFails) {
    expectFailure(decodeAsDeclared({}, 16, 2, 0), ErrorCode::FlacError, "FLAC stream carries no STREAMINFO");
    const Bytes garbage(100, 0x5A);
    auto r = decodeAsDeclared(garbage, 16, 2, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::FlacError);
}

TEST(FlacDecode, EmptyStreamMatchesOnlyAZeroFrameHead) {
    const EncodedFlac s = test::encodeFlac({}, 16, 2, 48000, false);
    auto decoded = decodeAsDeclared(s.bytes, 16, 2, 0);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(decoded.value().empty());
    expectFailure(decodeAsDeclared(s.bytes, 16, 2, 100), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/48000Hz/0f) disagrees with the PCMA head (2ch/16b/48000Hz/100f)");
}

TEST(FlacDecode, StreamInfoMustMatchEveryDeclaredField) {
    const EncodedFlac s = test::makeFlacStream({16, 2, 44100, 5000, false, 7});
    expectFailure(decodeAsDeclared(s.bytes, 16, 2, 5000, 48000), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/44100Hz/5000f) disagrees with the PCMA head (2ch/16b/48000Hz/5000f)");
    expectFailure(decodeAsDeclared(s.bytes, 24, 2, 5000, 44100), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/44100Hz/5000f) disagrees with the PCMA head (2ch/24b/44100Hz/5000f)");
    expectFailure(decodeAsDeclared(s.bytes, 16, 1, 5000, 44100), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/44100Hz/5000f) disagrees with the PCMA head (1ch/16b/44100Hz/5000f)");
    expectFailure(decodeAsDeclared(s.bytes, 16, 2, 4999, 44100), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/44100Hz/5000f) disagrees with the PCMA head (2ch/16b/44100Hz/4999f)");
}

TEST(FlacDecode, FrameGeometryMustMatchTheHeadEvenWhenStreamInfoDoes) {
    EncodedFlac s = test::makeFlacStream({16, 2, 48000, 5000, false, 8});
    test::patchStreamInfoChannels(s.bytes, 1);
    expectFailure(decodeAsDeclared(s.bytes, 16, 1, 5000), ErrorCode::GeometryMismatch,
                  "FLAC frame geometry disagrees with the PCMA head");
}

TEST(FlacDecode, AudioMustHoldExactlyTheDeclaredFrames) {
    const std::uint64_t declared = 4096 * 3;
    // One block more than STREAMINFO and the head declare: refused as it arrives.
    EncodedFlac longer = test::makeFlacStream({16, 2, 48000, declared + 4096, false, 9});
    test::patchStreamInfoTotal(longer.bytes, declared);
    expectFailure(decodeAsDeclared(longer.bytes, 16, 2, declared), ErrorCode::PlainBytesMismatch,
                  "FLAC stream decodes past the declared 12288 frames");

    // One block fewer.
    EncodedFlac shorter = test::makeFlacStream({16, 2, 48000, declared - 4096, false, 9});
    test::patchStreamInfoTotal(shorter.bytes, declared);
    expectFailure(decodeAsDeclared(shorter.bytes, 16, 2, declared), ErrorCode::PlainBytesMismatch,
                  "FLAC stream decoded 8192 frames; the PCMA head declares 12288");

    // A disagreeing STREAMINFO is recorded first and wins over the extra block.
    expectFailure(decodeAsDeclared(longer.bytes, 16, 2, declared - 1), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/48000Hz/12288f) disagrees with the PCMA head (2ch/16b/48000Hz/12287f)");
}

TEST(FlacDecode, DamagedAudioReportsTheFirstStreamError) {
    EncodedFlac s = test::makeFlacStream({16, 2, 48000, 4096 * 4, false, 10});
    // Inside block 1, away from its header: the frame checksum no longer matches.
    s.bytes[s.blockOffsets[1] + 200] ^= 0x10;
    auto r = decodeAsDeclared(s.bytes, 16, 2, 4096 * 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::FlacError);
    EXPECT_EQ(r.error().message.rfind("libFLAC error callback: FLAC__STREAM_DECODER_ERROR_STATUS_", 0), 0u)
        << r.error().message;

    // When a later block also mismatches the head, the stream error still wins.
    test::patchStreamInfoTotal(s.bytes, 4096 * 2);
    auto both = decodeAsDeclared(s.bytes, 16, 2, 4096 * 2);
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().message, r.error().message);
}

TEST(FlacDecode, TruncatedStreamFails) {
    EncodedFlac s = test::makeFlacStream({24, 2, 48000, 4096 * 3, false, 11});
    s.bytes.resize(s.blockOffsets[2] + 50);
    auto r = decodeAsDeclared(s.bytes, 24, 2, 4096 * 3);
    ASSERT_FALSE(r.ok());
    // libFLAC meets the end inside a block and reports it as a stream error.
    EXPECT_EQ(r.error().code, ErrorCode::FlacError);
    EXPECT_EQ(r.error().message.rfind("libFLAC error callback: ", 0), 0u) << r.error().message;
}

// The whole decode could append the blocks of these streams and get the audio
// right, but the streamed reader could not place them: refused here too.
TEST(FlacDecode, StreamsNotCutIn4096FrameBlocksAreRefused) {
    for (const test::MisCutFlac& c : test::makeMisCutFlacStreams(16, 2, 4096 * 12 + 1808)) {
        SCOPED_TRACE(c.name);
        expectFailure(decodeAsDeclared(c.stream.bytes, 16, 2, c.frames), ErrorCode::FlacError, c.fault);
        // Through the codec registry, as every payload reader decodes.
        registerFlacCodec();
        const CodecGeometry geometry{16, 2, 48000, c.frames, c.frames * 4};
        expectFailure(decodePayloadCodec(kCodecFlac, c.stream.bytes, geometry), ErrorCode::FlacError, c.fault);
        if (!c.anyCutDecodes) continue;
        auto any = flacDecodeToPacked(c.stream.bytes, 16, 2, 48000, c.frames, FlacBlocking::AnyBlockSize);
        ASSERT_TRUE(any.ok()) << any.error().message;
        EXPECT_TRUE(any.value() == c.stream.packed);
    }
}

TEST(FlacDecode, StreamInfoDisagreeingWithTheHeadIsReportedBeforeItsBlockSizes) {
    EncodedFlac s = test::makeFlacStream({16, 2, 48000, 5000, false, 13});
    test::patchStreamInfoBlockSizes(s.bytes, 4095, 4096);
    expectFailure(decodeAsDeclared(s.bytes, 16, 2, 4999), ErrorCode::GeometryMismatch,
                  "FLAC STREAMINFO (2ch/16b/48000Hz/5000f) disagrees with the PCMA head (2ch/16b/48000Hz/4999f)");
}

TEST(FlacDecode, OneShortBlockMayBeDeclaredByItsOwnSize) {
    EncodedFlac s = test::makeFlacStream({24, 1, 48000, 1000, false, 14});
    test::patchStreamInfoBlockSizes(s.bytes, 1000, 1000);
    auto decoded = decodeAsDeclared(s.bytes, 24, 1, 1000);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(decoded.value() == s.packed);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space than any limit here
#else
constexpr bool kSanitized = false;
#endif

// The environment variables that make this test program the child below:
// the stream it decodes, and the room it leaves itself.
constexpr const char* kRoomlessChild = "TW6_FLAC_ROOMLESS_STREAM";
constexpr const char* kRoomlessChildRoom = "TW6_FLAC_ROOMLESS_ROOM";

// libFLAC allocates its buffers with the C allocator and tells of one that
// failed only in its state, or as it tells of a damaged stream: a decoder
// without room in the address space fails as memory that ran out, never as a
// damaged stream. A fresh child (this test program started again, so that
// its allocator holds no free room from earlier tests) reads the stream,
// then limits its address space to what it holds and a little more, and
// decodes it. With 64 KiB the decoder's bit reader (512 KiB) does not fit,
// and libFLAC says so in its state. With 1 MiB the decoder fits but the
// room a decoder may need (4 MiB) does not; a stream that then fails as
// damaged cannot be told from one whose decoder ran out, and fails as
// memory too.
TEST(FlacDecode, ADecoderWithoutRoomFailsAsMemoryThatRanOut) {
    if (const char* path = std::getenv(kRoomlessChild)) {
        std::ifstream in(path, std::ios::binary);
        const Bytes flac((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* room = std::getenv(kRoomlessChildRoom);
        if (room == nullptr) ::_exit(3);
        // Large blocks come from fresh mappings, as in a program that has not
        // yet freed any, not from room an earlier test left behind.
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        ::malloc_trim(0);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlimit limit{static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + std::atol(room)), RLIM_INFINITY};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const auto decoded = flacDecodeToPacked(flac, 24, 2, 48000, 4096);
        ::_exit(decoded.ok() ? 1 : decoded.error().code == ErrorCode::AllocationFailed ? 0 : 2);
    }
    if (kSanitized) GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    const test::TempDir dir;
    const EncodedFlac whole = test::makeFlacStream({24, 2, 48000, 4096});
    ASSERT_TRUE(decodeAsDeclared(whole.bytes, 24, 2, 4096).ok());
    // A byte of the frame's audio flipped: the frame's CRC no longer holds.
    Bytes damaged = whole.bytes;
    damaged[damaged.size() - 100] ^= 0x5A;
    const auto asDamaged = decodeAsDeclared(damaged, 24, 2, 4096);
    ASSERT_FALSE(asDamaged.ok());
    ASSERT_EQ(asDamaged.error().code, ErrorCode::FlacError) << asDamaged.error().message;

    const struct {
        const char* what;
        const Bytes& stream;
        long room;
    } cases[] = {
        {"no room for the decoder's own buffers", whole.bytes, 64 << 10},
        {"room for the decoder but not for what a decoder may need", damaged, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("stream.flac");
        test::writeFile(path, c.stream);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv(kRoomlessChild, path.c_str(), 1);
            ::setenv(kRoomlessChildRoom, std::to_string(c.room).c_str(), 1);
            const std::string filter = "--gtest_filter=FlacDecode.ADecoderWithoutRoomFailsAsMemoryThatRanOut";
            ::execl("/proc/self/exe", "FormatTests", filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded anyway, 2: failed as damaged, 3: no limit, 4: no child";
    }
}

TEST(FlacCodec, RegistrationEntersCodec1OnceAndDispatchesToIt) {
    const EncodedFlac s = test::makeFlacStream({16, 1, 48000, 3000, false, 12});
    const CodecGeometry geometry{16, 1, 48000, 3000, 6000};

    registerFlacCodec();
    registerFlacCodec();
    const auto ids = PayloadCodecRegistry::instance().registeredIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kCodecFlac), 1);

    auto decoded = decodePayloadCodec(kCodecFlac, s.bytes, geometry);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value(), s.packed);

    // The geometry's plain_bytes is not what the codec goes by.
    auto ignoresPlainBytes = decodePayloadCodec(kCodecFlac, s.bytes, {16, 1, 48000, 3000, 1});
    ASSERT_TRUE(ignoresPlainBytes.ok());
}

}  // namespace
}  // namespace tw6::fmt
