#include "format/Zov6SampleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "format/Checksums.h"
#include "format/Container.h"
#include "support/AudioLibraries.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"

#include "support/FailingAllocations.h"

// ---- allocation failure injection ----
// While a limit is set, allocations of at least that many bytes succeed until
// the given number of them has been made and fail from then on, as they would
// once a machine runs out of memory. So the source's handling of a failed
// allocation can be watched at each place it allocates, without exhausting
// real memory.
namespace {
std::atomic<std::size_t> gLargeAllocationBytes{0};  // 0: no limit
std::atomic<int> gLargeAllocationsLeft{0};
}  // namespace

bool tw6::test::refuseAllocation(std::size_t n) {
    const std::size_t limit = gLargeAllocationBytes.load(std::memory_order_relaxed);
    return limit != 0 && n >= limit && gLargeAllocationsLeft.fetch_sub(1) <= 0;
}

namespace tw6::fmt {
namespace {

using stream::TailRead;
using stream::TailStatus;
using test::AudioLibrary;
using test::Bytes;
using test::SampleAudioShape;

// Lets `granted` allocations of at least `bytes` succeed, then fails them.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes, int granted = 0) {
        gLargeAllocationsLeft = granted;
        gLargeAllocationBytes = bytes;
    }
    ~AllocationLimit() { gLargeAllocationBytes = 0; }
};

// What the source must deliver for sample `index` of packed PCM, worked out
// here independently of the library's converter.
float expectedValue(const Bytes& pcm, int bits, std::size_t index) {
    const std::uint8_t* p = pcm.data() + index * std::size_t(bits / 8);
    if (bits == 16) return float(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) / 32767.0f;
    if (bits == 24) {
        const std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
        return float(v) * (1.0f / 2147483648.0f);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A value no conversion produces, to see which buffer slots were written.
constexpr float kUntouched = -7.0f;

struct Planar {
    TailRead result;
    std::vector<std::vector<float>> channels;
};

Planar readPlanar(Zov6SampleSource& source, std::uint32_t sample, std::uint64_t first, std::uint32_t frames,
                  std::size_t buffers) {
    Planar out;
    out.channels.assign(buffers, std::vector<float>(frames, kUntouched));
    std::vector<float*> pointers;
    for (auto& c : out.channels) pointers.push_back(c.data());
    out.result = source.read(sample, first, frames, pointers);
    return out;
}

// Reads [first, first + frames) and compares every delivered value; usable
// from any thread (it only returns a verdict).
::testing::AssertionResult readsAsExpected(Zov6SampleSource& source, std::uint32_t sample, const Bytes& pcm,
                                           int bits, int channels, std::uint64_t first, std::uint32_t frames) {
    const std::uint64_t total = pcm.size() / (std::size_t(bits / 8) * channels);
    const auto got = readPlanar(source, sample, first, frames, std::size_t(channels));
    const std::uint64_t want = std::min<std::uint64_t>(frames, total - first);
    if (got.result.status != TailStatus::Ok)
        return ::testing::AssertionFailure() << "read " << first << "+" << frames << " of sample " << sample
                                             << " failed: " << source.lastError().message;
    if (got.result.frames != want)
        return ::testing::AssertionFailure() << "read " << first << "+" << frames << " delivered "
                                             << got.result.frames << " frames, expected " << want;
    for (int c = 0; c < channels; ++c)
        for (std::uint64_t t = 0; t < want; ++t) {
            const float e = expectedValue(pcm, bits, std::size_t((first + t) * channels + c));
            if (got.channels[c][t] != e)
                return ::testing::AssertionFailure() << "sample " << sample << " channel " << c << " frame "
                                                     << first + t << ": " << got.channels[c][t] << " != " << e;
        }
    return ::testing::AssertionSuccess();
}

// Changes one byte of a file in place, as damage on disk would (the open
// source keeps reading the same file).
void flipByteOnDisk(const std::string& path, std::uint64_t offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(offset));
    char c = 0;
    f.read(&c, 1);
    c = char(c ^ 0x5A);
    f.seekp(std::streamoff(offset));
    f.write(&c, 1);
}

// The same change with the chunk's CRC trailer made to match it again, as a
// deliberate edit would: only the directory's content hash still tells.
void editByteKeepingCrc(const std::string& path, ChunkType type, std::uint64_t uid, std::uint64_t payloadOffset) {
    Bytes file = test::readFile(path);
    const auto at = test::chunkOffset(file, type, uid);
    ASSERT_TRUE(at.has_value());
    const std::uint64_t length = loadLe64(file.data() + *at + 8);
    file[*at + kChunkHeaderBytes + payloadOffset] ^= 0x5A;
    test::putLe32(file, *at + kChunkHeaderBytes + length, crc32c(file.data() + *at, kChunkHeaderBytes + length));
    test::writeFile(path, file);
}

class SampleSourceTest : public ::testing::Test {
protected:
    std::string write(const test::BuiltLibrary& lib, const std::string& name = "lib.zov") {
        const std::string path = dir_.file(name);
        auto written = writeZov6(path, lib.model, lib.blobs);
        EXPECT_TRUE(written.ok()) << written.error().message;
        return path;
    }

    std::unique_ptr<Zov6SampleSource> openOk(const std::string& path) {
        auto source = Zov6SampleSource::open(path);
        EXPECT_TRUE(source.ok()) << source.error().message;
        return source.ok() ? std::move(source.value()) : nullptr;
    }

    // File offset of payload byte `payloadOffset` of one chunk.
    std::uint64_t payloadByte(const std::string& path, ChunkType type, std::uint64_t uid, std::uint64_t payloadOffset) {
        const auto at = test::chunkOffset(test::readFile(path), type, uid);
        EXPECT_TRUE(at.has_value());
        return at.value_or(0) + kChunkHeaderBytes + payloadOffset;
    }

    test::TempDir dir_;
};

// ---- reading ----

TEST_F(SampleSourceTest, EveryFormatReadsBackWithinAndAcrossItsParts) {
    // {channels, bits, rate, frames, tail frames, codec, seed}
    const std::vector<SampleAudioShape> shapes = {
        {1, 16, 48000, 5000, 0, 0, 1},      {2, 16, 44100, 10000, 7000, 0, 2}, {1, 24, 48000, 3000, 1000, 0, 3},
        {2, 24, 96000, 4000, 0, 0, 4},      {1, 32, 48000, 2500, 1500, 0, 5},  {2, 32, 48000, 6000, 2000, 0, 6},
        {1, 16, 48000, 25000, 20000, 1, 7}, {2, 16, 48000, 21000, 13000, 1, 8}, {1, 24, 44100, 15000, 9000, 1, 9},
        {2, 24, 48000, 18000, 10000, 1, 10}, {2, 16, 48000, 9000, 0, 1, 11},
    };
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->sampleCount(), shapes.size());

    for (std::uint32_t i = 0; i < shapes.size(); ++i) {
        const auto& s = shapes[i];
        SCOPED_TRACE(testing::Message() << "sample " << i << ": " << s.channels << "ch " << s.bits << "-bit codec "
                                        << s.codec << (s.tailFrames ? " split" : " whole"));
        EXPECT_EQ(source->totalFrames(i), s.frames);
        EXPECT_EQ(source->channels(i), s.channels);
        const std::uint64_t head = s.frames - s.tailFrames;
        const auto& pcm = lib.pcm[i];
        const auto check = [&](std::uint64_t first, std::uint32_t n) {
            EXPECT_TRUE(readsAsExpected(*source, i, pcm, s.bits, s.channels, first, n));
        };
        check(10, 90);                    // inside the head, from its cache
        check(head - 33, 66);             // over the head/tail edge in one call
        check(s.frames - 700, 400);       // inside the tail (or late in a whole sample)
        check(s.frames - 5, 1000);        // cut at the end
        check(0, std::uint32_t(s.frames));  // everything at once
        for (std::uint64_t f = 0; f < s.frames; f += 4001) check(f, 4001);  // front to back in pieces
        check(s.frames / 2, 123);         // back into the middle
    }
}

