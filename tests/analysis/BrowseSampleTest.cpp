/*
 * Tests reading one stored hit back as mono floats for measurement. Most tests build a small
 * library, write it to a temporary file, open it again and pass a row of the reopened model to
 * readBrowseSample, so writer, container and reader are exercised together. Expected samples are
 * computed apart from the reader and compared exactly, with no tolerance. Refusals are provoked
 * either by editing a copy of a row or by shortening a chunk in the file.
 */
#include "analysis/BrowseSample.h"

#include "format/AudioPayload.h"
#include "format/Container.h"
#include "support/ProfileLibraries.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tw6::fmt {
namespace {

using test::HitRow;

// The seed sets the pitch: the phase step is 0.05 * (1 + seed), so 0.1 per sample for seed 1 and
// 0.2 for seed 3. The peak stays below 0.9, clear of full scale.
std::vector<float> decayingTone(std::size_t n, std::uint32_t seed = 1) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.9 * std::sin(0.05 * double(i) * (1 + seed)) * std::exp(-double(i) / 2000.0));
    return x;
}

// What the reader must give for a mono hit stored at this width: the
// stored integer over 32768 (16-bit) or 2^23 (24-bit), or the float itself.
std::vector<float> expectedMono(const std::vector<float>& audio, std::uint16_t bits) {
    std::vector<float> out;
    for (float v : audio) {
        // Storing multiplies by 32767 but reading divides by 32768, so a value need not come back
        // unchanged: 1.0 is stored as 32767 and reads as 32767/32768. The 24-bit branch has the
        // same asymmetry.
        if (bits == 16)
            out.push_back(static_cast<float>(std::lround(double(v) * 32767.0)) / 32768.0f);
        else if (bits == 24)
            out.push_back(static_cast<float>(std::lround(double(v) * 8388607.0)) / 8388608.0f);
        else
            out.push_back(v);
    }
    return out;
}

class BrowseSampleTest : public ::testing::Test {
protected:
    // Returns the reopened file, whose model has been through the disk; tests take their rows from
    // it and not from the library they built. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    Zov6File write(const test::BuiltLibrary& lib) {
        // The counter gives each file its own name, so a test that loops over cases never writes
        // over an earlier file.
        const std::string path = dir_.file("kit" + std::to_string(files_++) + ".zov");
        auto written = writeZov6(path, lib.model, lib.blobs);
        EXPECT_TRUE(written.ok()) << written.error().message;
        auto file = Zov6File::open(path);
        EXPECT_TRUE(file.ok()) << file.error().message;
        return std::move(file.value());
    }
    // Takes ready-made bytes past the library writer, for files it would not produce. Opening must
    // still succeed, so the damage has to surface later, in the read.
    Zov6File writeBytes(const test::Bytes& bytes) {
        const std::string path = dir_.file("raw" + std::to_string(files_++) + ".zov");
        test::writeFile(path, bytes);
        auto file = Zov6File::open(path);
        EXPECT_TRUE(file.ok()) << file.error().message;
        return std::move(file.value());
    }

    // Lives as long as the fixture, and so longer than the Zov6File locals of a test body.
    test::TempDir dir_;
    int files_ = 0;
};

// Width, codec, channel count and the split into head and tail must not show in the result, apart
// from the rounding of the width. A tail of 2999 out of 3000 frames leaves a head of one frame,
// the most lopsided split here.
TEST_F(BrowseSampleTest, EveryStoredFormatReadsAsTheSameMonoHit) {
    const auto audio = decayingTone(3000);
    struct Case {
        const char* name;
        std::uint16_t bits, codec, channels;
        std::uint64_t tail;
    };
    const Case cases[] = {
        {"16-bit raw mono", 16, 0, 1, 0},      {"24-bit raw stereo", 24, 0, 2, 0},
        {"float raw mono", 32, 0, 1, 0},       {"float raw stereo with a tail", 32, 0, 2, 700},
        {"16-bit FLAC stereo", 16, 1, 2, 0},   {"24-bit FLAC mono with a tail", 24, 1, 1, 1000},
        {"16-bit raw with a tail", 16, 0, 1, 2999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HitRow row{.audio = audio, .rate = 48000, .bits = c.bits, .codec = c.codec, .channels = c.channels,
                   .tailFrames = c.tail};
        Zov6File file = write(test::makeHitLibrary({row}));
        auto read = readBrowseSample(file, file.model.samples[0]);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read->rate, 48000u);
        EXPECT_EQ(read->samples, expectedMono(audio, c.bits));
    }
}