TEST_F(SampleSourceTest, RangesOutsideASampleAreRefused) {
    const AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 500, 200, 0, 1}, {2, 16, 48000, 300, 0, 0, 2}});
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);
    std::vector<float> a(600, kUntouched), b(600, kUntouched);
    std::vector<float*> buffers{a.data(), b.data()};

    struct Case {
        std::uint32_t sample;
        std::uint64_t first;
        std::uint32_t frames;
        TailStatus status;
        std::uint32_t delivered;
    };
    const Case cases[] = {
        {2, 0, 10, TailStatus::OutOfRange, 0},           // one past the last sample
        {0xFFFFFFFFu, 0, 10, TailStatus::OutOfRange, 0},
        {0, 500, 10, TailStatus::OutOfRange, 0},         // first frame at the end
        {0, 501, 10, TailStatus::OutOfRange, 0},
        {1, 300, 0, TailStatus::OutOfRange, 0},
        {0, 0, 0, TailStatus::Ok, 0},                    // nothing asked, nothing delivered
        {0, 490, 600, TailStatus::Ok, 10},               // cut at the end
        {1, 299, 5, TailStatus::Ok, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << c.sample << " first " << c.first << " frames " << c.frames);
        const TailRead r = source->read(c.sample, c.first, c.frames, buffers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.frames, c.delivered);
    }
    EXPECT_EQ(source->totalFrames(2), 0u);
    EXPECT_EQ(source->channels(2), 0u);
    EXPECT_EQ(source->totalFrames(0xFFFFFFFFu), 0u);
    // Refusals are not failures: nothing was recorded.
    EXPECT_EQ(source->lastError().code, ErrorCode::ReadIo);
    EXPECT_EQ(source->lastError().message, "");
}

TEST_F(SampleSourceTest, ChannelBuffersAndSampleChannelsNeedNotMatch) {
    const AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 400, 100, 0, 1}, {2, 24, 48000, 400, 100, 0, 2}});
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);

    // Mono into two buffers: only the first is written.
    auto mono = readPlanar(*source, 0, 250, 100, 2);
    ASSERT_EQ(mono.result.status, TailStatus::Ok);
    for (std::size_t t = 0; t < 100; ++t) EXPECT_EQ(mono.channels[0][t], expectedValue(lib.pcm[0], 16, 250 + t));
    EXPECT_TRUE(std::all_of(mono.channels[1].begin(), mono.channels[1].end(), [](float v) { return v == kUntouched; }));

    // Stereo into one buffer: channel 0 only.
    auto left = readPlanar(*source, 1, 250, 100, 1);
    ASSERT_EQ(left.result.status, TailStatus::Ok);
    for (std::size_t t = 0; t < 100; ++t) EXPECT_EQ(left.channels[0][t], expectedValue(lib.pcm[1], 24, (250 + t) * 2));

    // A null buffer skips its channel.
    std::vector<float> right(100, kUntouched);
    std::vector<float*> onlyRight{nullptr, right.data()};
    ASSERT_EQ(source->read(1, 250, 100, onlyRight).status, TailStatus::Ok);
    for (std::size_t t = 0; t < 100; ++t) EXPECT_EQ(right[t], expectedValue(lib.pcm[1], 24, (250 + t) * 2 + 1));

    // No buffers at all: the frames are still counted.
    EXPECT_EQ(source->read(1, 0, 50, {}).frames, 50u);
}

TEST_F(SampleSourceTest, SamplesWithoutFramesAreNeitherDecodedNorRead) {
    const AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 0, 0, 0, 1}, {1, 16, 48000, 100, 0, 0, 2}});
    const std::string path = write(lib.built);
    // Damage that a verification of the empty sample's payload would find.
    flipByteOnDisk(path, payloadByte(path, chunk::kAudi, 2, 45));
    auto source = openOk(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->cachedHeadCount(), 1u);
    EXPECT_EQ(source->totalFrames(0), 0u);
    std::vector<float> buf(10);
    std::vector<float*> buffers{buf.data()};
    EXPECT_EQ(source->read(0, 0, 10, buffers).status, TailStatus::OutOfRange);
    EXPECT_TRUE(readsAsExpected(*source, 1, lib.pcm[1], 16, 1, 0, 100));
}

// ---- index checks ----


test::RawChunk& chunkIn(std::vector<test::RawChunk>& chunks, ChunkType type, std::uint64_t uid) {
    for (auto& c : chunks)
        if (c.type == type && c.uid == uid) return c;
    throw std::runtime_error("no such chunk");
}

void eraseChunk(std::vector<test::RawChunk>& chunks, ChunkType type, std::uint64_t uid) {
    std::erase_if(chunks, [&](const test::RawChunk& c) { return c.type == type && c.uid == uid; });
}