// 0.5 * 32767 is 16383.5, which rounds away from zero to 16384 and so reads as exactly 0.5, while
// both full-scale values fall just short of 1.
TEST_F(BrowseSampleTest, SixteenBitFullScaleReadsBelowOne) {
    Zov6File file = write(test::makeHitLibrary({HitRow{.audio = {1.0f, -1.0f, 0.5f, 0.0f}}}));
    auto read = readBrowseSample(file, file.model.samples[0]);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->samples, (std::vector<float>{32767.0f / 32768.0f, -32767.0f / 32768.0f, 16384.0f / 32768.0f, 0.0f}));
}

TEST_F(BrowseSampleTest, ReadsOnlyThePlaybackRegionUpToFiveSeconds) {
    const auto audio = decayingTone(8000, 3);
    const auto all = expectedMono(audio, 16);
    // Half-open: slice(500, 2500) holds 2000 samples and leaves out sample 2500.
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                  all.begin() + static_cast<std::ptrdiff_t>(to));
    };
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint64_t tail;
        std::optional<std::uint64_t> start, end;
        std::vector<float> expected;
    };
    // Tail frames are part of the 8000, so a tail of 3000 means a head of 5000, and the region
    // 4000 to 6500 takes 1000 frames from the head and 1500 from the tail. The five seconds count
    // from the region's start: at 1 kHz a start of 1000 ends at 6000, with 3000 frames from the
    // head and 2000 from the tail.
    const std::vector<Case> cases = {
        {"region inside the head", 48000, 3000, 500, 2500, slice(500, 2500)},
        {"region across head and tail", 48000, 3000, 4000, 6500, slice(4000, 6500)},
        {"region inside the tail", 48000, 3000, 6000, std::nullopt, slice(6000, 8000)},
        {"five seconds at 1 kHz", 1000, 0, std::nullopt, std::nullopt, slice(0, 5000)},
        {"five seconds counted over head and tail", 1000, 4000, 1000, std::nullopt, slice(1000, 6000)},
        {"the tail is not read once the head gave five seconds", 1000, 2000, std::nullopt, std::nullopt,
         slice(0, 5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HitRow row{.audio = audio, .rate = c.rate, .tailFrames = c.tail, .playbackStart = c.start,
                   .playbackEnd = c.end};
        Zov6File file = write(test::makeHitLibrary({row}));
        auto read = readBrowseSample(file, file.model.samples[0]);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read->samples, c.expected);
    }
}

TEST_F(BrowseSampleTest, TheFrameCountBoundsTheRegionWithoutAnEnd) {
    Zov6File file = write(test::makeHitLibrary({HitRow{.audio = decayingTone(2000)}}));
    SmplEntry row = file.model.samples[0];
    // Changes a copy of the row; the file still holds 2000 frames, so the 700 can come from
    // nowhere but the row.
    row.frames = 700;
    auto read = readBrowseSample(file, row);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->samples.size(), 700u);
    // Zero frames is a valid empty hit, not an error, and the rate is still reported.
    row.frames = 0;
    read = readBrowseSample(file, row);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->samples.empty());
    EXPECT_EQ(read->rate, 44100u);
}