TEST_F(SampleSourceTest, OpenRefusesPayloadsThatDisagreeWithTheirRows) {
    // Sample uid 1: AUDI 2 (400 frames) + AUDT 3 (600 frames), raw stereo
    // 16-bit. Sample uid 4: AUDI 5, whole, 1000 frames.
    using Chunks = std::vector<test::RawChunk>;
    struct Case {
        const char* name;
        std::function<void(test::BuiltLibrary&)> model;  // before writing
        std::function<void(Chunks&)> chunks;             // reassembled with fresh checksums
        std::function<void(Bytes&)> file;                // raw damage
        ErrorCode code;
        std::string message;
    };
    const auto audi = [](Chunks& c) -> Bytes& { return chunkIn(c, chunk::kAudi, 2).payload; };
    const auto audt = [](Chunks& c) -> Bytes& { return chunkIn(c, chunk::kAudt, 3).payload; };
    const auto whole = [](Chunks& c) -> Bytes& { return chunkIn(c, chunk::kAudi, 5).payload; };
    const std::vector<Case> cases = {
        // Loading the model already refuses rows whose payloads are missing;
        // the source hands that failure on unchanged.
        {"AUDI missing", {}, [](Chunks& c) { eraseChunk(c, chunk::kAudi, 2); }, {}, ErrorCode::ModelInvalid,
         "sample uid 1 references AUDI uid 2 but the directory has no such chunk"},
        {"AUDT missing", {}, [](Chunks& c) { eraseChunk(c, chunk::kAudt, 3); }, {}, ErrorCode::ModelInvalid,
         "sample uid 1 references AUDT uid 3 but the directory has no such chunk"},
        {"AUDI short", {}, [&](Chunks& c) { audi(c).resize(63); }, {}, ErrorCode::PayloadHeadInvalid,
         "sample uid 1: AUDI payload shorter than the 64-byte head"},
        {"AUDT short", {}, [&](Chunks& c) { audt(c).resize(10); }, {}, ErrorCode::PayloadHeadInvalid,
         "sample uid 1: AUDT payload shorter than the 64-byte head"},
        {"AUDI head unreadable", {}, [&](Chunks& c) { audi(c)[0] = 'X'; }, {}, ErrorCode::PayloadHeadInvalid,
         "payload head magic is not 'PCMA'"},
        {"AUDT head unreadable", {}, [&](Chunks& c) { audt(c)[6] = 20; }, {}, ErrorCode::PayloadHeadInvalid,
         "payload head declares bits=20 (legal: 16, 24, 32)"},
        {"raw AUDI longer than its PCM", {}, [&](Chunks& c) { audi(c).push_back(0); }, {},
         ErrorCode::PayloadHeadInvalid, "sample uid 1: codec-0 AUDI length 1665 != 64 + plain_bytes 1600"},
        {"raw AUDT shorter than its PCM", {}, [&](Chunks& c) { audt(c).resize(audt(c).size() - 4); }, {},
         ErrorCode::PayloadHeadInvalid, "sample uid 1: codec-0 AUDT length 2460 != 64 + plain_bytes 2400"},
        {"head payload marked whole", {}, [&](Chunks& c) { audi(c)[14] = kRoleWhole; }, {}, ErrorCode::ModelInvalid,
         "sample uid 1: AUDI role must be 'head' (1) when an AUDT exists"},
        {"tail payload marked head",
         {},
         [&](Chunks& c) {
             audt(c)[14] = kRoleHead;
             test::putLe64(audt(c), 16, 0);
         },
         {}, ErrorCode::ModelInvalid, "sample uid 1: AUDT role must be 'tail' (2)"},
        {"tail starts late", {}, [&](Chunks& c) { test::putLe64(audt(c), 16, 401); }, {}, ErrorCode::ModelInvalid,
         "sample uid 1: AUDT first_frame 401 != AUDI frames 400"},
        {"tail rate differs", {}, [&](Chunks& c) { test::putLe32(audt(c), 8, 44100); }, {}, ErrorCode::ModelInvalid,
         "sample uid 1: AUDT geometry/codec disagrees with its AUDI"},
        {"whole payload marked head", {}, [&](Chunks& c) { whole(c)[14] = kRoleHead; }, {}, ErrorCode::ModelInvalid,
         "sample uid 4: AUDI role must be 'whole' (0) when no AUDT exists"},
        {"row frames", [](test::BuiltLibrary& l) { l.model.samples[1].frames = 1001; }, {}, {},
         ErrorCode::ModelInvalid, "sample uid 4: SMPL frames 1001 != payload frames 1000"},
        {"row head_frames", [](test::BuiltLibrary& l) { l.model.samples[0].head_frames = 399; }, {}, {},
         ErrorCode::ModelInvalid, "sample uid 1: SMPL head_frames 399 != 400"},
        {"row rate", [](test::BuiltLibrary& l) { l.model.samples[0].rate = 44100; }, {}, {}, ErrorCode::ModelInvalid,
         "sample uid 1: SMPL rate disagrees with the payload head"},
        {"row bits", [](test::BuiltLibrary& l) { l.model.samples[0].bits = 24; }, {}, {}, ErrorCode::ModelInvalid,
         "sample uid 1: SMPL bits disagrees with the payload head"},
        {"row channels", [](test::BuiltLibrary& l) { l.model.samples[1].channels = 1; }, {}, {},
         ErrorCode::ModelInvalid, "sample uid 4: SMPL channels disagrees with the payload head"},
        {"row codec", [](test::BuiltLibrary& l) { l.model.samples[1].codec = 1; }, {}, {}, ErrorCode::ModelInvalid,
         "sample uid 4: SMPL codec disagrees with the payload head"},
        {"three channels",
         [](test::BuiltLibrary& l) {
             const Bytes pcm = test::makeSampleAudio(16, 3, 1000, 9);
             auto payload = buildAudiPayload(test::rawHead(16, 3, 48000, pcm), pcm);
             ASSERT_TRUE(payload.ok());
             test::blobOf(l, chunk::kAudi, 5).bytes = payload.value();
             l.model.samples[1].channels = 3;
         },
         {}, {}, ErrorCode::ModelInvalid, "sample uid 4 declares 3 channels; the engine limit is 2"},
        {"decoded audio differs from the head's hash", {}, [&](Chunks& c) { whole(c)[40] ^= 1; }, {},
         ErrorCode::PlainHashMismatch, "sample uid 4 AUDI: decoded packed PCM fails the per-chunk plain_hash"},
        {"head payload damaged on disk", {}, {},
         [](Bytes& f) { f[*test::chunkOffset(f, chunk::kAudi, 5) + kChunkHeaderBytes + 500] ^= 1; },
         ErrorCode::ChunkCrcMismatch, "chunk 'AUDI' uid 5 fails its crc32c trailer"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioLibrary lib = test::makeAudioLibrary({{2, 16, 48000, 1000, 600, 0, 1}, {2, 16, 48000, 1000, 0, 0, 2}});
        if (c.model) c.model(lib.built);
        Bytes file = test::writeLibrary(lib.built);
        ASSERT_FALSE(file.empty());
        if (c.chunks) {
            auto chunks = test::splitFile(file);
            c.chunks(chunks);
            file = test::assembleFile(chunks);
        }
        if (c.file) c.file(file);
        test::writeFile(dir_.file("bad.zov"), file);
        if (c.message.find("directory has no such chunk") == std::string::npos) {
            // The damage must be the source's to find: the file itself opens.
            auto opened = Zov6File::open(dir_.file("bad.zov"));
            ASSERT_TRUE(opened.ok()) << opened.error().message;
        }
        auto source = Zov6SampleSource::open(dir_.file("bad.zov"));
        ASSERT_FALSE(source.ok());
        EXPECT_EQ(source.error().code, c.code);
        EXPECT_EQ(source.error().message, c.message);
    }
}

// Heads are verified on every core at once, yet when several samples are
// damaged the one reported is the one a loop over the samples stops at: the
// first in sample order, whichever worker finds its damage first. The early
// samples are long, so that their checks end after the short later ones.
TEST_F(SampleSourceTest, OfSeveralDamagedSamplesTheFirstInOrderIsReported) {
    enum class Damage {
        Resealed,   // audio changed, chunk sealed again: the decode or plain hash tells
        OnDisk,     // a byte flipped on disk: the CRC trailer tells
        CrcForged,  // flipped with a matching trailer: the directory's hash tells
        HeadHash,   // the head's plain_hash changed, chunk sealed again
    };
    std::vector<SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 24; ++i) {
        const std::uint64_t frames = i < 4 ? 150000 : 3000;
        shapes.push_back({std::uint16_t(1 + i % 2), std::uint16_t(i % 3 == 2 ? 24 : 16), 48000, frames, 0,
                         std::uint16_t(i % 2), i + 1});
    }
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    const Bytes sound = test::writeLibrary(lib.built);
    ASSERT_FALSE(sound.empty());
    // Sample i has row uid 2i + 1 and AUDI uid 2i + 2.
    const auto audiUid = [](std::size_t sample) { return std::uint64_t(2 * sample + 2); };

    const auto damaged = [&](const std::vector<std::pair<std::size_t, Damage>>& damage) {
        auto chunks = test::splitFile(sound);
        for (const auto& [sample, kind] : damage) {
            Bytes& payload = chunkIn(chunks, chunk::kAudi, audiUid(sample)).payload;
            if (kind == Damage::Resealed) payload[payload.size() - 100] ^= 0x21;
            if (kind == Damage::HeadHash) payload[40] ^= 1;
        }
        Bytes file = test::assembleFile(chunks);
        for (const auto& [sample, kind] : damage) {
            const std::uint64_t at = *test::chunkOffset(file, chunk::kAudi, audiUid(sample));
            const std::uint64_t length = loadLe64(file.data() + at + 8);
            file[at + kChunkHeaderBytes + length / 2] ^= 0x5A;
            if (kind == Damage::CrcForged)
                test::putLe32(file, at + kChunkHeaderBytes + length,
                              crc32c(file.data() + at, kChunkHeaderBytes + length));
            if (kind == Damage::Resealed || kind == Damage::HeadHash) file[at + kChunkHeaderBytes + length / 2] ^= 0x5A;
        }
        return file;
    };
    const auto openBytes = [&](const Bytes& file, const std::string& name) {
        test::writeFile(dir_.file(name), file);
        return Zov6SampleSource::open(dir_.file(name));
    };

    using D = Damage;
    const std::vector<std::vector<std::pair<std::size_t, Damage>>> cases = {
        {{1, D::OnDisk}, {10, D::Resealed}, {20, D::Resealed}},
        {{3, D::Resealed}, {5, D::OnDisk}, {23, D::CrcForged}},
        {{0, D::HeadHash}, {1, D::OnDisk}},
        {{22, D::HeadHash}, {2, D::CrcForged}},
        {{17, D::Resealed}, {18, D::OnDisk}, {19, D::CrcForged}, {21, D::HeadHash}},
        {{23, D::OnDisk}},
    };
    for (const auto& damage : cases) {
        const auto first = *std::min_element(damage.begin(), damage.end());
        SCOPED_TRACE("first damaged sample " + std::to_string(first.first));
        // What the open reports with only that sample damaged.
        auto alone = openBytes(damaged({first}), "alone.zov");
        ASSERT_FALSE(alone.ok());
        const Bytes file = damaged(damage);
        for (int repeat = 0; repeat < 25; ++repeat) {
            auto opened = openBytes(file, "several.zov");
            ASSERT_FALSE(opened.ok());
            ASSERT_EQ(opened.error().code, alone.error().code) << opened.error().message;
            ASSERT_EQ(opened.error().message, alone.error().message);
        }
    }
    // The sound library opens and reads back whole.
    auto source = openBytes(sound, "sound.zov");
    ASSERT_TRUE(source.ok()) << source.error().message;
    for (std::uint32_t i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE(readsAsExpected(*source.value(), i, lib.pcm[i], shapes[i].bits, shapes[i].channels, 0,
                                    std::uint32_t(shapes[i].frames)));
}

TEST_F(SampleSourceTest, RawHeadsKeptInOneBlockReadBackAndGoOneByOne) {
    // 2.5 MB of raw heads: opening keeps them in one block, with a FLAC
    // head and a split sample among them kept apart.
    std::vector<SampleAudioShape> shapes(10, SampleAudioShape{2, 24, 48000, 48000, 0, 0, 1});
    shapes[3].codec = 1;
    shapes[3].bits = 16;
    shapes[6].tailFrames = 15000;
    for (std::uint32_t i = 0; i < shapes.size(); ++i) shapes[i].seed = i + 1;
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    const std::string path = write(lib.built);
    auto source = openOk(path);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->cachedHeadCount(), shapes.size());

    // A head dropped after its last frame gives its memory back; the heads
    // beside it in the block still read whole.
    for (std::uint32_t i = 0; i < shapes.size(); i += 2) {
        const auto& s = shapes[i];
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], s.bits, s.channels, 0, std::uint32_t(s.frames))) << i;
    }
    EXPECT_EQ(source->cachedHeadCount(), shapes.size() / 2);
    for (std::uint32_t i = 1; i < shapes.size(); i += 2) {
        const auto& s = shapes[i];
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], s.bits, s.channels, 17, 20000)) << i;
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], s.bits, s.channels, 0, std::uint32_t(s.frames))) << i;
    }
    EXPECT_EQ(source->cachedHeadCount(), 0u);
    // Heads read again are verified again, into buffers of their own.
    for (std::uint32_t i = 0; i < shapes.size(); ++i) {
        const auto& s = shapes[i];
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], s.bits, s.channels, 1000, 3000)) << i;
    }
}

TEST_F(SampleSourceTest, HeadsReadToTheirEndAreVerifiedAgainAndLeastRecentlyUsedMakesRoom) {
    std::vector<SampleAudioShape> shapes(6, SampleAudioShape{1, 16, 48000, 300, 100, 0, 1});
    for (std::uint32_t i = 0; i < shapes.size(); ++i) shapes[i].seed = i + 1;
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    const std::string path = write(lib.built);
    auto source = openOk(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->cachedHeadCount(), 6u);  // every head decoded once at open

    // Damage the heads of samples 1 and 2 (AUDI uids 5 and 8) after open:
    // only a fresh verification can notice.
    flipByteOnDisk(path, payloadByte(path, chunk::kAudi, 5, 100));
    flipByteOnDisk(path, payloadByte(path, chunk::kAudi, 8, 100));

    EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 0, 200));  // head read to its end
    EXPECT_EQ(source->cachedHeadCount(), 5u);
    EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 0, 10));  // verified again, evicting sample 1
    EXPECT_EQ(source->cachedHeadCount(), 5u);

    auto evicted = readPlanar(*source, 1, 0, 10, 1);
    EXPECT_EQ(evicted.result.status, TailStatus::Failed);
    EXPECT_EQ(evicted.result.frames, 0u);
    EXPECT_EQ(source->lastError().code, ErrorCode::ChunkCrcMismatch);
    EXPECT_EQ(source->lastError().message, "chunk 'AUDI' uid 5 fails its crc32c trailer");

    // Sample 2 is still cached: partial reads are served from memory.
    EXPECT_TRUE(readsAsExpected(*source, 2, lib.pcm[2], 16, 1, 0, 10));
    EXPECT_TRUE(readsAsExpected(*source, 2, lib.pcm[2], 16, 1, 10, 100));
    // Its tail never depended on the head.
    EXPECT_TRUE(readsAsExpected(*source, 2, lib.pcm[2], 16, 1, 250, 50));
    // Once read to the end of its head, it is gone and the damage shows.
    EXPECT_TRUE(readsAsExpected(*source, 2, lib.pcm[2], 16, 1, 110, 100));
    EXPECT_EQ(source->read(2, 0, 1, std::vector<float*>{nullptr}).status, TailStatus::Failed);
    EXPECT_EQ(source->lastError().message, "chunk 'AUDI' uid 8 fails its crc32c trailer");
}