TEST_F(BrowseSampleTest, RefusesAudioItCannotMeasure) {
    const auto audio = decayingTone(3000);
    // The first three rows supply chunks to mix. Rows 0 and 1 are split alike and differ in rate;
    // row 2 has a shorter tail, which starts at frame 2500 while row 0's head ends at 2000. The
    // rates 999 and 384001 are one step outside each end of the accepted range.
    Zov6File file = write(test::makeHitLibrary({
        HitRow{.audio = audio, .rate = 48000, .tailFrames = 1000},
        HitRow{.audio = audio, .rate = 44100, .tailFrames = 1000},
        HitRow{.audio = audio, .rate = 48000, .tailFrames = 500},
        HitRow{.audio = audio, .rate = 999},
        HitRow{.audio = audio, .rate = 384001},
        HitRow{.audio = audio, .channels = 3},
    }));
    const auto& rows = file.model.samples;
    // Works on a copy, so one case's change cannot leak into the next and the file stays valid.
    auto with = [&](std::size_t index, auto change) {
        SmplEntry row = rows[index];
        change(row);
        return row;
    };
    struct Case {
        const char* name;
        SmplEntry row;
        ErrorCode code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no AUDI chunk", with(0, [](SmplEntry& r) { r.audi_uid = 999; }), ErrorCode::ModelInvalid,
         "missing measurement audio chunk"},
        {"no AUDT chunk", with(0, [](SmplEntry& r) { r.audt_uid = 999; }), ErrorCode::ModelInvalid,
         "missing measurement audio chunk"},
        {"tail at another rate", with(0, [&](SmplEntry& r) { r.audt_uid = rows[1].audt_uid; }),
         ErrorCode::GeometryMismatch, "measurement tail geometry mismatch"},
        {"tail not following the head", with(0, [&](SmplEntry& r) { r.audt_uid = rows[2].audt_uid; }),
         ErrorCode::GeometryMismatch, "measurement tail geometry mismatch"},
        {"rate below 1000", rows[3], ErrorCode::ModelInvalid, "unsupported measurement audio geometry"},
        {"rate above 384000", rows[4], ErrorCode::ModelInvalid, "unsupported measurement audio geometry"},
        {"three channels", rows[5], ErrorCode::ModelInvalid, "unsupported measurement audio geometry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readBrowseSample(file, c.row);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code);
        EXPECT_EQ(read.error().message, c.message);
    }
}

// The hit has 1000 mono 16-bit frames, 2000 bytes of PCM, so keeping the head and 1000 bytes cuts
// the PCM in half. Each stage has its own message: first the head must be complete, then the PCM
// the region needs.
TEST_F(BrowseSampleTest, ShortPayloadsAreReportedNotOverread) {
    const auto lib = test::makeHitLibrary({HitRow{.audio = decayingTone(1000)}});
    const std::uint64_t audi = lib.model.samples[0].audi_uid;
    struct Case {
        const char* name;
        std::size_t keep;  // payload bytes kept
        ErrorCode code;
        const char* message;
    };
    const Case cases[] = {
        {"half a head", 40, ErrorCode::ChunkTruncated, "measurement audio head truncated"},
        {"a head and half the PCM", kAudiHeadBytes + 1000, ErrorCode::ChunkTruncated,
         "measurement PCM prefix truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chunks = test::splitFile(test::writeLibrary(lib));
        // Type and uid must both match, so the other chunks keep their full payloads.
        for (auto& chunk : chunks)
            if (chunk.type == chunk::kAudi && chunk.uid == audi) chunk.payload.resize(c.keep);
        // The container is put together again around the shortened payload, which lets the file
        // open and leaves the fault to the read.
        Zov6File file = writeBytes(test::assembleFile(chunks));
        auto read = readBrowseSample(file, file.model.samples[0]);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code);
        EXPECT_EQ(read.error().message, c.message);
    }
}

}  // namespace
}  // namespace tw6::fmt