// ---- FLAC tails ----

TEST_F(SampleSourceTest, AtMostEightTailCursorsStayOpen) {
    std::vector<SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 10; ++i) shapes.push_back({2, 16, 48000, 9000, 8900, 1, i + 1});
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->cachedCursorCount(), 0u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], 16, 2, 5000, 100));
        EXPECT_EQ(source->cachedCursorCount(), std::min<std::size_t>(i + 1, 8));
    }
    // Sample 9 keeps its cursor; sample 0 lost its own and gets a new one.
    EXPECT_TRUE(readsAsExpected(*source, 9, lib.pcm[9], 16, 2, 5100, 3000));
    EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 2, 100, 8900));
    EXPECT_EQ(source->cachedCursorCount(), 8u);
}

// A tail stored damaged passes the directory check (the file was written
// that way); only decoding finds it, and only where the damage lies.
TEST_F(SampleSourceTest, TailDecodingFailuresFailOnlyTheReadsThatReachThem) {
    const SampleAudioShape shape{1, 16, 48000, 24096, 20000, 1, 3};
    AudioLibrary lib = test::makeAudioLibrary({shape});
    const std::span<const std::uint8_t> tailPcm = std::span(lib.pcm[0]).subspan(4096 * 2);

    // Short: STREAMINFO promises 20000 frames, the stream holds 12288.
    {
        auto encoded = test::encodeFlac(tailPcm.first(12288 * 2), 16, 1, 48000, false);
        test::patchStreamInfoTotal(encoded.bytes, 20000);
        auto head = test::flacHead(16, 1, 48000, 20000, tailPcm);
        head.role = kRoleTail;
        head.first_frame = 4096;
        auto payload = buildAudiPayload(head, encoded.bytes);
        ASSERT_TRUE(payload.ok());
        test::blobOf(lib.built, chunk::kAudt, 3).bytes = payload.value();
        auto source = openOk(write(lib.built, "short.zov"));
        ASSERT_TRUE(source);
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 4000, 8000));
        auto cut = readPlanar(*source, 0, 4096 + 12000, 1000, 1);
        EXPECT_EQ(cut.result.status, TailStatus::Failed);
        EXPECT_EQ(source->lastError().code, ErrorCode::FlacError);
        EXPECT_EQ(source->lastError().message, "sample uid 1: FLAC tail ended after 288 of 1000 requested frames");
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 4096 + 11000, 1288));
    }

    // Corrupt: one byte inside the fourth block; libFLAC reports a stream
    // error, the cursor dies, and later reads elsewhere use a new one.
    {
        auto encoded = test::encodeFlac(tailPcm, 16, 1, 48000, false);
        ASSERT_GE(encoded.blockOffsets.size(), 5u);
        encoded.bytes[(encoded.blockOffsets[3] + encoded.blockOffsets[4]) / 2] ^= 0x5A;
        auto head = test::flacHead(16, 1, 48000, 20000, tailPcm);
        head.role = kRoleTail;
        head.first_frame = 4096;
        auto payload = buildAudiPayload(head, encoded.bytes);
        ASSERT_TRUE(payload.ok());
        test::blobOf(lib.built, chunk::kAudt, 3).bytes = payload.value();
        auto source = openOk(write(lib.built, "corrupt.zov"));
        ASSERT_TRUE(source);
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 4096, 3 * 4096));
        EXPECT_EQ(readPlanar(*source, 0, 4096 + 3 * 4096 + 10, 100, 1).result.status, TailStatus::Failed);
        EXPECT_EQ(source->lastError().code, ErrorCode::FlacError);
        EXPECT_EQ(source->lastError().message.rfind("libFLAC error callback (streamed read): ", 0), 0u)
            << source->lastError().message;
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 4096 + 100, 500));
        EXPECT_EQ(source->cachedCursorCount(), 2u);  // the dead cursor waits for eviction
    }
}

// A FLAC payload not cut in 4096-frame blocks decodes right as a whole, but
// its streamed reader would place its blocks at the wrong frames. Written
// with fresh checksums, it passes every integrity check; its head is refused
// at open, its tail by every read that reaches it.
TEST_F(SampleSourceTest, FlacPayloadsNotCutIn4096FrameBlocksAreRefused) {
    const SampleAudioShape shape{1, 16, 48000, 4800 + 12000, 12000, 1, 21};
    const std::string streamInfoMin4095 =
        "FLAC STREAMINFO declares blocks of 4095 to 4096 frames; the stream must be cut in 4096-frame blocks";
    const auto codecBytesOf = [](const Bytes& payload) { return Bytes(payload.begin() + kAudiHeadBytes, payload.end()); };
    const auto replaceCodecBytes = [](Bytes& payload, const Bytes& flac) {
        payload.resize(kAudiHeadBytes);
        payload.insert(payload.end(), flac.begin(), flac.end());
    };
    const auto withSizes = [](Bytes flac, unsigned minFrames, unsigned maxFrames) {
        test::patchStreamInfoBlockSizes(flac, minFrames, maxFrames);
        return flac;
    };

    struct Case {
        const char* name;
        std::function<Bytes(const Bytes& tailFlac, std::span<const std::uint8_t> tailPcm)> tail;
        std::string message;
    };
    const Case cases[] = {
        {"STREAMINFO minimum 4095", [&](const Bytes& flac, auto) { return withSizes(flac, 4095, 4096); },
         streamInfoMin4095},
        {"encoded at 4095",
         [](const Bytes&, std::span<const std::uint8_t> pcm) {
             return test::encodeFlac(pcm, 16, 1, 48000, false, 4095).bytes;
         },
         "FLAC STREAMINFO declares blocks of 4095 to 4095 frames; the stream must be cut in 4096-frame blocks"},
        {"4095-frame blocks declared as 4096",
         [&](const Bytes&, std::span<const std::uint8_t> pcm) {
             return withSizes(test::encodeFlac(pcm, 16, 1, 48000, false, 4095).bytes, 4096, 4096);
         },
         "FLAC block at frame 0 holds 4095 frames instead of 4096; only the last block may be shorter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioLibrary lib = test::makeAudioLibrary({shape});
        Bytes& tail = test::blobOf(lib.built, chunk::kAudt, 3).bytes;
        replaceCodecBytes(tail, c.tail(codecBytesOf(tail), std::span(lib.pcm[0]).subspan(4800 * 2)));
        auto source = openOk(write(lib.built, std::string(c.name) + ".zov"));  // tails are not decoded at open
        ASSERT_TRUE(source);
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 0, 4800));
        for (std::uint64_t first : {8896, 4900, 4790, 16000}) {
            const auto r = readPlanar(*source, 0, first, 100, 1);
            EXPECT_EQ(r.result.status, TailStatus::Failed) << "read at " << first;
            EXPECT_EQ(source->lastError().code, ErrorCode::FlacError);
            EXPECT_EQ(source->lastError().message, c.message);
        }
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 100, 200));  // the head still reads
    }

    // The same damage in the head payload, which is decoded whole at open.
    AudioLibrary lib = test::makeAudioLibrary({shape});
    Bytes& head = test::blobOf(lib.built, chunk::kAudi, 2).bytes;
    replaceCodecBytes(head, withSizes(codecBytesOf(head), 4095, 4096));
    auto refused = Zov6SampleSource::open(write(lib.built, "head.zov"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::FlacError);
    EXPECT_EQ(refused.error().message, streamInfoMin4095);
}

// ---- tail payloads are proven against the directory ----

TEST_F(SampleSourceTest, ChangedTailsAreRefusedWhenFirstRead) {
    struct Case {
        const char* name;
        std::uint16_t codec;
        bool keepCrc;  // the edit rewrote the chunk's CRC trailer to match
        ErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {"raw tail damaged", 0, false, ErrorCode::ChunkCrcMismatch, "chunk 'AUDT' uid 3 fails its crc32c trailer"},
        {"raw tail edited", 0, true, ErrorCode::ChunkHashMismatch,
         "chunk 'AUDT' uid 3 fails its DIRC BLAKE2b-128 content hash"},
        {"FLAC tail damaged", 1, false, ErrorCode::ChunkCrcMismatch, "chunk 'AUDT' uid 3 fails its crc32c trailer"},
        {"FLAC tail edited", 1, true, ErrorCode::ChunkHashMismatch,
         "chunk 'AUDT' uid 3 fails its DIRC BLAKE2b-128 content hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tail long enough that its check reads it in several pieces.
        const SampleAudioShape shape{2, 16, 48000, 70000, 66000, c.codec, 4};
        AudioLibrary lib = test::makeAudioLibrary({shape});
        const std::string path = write(lib.built, std::string(c.name) + ".zov");
        // Late in the tail, past every frame the reads below would decode.
        const std::uint64_t at = test::blobOf(lib.built, chunk::kAudt, 3).bytes.size() - 100;
        if (c.keepCrc)
            editByteKeepingCrc(path, chunk::kAudt, 3, at);
        else
            flipByteOnDisk(path, payloadByte(path, chunk::kAudt, 3, at));

        auto source = openOk(path);  // tails are not looked at while opening
        ASSERT_TRUE(source);
        EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 2, 0, 4000));
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed check is not remembered as passed
            auto r = readPlanar(*source, 0, 4010, 100, 2);
            EXPECT_EQ(r.result.status, TailStatus::Failed);
            EXPECT_EQ(source->lastError().code, c.code);
            EXPECT_EQ(source->lastError().message, c.message);
        }
        // A read over the edge delivers nothing either.
        EXPECT_EQ(readPlanar(*source, 0, 3990, 100, 2).result.status, TailStatus::Failed);
    }
}

TEST_F(SampleSourceTest, SoundTailsPassTheirCheckOnce) {
    const AudioLibrary lib =
        test::makeAudioLibrary({{2, 24, 48000, 30000, 25000, 1, 5}, {1, 16, 48000, 30000, 25000, 0, 6}});
    const std::string path = write(lib.built);
    auto source = openOk(path);
    ASSERT_TRUE(source);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const int channels = int(source->channels(i));
        const int bits = i == 0 ? 24 : 16;
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], bits, channels, 20000, 100));
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], bits, channels, 29000, 1000));
        EXPECT_TRUE(readsAsExpected(*source, i, lib.pcm[i], bits, channels, 4000, 26000));
    }
}

// ---- threads ----

TEST_F(SampleSourceTest, ConcurrentReadersGetTheirOwnFrames) {
    const std::vector<SampleAudioShape> shapes = {
        {2, 16, 48000, 30000, 22000, 1, 1}, {1, 24, 48000, 20000, 15000, 1, 2}, {2, 16, 48000, 12000, 8000, 0, 3},
        {1, 32, 48000, 9000, 0, 0, 4},      {2, 24, 48000, 15000, 5000, 0, 5},  {1, 16, 48000, 40000, 36000, 1, 6},
    };
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);

    constexpr int kThreads = 4;
    constexpr int kReadsPerThread = 150;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(std::uint32_t(t + 1));
            for (int r = 0; r < kReadsPerThread && failures[t].empty(); ++r) {
                const auto sample = std::uint32_t(rng() % shapes.size());
                const auto& s = shapes[sample];
                const std::uint64_t first = rng() % s.frames;
                const auto frames = std::uint32_t(1 + rng() % 5000);
                auto verdict = readsAsExpected(*source, sample, lib.pcm[sample], s.bits, s.channels, first, frames);
                if (!verdict) failures[t] = verdict.message();
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// ---- running out of memory ----

TEST_F(SampleSourceTest, OpenReportsExhaustedMemoryAsAFailure) {
    // One 4 MiB head: every allocation of 1 MiB or more belongs to reading,
    // decoding or keeping it. Memory runs out at each of them in turn.
    const AudioLibrary lib = test::makeAudioLibrary({{2, 16, 48000, std::uint64_t{1} << 20, 0, 0, 1}});
    const std::string path = write(lib.built);
    std::vector<std::string> messages;
    for (int granted = 0;; ++granted) {
        ASSERT_LT(granted, 20) << "the open never succeeded";
        auto opened = [&] {
            AllocationLimit limit(std::size_t{1} << 20, granted);
            return Zov6SampleSource::open(path);
        }();
        if (opened.ok()) {
            EXPECT_TRUE(readsAsExpected(*opened.value(), 0, lib.pcm[0], 16, 2, 0, 1000));
            break;
        }
        EXPECT_EQ(opened.error().code, ErrorCode::AllocationFailed) << opened.error().message;
        messages.push_back(opened.error().message);
    }
    // The decode's own allocation is among those that failed.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "not enough memory to open zov sample source"),
              messages.end())
        << ::testing::PrintToString(messages);
}

// The threads of a failed open are gone when it returns, whether a sample
// was damaged or memory ran out in the middle of the parallel checks.
TEST_F(SampleSourceTest, AFailedOpenLeavesNoThreadBehind) {
    const auto threadsNow = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
        return -1;
    };
    std::vector<SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 16; ++i) shapes.push_back({2, 16, 48000, 300000, 0, std::uint16_t(i % 2), i + 1});
    const AudioLibrary lib = test::makeAudioLibrary(shapes);
    const std::string path = write(lib.built);
    const int before = threadsNow();
    // At least nine allocations of 1 MiB or more: the block of the eight raw
    // heads, then each decoded FLAC head. Memory runs out before the block,
    // at the first FLAC head, and among the FLAC heads on the workers.
    for (int granted : {0, 1, 5}) {
        auto opened = [&] {
            AllocationLimit limit(std::size_t{1} << 20, granted);
            return Zov6SampleSource::open(path);
        }();
        ASSERT_FALSE(opened.ok()) << granted;
        EXPECT_EQ(opened.error().code, ErrorCode::AllocationFailed) << opened.error().message;
        EXPECT_EQ(threadsNow(), before) << granted;
    }
    flipByteOnDisk(path, payloadByte(path, chunk::kAudi, 2 * 9 + 2, 5000));
    auto damaged = Zov6SampleSource::open(path);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().message, "chunk 'AUDI' uid 20 fails its crc32c trailer");
    EXPECT_EQ(threadsNow(), before);
}

TEST_F(SampleSourceTest, ReadReportsExhaustedMemoryAndStaysUsable) {
    const AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 600000, 599000, 0, 1}});
    auto source = openOk(write(lib.built));
    ASSERT_TRUE(source);
    std::vector<float> buffer(599000);
    std::vector<float*> buffers{buffer.data()};
    {
        // The tail piece needs 1.2 MB of packed and 2.4 MB of float scratch.
        AllocationLimit limit(std::size_t{1} << 20);
        const TailRead r = source->read(0, 1000, 599000, buffers);
        EXPECT_EQ(r.status, TailStatus::Failed);
        EXPECT_EQ(r.frames, 0u);
    }
    EXPECT_EQ(source->lastError().code, ErrorCode::AllocationFailed);
    EXPECT_EQ(source->lastError().message, "sample uid 1: not enough memory to read its audio");
    EXPECT_TRUE(readsAsExpected(*source, 0, lib.pcm[0], 16, 1, 1000, 599000));
}

// ---- byte source of a streamed tail ----

TEST_F(SampleSourceTest, PayloadByteSourceServesTheCodecBytes) {
    const AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 9000, 5000, 1, 2}});
    const std::string path = write(lib.built);
    auto file = Zov6File::open(path);
    ASSERT_TRUE(file.ok());
    const ChunkInfo* tail = file.value().findChunk(chunk::kAudt, 3);
    ASSERT_NE(tail, nullptr);
    auto io = file.value().openPayload(*tail);
    ASSERT_TRUE(io.ok());
    const Bytes& payload = lib.built.blobs.at(1).bytes;

    Zov6SampleSource::PayloadByteSource source(io.value());
    EXPECT_EQ(source.size(), payload.size() - 64);
    Bytes out(16);
    auto got = source.readAt(0, out);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 16u);
    EXPECT_EQ(Bytes(payload.begin() + 64, payload.begin() + 80), out);
    got = source.readAt(source.size() - 3, out);  // the end of the stream cuts the read
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 3u);
    EXPECT_EQ(source.readAt(source.size(), out).value(), 0u);
    EXPECT_EQ(source.readAt(~std::uint64_t{0}, out).value(), 0u);

    // A payload shorter than its head has no stream at all.
    EXPECT_EQ(Zov6SampleSource::PayloadByteSource(PayloadIo{io.value().fd, io.value().offset, 10}).size(), 0u);
}

}  // namespace
}  // namespace tw6::fmt
