/*
 * Builds zov 6 libraries and legacy files in a temporary folder, decodes samples from them, and
 * compares the floats, channels and rate with the PCM they were built from, or the error code and
 * text with the expected ones. A shape or slot layout describes the audio, a builder turns it into
 * bytes, and decodeHit or a reader then gets the path. Damage is made in the model before it is
 * written, or in the finished bytes at an offset from chunkOffset, so the order of build, edit and
 * write matters. The last tests serve the files through a mount whose reads fail from a chosen
 * byte. One of them also uses the allocation flag below, which is shared by the whole program and
 * so is set just around one decode.
 */
#include "analysis/HitDecode.h"

#include "analysis/LocalFileSystem.h"

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/FlacDecode.h"
#include "format/Pcm.h"
#include "legacy/LegacyReader.h"
#include "support/AudioLibraries.h"
#include "support/BuiltPaths.h"
#include "support/FailingAllocations.h"
#include "support/FailingMount.h"
#include "support/FlacStreams.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// While set, every allocation of this program sets errno to ENOMEM, as any
// allocation that succeeds may change it; none is refused.
std::atomic<bool> allocationsSetErrno{false};

// Defines the allocation hook for this test program. Returning false lets the allocation go ahead,
// so the sole effect is on errno. A relaxed load is enough because the flag publishes no other
// data.
bool tw6::test::refuseAllocation(std::size_t) {
    // errno belongs to the thread, so this changes what the allocating thread sees. Code that
    // builds a string between a failed read and its look at errno would then find ENOMEM in place
    // of the read's own error.
    if (allocationsSetErrno.load(std::memory_order_relaxed)) errno = ENOMEM;
    return false;
}

namespace tw6::lib {
namespace {

using fmt::ErrorCode;
using test::AudioLibrary;
using test::Bytes;
using test::SampleAudioShape;

// The tests below expect different things of the two purposes. Edit wants the complete source and
// fails when any part is missing, mismatched or over the budget. Playback returns the row's
// region, cuts at the budget and can go on without a tail it cannot use.
constexpr auto kPlayback = SampleDecodePurpose::Playback;
constexpr auto kEdit = SampleDecodePurpose::Edit;

// One float per packed value: 6000 bytes at 24 bits are 6000 / 3 = 2000 floats. The width must be
// at least 8 bits, or the division is by zero. Expected audio comes from zov::decodePcm and not
// from literals, so these comparisons prove which values arrive and in what order; the scaling is
// pinned with literal numbers in FloatsFromPackedConvertsWholeValuesOnly.
std::vector<float> floatsOf(const Bytes& packed, int bits) {
    std::vector<float> out(packed.size() / static_cast<std::size_t>(bits / 8));
    zov::decodePcm(packed.data(), packed.size(), bits, out.size(), out.data());
    return out;
}

// Frames [start, end) of interleaved audio.
std::vector<float> framesOf(const std::vector<float>& all, unsigned channels, std::uint64_t start, std::uint64_t end) {
    // Frame bounds become value bounds by the channel count: frames 100 to 4500 of stereo audio
    // are values 200 to 9000. Nothing is clamped, so end * channels must not exceed the size of
    // the vector.
    return {all.begin() + static_cast<std::ptrdiff_t>(start * channels),
            all.begin() + static_cast<std::ptrdiff_t>(end * channels)};
}

// GoogleTest makes a new fixture object for each test, so every test has a folder of its own. The
// members are public because the lambdas in the case tables reach them through a reference to this
// base class, which protected access from the generated test class would not allow.
class HitDecodeTest : public ::testing::Test {
public:
    // Writing under the same name replaces the earlier file, which the loops over cases rely on. A
    // test that needs two libraries at once must name them apart, as whole.zov and region.zov do.
    std::string write(const test::BuiltLibrary& lib, const std::string& name = "kit.zov") {
        const std::string path = dir.file(name);
        test::writeFile(path, test::writeLibrary(lib));
        return path;
    }
    // For bytes that were damaged or cut after the library was built, which write() could not
    // produce from a model.
    std::string writeBytes(const Bytes& bytes, const std::string& name) {
        const std::string path = dir.file(name);
        test::writeFile(path, bytes);
        return path;
    }

    test::TempDir dir;
};

// ---- zov 6: what comes out is the sample's audio ----

struct ShapeCase {
    const char* name;
    // The braces hold, in order, channels, bits, rate, frames, tail frames, codec (0 raw, 1 FLAC)
    // and the seed of the audio. The frame count includes the tail: 12288 frames with a tail of
    // 4096 leave 8192 in the head.
    SampleAudioShape shape;
};

// The rows have no playback bounds, so both purposes owe the same full audio. The expected floats
// come from the undivided PCM, so for split shapes this also proves that the tail is joined right
// after the head with no frame lost or doubled.
TEST_F(HitDecodeTest, EditAndPlaybackReturnTheWholeAudioOfEveryShape) {
    const std::vector<ShapeCase> cases = {
        {"raw 16-bit mono", {1, 16, 48000, 1000, 0, 0, 3}},
        {"raw 24-bit stereo", {2, 24, 44100, 777, 0, 0, 4}},
        {"raw float stereo", {2, 32, 96000, 500, 0, 0, 5}},
        {"raw head and tail", {2, 24, 48000, 9000, 3000, 0, 6}},
        {"FLAC 16-bit stereo", {2, 16, 48000, 10000, 0, 1, 7}},
        {"FLAC 24-bit mono", {1, 24, 88200, 5000, 0, 1, 8}},
        {"FLAC head and tail", {2, 16, 48000, 12288, 4096, 1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioLibrary lib = test::makeAudioLibrary({c.shape});
        const std::string path = write(lib.built);
        const std::vector<float> expected = floatsOf(lib.pcm[0], c.shape.bits);
        for (const auto purpose : {kEdit, kPlayback}) {
            // The second number of a pick is a 1-based sample number and, when above zero, decides
            // alone. Otherwise the first number picks by articulation, with -1 for any of them.
            const auto hit = decodeHit(path, {-1, 1}, purpose);
            ASSERT_TRUE(hit.ok()) << hit.error().message;
            EXPECT_EQ(hit->channels, c.shape.channels);
            EXPECT_EQ(hit->rate, c.shape.rate);
            EXPECT_EQ(hit->samples, expected);
        }
    }
}

TEST_F(HitDecodeTest, PlaybackReturnsExactlyThePlaybackRegion) {
    struct Region {
        const char* name;
        // An absent start stands for frame 0 and an absent end for the end of the audio. The end
        // is exclusive.
        std::optional<std::uint64_t> start, end;
        std::uint64_t from, to;
    };
    // The head holds frames 0 to 8191 and the tail 8192 to 12287. So the first and third regions
    // lie in the head, 9000 onwards and frame 12287 lie in the tail, and 8000 to 8300 takes 192
    // frames from the head and 108 from the tail.
    const std::vector<Region> regions = {
        {"start and end", 100, 4500, 100, 4500},
        {"start only", 9000, std::nullopt, 9000, 12288},
        {"end only, from frame 0", std::nullopt, 17, 0, 17},
        {"one frame", 12287, 12288, 12287, 12288},
        {"across head and tail", 8000, 8300, 8000, 8300},
    };
    for (const std::uint16_t codec : {std::uint16_t{0}, std::uint16_t{1}})
        for (const auto& r : regions) {
            SCOPED_TRACE(std::string(r.name) + (codec ? " FLAC" : " raw"));
            AudioLibrary lib = test::makeAudioLibrary({{2, 16, 48000, 12288, 4096, codec, 11}});
            // The bounds are set on the model row after the audio is built and before the file is
            // written, so lib.pcm still holds the whole sample to cut the expected region from.
            lib.built.model.samples[0].playback_start = r.start;
            lib.built.model.samples[0].playback_end = r.end;
            const std::string path = write(lib.built);
            const auto hit = decodeHit(path, {-1, 1}, kPlayback);
            ASSERT_TRUE(hit.ok()) << hit.error().message;
            EXPECT_EQ(hit->channels, 2u);
            EXPECT_EQ(hit->rate, 48000u);
            EXPECT_EQ(hit->samples, framesOf(floatsOf(lib.pcm[0], 16), 2, r.from, r.to));
            // Editing always sees the complete source, whatever is played.
            const auto whole = decodeHit(path, {-1, 1}, kEdit);
            ASSERT_TRUE(whole.ok()) << whole.error().message;
            EXPECT_EQ(whole->samples, floatsOf(lib.pcm[0], 16));
        }
}

// ---- zov 6: which row a pick names ----

struct PickCase {
    const char* name;
    // May be empty, for a case that uses the library as built. The loop tests it first, since
    // calling an empty std::function throws.
    std::function<void(fmt::Zov6Model&)> edit;
    HitPick pick;
    int expectedRow;  // 0-based
};

TEST_F(HitDecodeTest, APickChoosesItsRow) {
    // Makes a layer definition of the given kind. In the cases below a row on a layer of kind 1, 2
    // or 3 is passed over by a pick of any articulation, while kind 0, no kind, or a layer id
    // without a definition leaves the row eligible.
    const auto room = [](std::uint64_t id, std::optional<std::uint64_t> kind) {
        fmt::LayerDef d;
        d.id = id;
        d.kind = kind;
        return d;
    };
    const std::vector<PickCase> cases = {
        {"sample number names the row", nullptr, {3, 2}, 1},
        {"muted rows are skipped by articulation",
         [](fmt::Zov6Model& m) {
             // Row 0 matches articulation 2 but is muted, row 1 has no articulation, and so the
             // search ends at row 2.
             m.samples[0].articulation_id = 2;
             m.samples[0].mute = true;
             m.samples[2].articulation_id = 2;
         },
         {2, 0}, 2},
        {"only muted rows of the articulation: the first row",
         [](fmt::Zov6Model& m) {
             // The one row of articulation 2 is muted. The fallback is the first row of the
             // library, even though it belongs to another articulation, and not the muted match.
             m.samples[1].articulation_id = 2;
             m.samples[1].mute = true;
         },
         {2, 0}, 0},
        {"a row without an articulation is articulation 0",
         [](fmt::Zov6Model& m) {
             // Row 2 is left without an articulation, and a pick of articulation 0 must find it
             // past the two rows that have one.
             m.samples[0].articulation_id = 1;
             m.samples[1].articulation_id = 1;
         },
         {0, 0}, 2},
        {"any articulation skips room rows",
         [&](fmt::Zov6Model& m) {
             // Rows 0 and 1 sit on layers of kind 1 and 3, row 2 on the layer of kind 0. The rows
             // name layers by id and not by position in the list, so a lookup by index would
             // choose wrongly.
             m.mtad.layers = {room(1, 0), room(2, 1), room(3, 3)};
             m.samples[0].layer_id = 2;
             m.samples[1].layer_id = 3;
             m.samples[2].layer_id = 1;
         },
         {-1, 0}, 2},
        {"a layer id without a definition counts as direct",
         [&](fmt::Zov6Model& m) {
             // Layer 9 is not in the list. Row 0 is skipped for its kind 2, and row 1 is taken
             // although its layer cannot be looked up.
             m.mtad.layers = {room(1, 0), room(2, 2)};
             m.samples[0].layer_id = 2;
             m.samples[1].layer_id = 9;
         },
         {-1, 0}, 1},
        {"a definition without a kind is custom, not room",
         [&](fmt::Zov6Model& m) {
             m.mtad.layers = {room(1, 1), room(2, std::nullopt)};
             m.samples[0].layer_id = 1;
             m.samples[1].layer_id = 2;
         },
         {-1, 0}, 1},
        {"any articulation skips muted rows",
         [](fmt::Zov6Model& m) { m.samples[0].mute = true; }, {-1, 0}, 1},
        {"every row muted: the first row",
         [](fmt::Zov6Model& m) {
             // The negative sample number acts like 0: it names no row, so the pick goes by
             // articulation and, with nothing unmuted, falls back to row 0.
             for (auto& s : m.samples) s.mute = true;
         },
         {-1, -4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three rows differ in their seed alone, so equal length, rate and channels cannot
        // hide a wrong choice: the decoded values themselves tell which row was read.
        AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 64, 0, 0, 1}, {1, 16, 48000, 64, 0, 0, 2},
                                                   {1, 16, 48000, 64, 0, 0, 3}});
        if (c.edit) c.edit(lib.built.model);
        const auto hit = decodeHit(write(lib.built), c.pick, kPlayback);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ(hit->samples, floatsOf(lib.pcm[static_cast<std::size_t>(c.expectedRow)], 16));
    }
}

// ---- zov 6: failures ----

struct FailCase {
    const char* name;
    // Builds the file when its case runs, not when the table is made. Most cases write to the same
    // kit.zov, so files written up front would replace one another before being decoded.
    std::function<std::string(HitDecodeTest&)> file;
    HitPick pick;
    SampleDecodePurpose purpose;
    ErrorCode code;
    std::string message;  // exact, or a prefix when it ends in "..."
};

// An ASSERT here leaves this helper and not the calling test, so it stops before error() is asked
// of a result that succeeded, and the caller's loop goes on with the next case.
void expectFailure(const fmt::Result<DecodedHit>& hit, ErrorCode code, const std::string& message) {
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().code, code) << hit.error().message;
    // The three dots are cut off and the rest is compared as a prefix, for messages that end in a
    // computed value. A message shorter than the prefix does not throw: substr returns what there
    // is and the comparison fails.
    if (message.size() > 3 && message.ends_with("...")) {
        const std::string prefix = message.substr(0, message.size() - 3);
        EXPECT_EQ(hit.error().message.substr(0, prefix.size()), prefix);
    } else {
        EXPECT_EQ(hit.error().message, message);
    }
}

// Makes a payload head declare other audio than its codec bytes hold; only
// a reader that looks at the head alone accepts it.
void inflateHead(fmt::PayloadBlob& blob, std::uint16_t bits, std::uint16_t channels, std::uint64_t frames) {
    // The head's fields are little-endian: bits at byte 6, channels at 12, both two bytes wide
    // with the high byte cleared, then frames at 24 and the byte length at 32 as 64-bit numbers.
    // The length is derived from the other three so that the head agrees with itself: a 32-bit
    // stereo frame counts 2 * 4 = 8 bytes.
    blob.bytes[6] = static_cast<std::uint8_t>(bits);
    blob.bytes[7] = 0;
    blob.bytes[12] = static_cast<std::uint8_t>(channels);
    blob.bytes[13] = 0;
    test::putLe64(blob.bytes, 24, frames);
    test::putLe64(blob.bytes, 32, frames * channels * (bits / 8));
}

// A library of one raw or FLAC sample split into a head of `headFrames` and a
// tail whose head fields may be changed.
test::BuiltLibrary splitLibrary(std::uint16_t codec, std::uint64_t frames, std::uint64_t tailFrames,
                                const std::function<void(fmt::AudiHead&)>& editTail,
                                std::uint16_t tailBits = 16) {
    // The library is first built whole with seed 21, then its tail payload is replaced by one made
    // from seed 22. The head keeps frames - tailFrames frames, 600 for 1000 and 400. The different
    // seeds let a test tell from the values whether the tail was played.
    AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, frames, tailFrames, codec, 21}});
    // The tail id is optional and present only for a split sample, so tailFrames must be above
    // zero. The reference points into lib.built and is last used before that is moved out.
    fmt::PayloadBlob& tail = test::blobOf(lib.built, fmt::chunk::kAudt, *lib.built.model.samples[0].audt_uid);
    // The tail's audio itself, in the width the edited head declares.
    const Bytes audio = test::makeSampleAudio(tailBits, 1, tailFrames, 22);
    fmt::AudiHead head;
    Bytes codecBytes;
    if (codec == fmt::kCodecFlac) {
        head = test::flacHead(tailBits, 1, 48000, tailFrames, audio);
        codecBytes = test::encodeFlac(audio, tailBits, 1, 48000, false).bytes;
    } else {
        head = test::rawHead(tailBits, 1, 48000, audio);
        codecBytes = audio;
    }
    // The role and the correct start are filled in before the edit runs, so an edit that changes
    // nothing leaves a proper tail and one that sets first_frame has the last word. The payload
    // must be built after it, since the head is packed into the bytes there.
    head.role = fmt::kRoleTail;
    head.first_frame = frames - tailFrames;
    editTail(head);
    auto bytes = fmt::buildAudiPayload(head, codecBytes);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has one to return.
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    tail.bytes = bytes.value();
    // The move is written out because a member of a local object is not moved implicitly on
    // return; without it the whole library would be copied.
    return std::move(lib.built);
}

TEST_F(HitDecodeTest, FailuresNameTheirCause) {
    const auto threeSamples = [](HitDecodeTest& t) {
        return t.write(test::makeAudioLibrary({{}, {}, {}}).built);
    };
    const auto framesOff = [](HitDecodeTest& t) {
        AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 1000, 0, 0, 1}});
        // The audio holds 1000 frames and the row states 999, so the two payload checks pass and
        // the disagreement shows when the decoded length meets the row.
        lib.built.model.samples[0].frames = 999;
        return t.write(lib.built);
    };
    // Returns a file builder for either chunk type. The type is captured by value because the
    // builder runs later, after this outer call has ended.
    const auto damaged = [](fmt::ChunkType type) {
        return [type](HitDecodeTest& t) {
            // A split sample has both an AUDI and an AUDT chunk, so the same library serves for
            // damage to the head and to the tail. One flipped bit changes neither size nor layout,
            // so the file still opens and the fault appears when that payload is read.
            AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 1000, 400, 0, 1}});
            Bytes file = test::writeLibrary(lib.built);
            const std::uint64_t uid = type == fmt::chunk::kAudi ? lib.built.model.samples[0].audi_uid
                                                                : *lib.built.model.samples[0].audt_uid;
            const auto at = test::chunkOffset(file, type, uid);
            EXPECT_TRUE(at.has_value());
            file[*at + fmt::kChunkHeaderBytes + 100] ^= 0x40;  // inside the payload, past the head
            return t.writeBytes(file, "damaged.zov");
        };
    };
    const auto overBudgetHead = [](HitDecodeTest& t) {
        // A head declaring more than the budget over a few bytes of audio:
        // only its head is ever read.
        AudioLibrary lib = test::makeAudioLibrary({{2, 32, 48000, 100, 0, 0, 1}});
        fmt::PayloadBlob& blob = test::blobOf(lib.built, fmt::chunk::kAudi, lib.built.model.samples[0].audi_uid);
        // At 8 bytes a frame the largest allowed frame count comes to 512 MiB, twice the editing
        // budget of 256 MiB. The refusal must come before the payload is decoded, as the few bytes
        // behind the head could not match it.
        inflateHead(blob, 32, 2, fmt::kMaxPayloadFrames);
        return t.write(lib.built);
    };
    const auto overBudgetTogether = [](HitDecodeTest& t) {
        // 128 MiB and 192 MiB: each within the budget, not both.
        AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 1000, 400, 0, 1}});
        const auto& row = lib.built.model.samples[0];
        // Together 320 MiB against a budget of 256 MiB. The sizes must be added up before
        // comparing, since a check of each payload alone would let both pass.
        inflateHead(test::blobOf(lib.built, fmt::chunk::kAudi, row.audi_uid), 16, 1, fmt::kMaxPayloadFrames);
        inflateHead(test::blobOf(lib.built, fmt::chunk::kAudt, *row.audt_uid), 24, 1, fmt::kMaxPayloadFrames);
        return t.write(lib.built);
    };
    // Code and text are both part of the expectation. For editing, a damaged head is ModelInvalid
    // and a damaged tail ReadIo, each with its own sentence, so folding the two paths into one
    // would show here. A damaged head fails playback as well, because there is nothing to fall
    // back on.
    const std::vector<FailCase> cases = {
        {"sample number one past the last row", threeSamples, {-1, 4}, kEdit, ErrorCode::ModelInvalid,
         "zov has no such sample"},
        {"sample 1 of a library without rows",
         [](HitDecodeTest& t) { return t.write(test::makeAudioLibrary({}).built); }, {-1, 1}, kPlayback,
         ErrorCode::ModelInvalid, "zov has no such sample"},
        {"a pick by articulation in a library without rows",
         [](HitDecodeTest& t) { return t.write(test::makeAudioLibrary({}).built); }, {2, 0}, kEdit,
         ErrorCode::ModelInvalid, "zov has no such sample"},
        {"stated frames disagree with the audio", framesOff, {-1, 1}, kEdit, ErrorCode::ModelInvalid,
         "incomplete source audio"},
        {"damaged head payload", damaged(fmt::chunk::kAudi), {-1, 1}, kEdit, ErrorCode::ModelInvalid,
         "AUDI payload unreadable"},
        {"damaged head payload, playback", damaged(fmt::chunk::kAudi), {-1, 1}, kPlayback,
         ErrorCode::ModelInvalid, "AUDI payload unreadable"},
        {"damaged tail payload", damaged(fmt::chunk::kAudt), {-1, 1}, kEdit, ErrorCode::ReadIo,
         "complete source tail is unreadable"},
        {"tail starting elsewhere than the head ends",
         [](HitDecodeTest& t) {
             // The head ends at 1000 - 400 = 600, so 599 is off by a single frame: the start must
             // match exactly.
             return t.write(splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead& h) { h.first_frame = 599; }));
         },
         {-1, 1}, kEdit, ErrorCode::ModelInvalid, "source tail geometry mismatch"},
        {"FLAC tail starting elsewhere than the head ends",
         [](HitDecodeTest& t) {
             return t.write(splitLibrary(fmt::kCodecFlac, 5000, 1000, [](fmt::AudiHead& h) { h.first_frame = 1; }));
         },
         {-1, 1}, kEdit, ErrorCode::ModelInvalid, "source tail geometry mismatch"},
        {"tail at another rate",
         [](HitDecodeTest& t) {
             return t.write(splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead& h) { h.sample_rate = 44100; }));
         },
         {-1, 1}, kEdit, ErrorCode::ModelInvalid, "source tail geometry mismatch"},
        {"tail of another width",
         [](HitDecodeTest& t) { return t.write(splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead&) {}, 24)); },
         {-1, 1}, kEdit, ErrorCode::ModelInvalid, "source tail geometry mismatch"},
        {"head over the budget", overBudgetHead, {-1, 1}, kEdit, ErrorCode::ChunkReadPolicyBytes,
         "complete source audio exceeds the editing budget"},
        {"head and tail over the budget together", overBudgetTogether, {-1, 1}, kEdit,
         ErrorCode::ChunkReadPolicyBytes, "complete source audio exceeds the editing budget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.file(*this);
        expectFailure(decodeHit(path, c.pick, c.purpose), c.code, c.message);
    }
}

TEST_F(HitDecodeTest, PlaybackWithoutBoundsToleratesWhatEditingRefuses) {
    // The tail is played when only its place or rate is off, and left out
    // when its samples could not be laid after the head's.
    struct Case {
        const char* name;
        test::BuiltLibrary lib;
        // Whether the expected audio continues with the replaced tail after the head, or stops at
        // the head's last frame.
        bool tailPlayed;
    };
    std::vector<Case> cases;
    cases.push_back({"tail starting elsewhere",
                     splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead& h) { h.first_frame = 599; }), true});
    cases.push_back({"FLAC tail starting elsewhere",
                     splitLibrary(fmt::kCodecFlac, 5000, 1000, [](fmt::AudiHead& h) { h.first_frame = 1; }), true});
    cases.push_back({"tail at another rate",
                     splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead& h) { h.sample_rate = 44100; }), true});
    cases.push_back({"tail of another width", splitLibrary(fmt::kCodecRawPcm, 1000, 400, [](fmt::AudiHead&) {}, 24),
                     false});
    cases.push_back({"tail of another channel count",
                     splitLibrary(fmt::kCodecRawPcm, 1000, 400,
                                  [](fmt::AudiHead& h) {
                                      // Halving the frames keeps the declared size true: 400 mono
                                      // frames and 200 stereo frames of 16 bits are both 800
                                      // bytes. The payload therefore builds and reads well, and
                                      // the channel count is the one thing that differs from the
                                      // head.
                                      h.channels = 2;
                                      h.frames /= 2;
                                  }),
                     false});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fmt::SmplEntry row = c.lib.model.samples[0];
        const auto hit = decodeHit(write(c.lib), {-1, 1}, kPlayback);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        const std::uint64_t headFrames = *row.head_frames;
        // splitLibrary does not hand back its PCM, so the same audio is generated again from seed
        // 21 over the full length and cut to the head's frames. The generator must therefore give
        // the same values for the same arguments.
        const Bytes headAudio = test::makeSampleAudio(16, 1, *row.frames, 21);
        std::vector<float> expected = framesOf(floatsOf(headAudio, 16), 1, 0, headFrames);
        if (c.tailPlayed) {
            // The replaced tail was made from seed 22. If playback took the tail from the original
            // audio, or left it out, the values after the head would differ.
            const std::vector<float> tailFloats = floatsOf(test::makeSampleAudio(16, 1, *row.frames - headFrames, 22), 16);
            expected.insert(expected.end(), tailFloats.begin(), tailFloats.end());
        }
        EXPECT_EQ(hit->samples, expected);
    }
}

// The same damage makes an edit fail with ReadIo. Playback instead ends after the head's 1000 -
// 400 = 600 frames, without silence in place of the missing 400.
TEST_F(HitDecodeTest, PlaybackGoesOnWithTheHeadWhenTheTailIsDamaged) {
    AudioLibrary lib = test::makeAudioLibrary({{1, 16, 48000, 1000, 400, 0, 1}});
    Bytes file = test::writeLibrary(lib.built);
    const auto at = test::chunkOffset(file, fmt::chunk::kAudt, *lib.built.model.samples[0].audt_uid);
    ASSERT_TRUE(at.has_value());
    file[*at + fmt::kChunkHeaderBytes + 100] ^= 0x40;
    const auto hit = decodeHit(writeBytes(file, "damaged.zov"), {-1, 1}, kPlayback);
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ(hit->samples, framesOf(floatsOf(lib.pcm[0], 16), 1, 0, 600));
}


TEST_F(HitDecodeTest, CallsOnSeveralThreadsAtOnceEachGetTheirOwnSample) {
    std::vector<SampleAudioShape> shapes;
    // All four samples are FLAC; the second and fourth are split, with a 4096-frame tail, so
    // threads in the codec and in the joining of head and tail overlap.
    for (std::uint32_t i = 0; i < 4; ++i) shapes.push_back({2, 16, 48000, 9000, i % 2 ? 4096u : 0u, 1, i + 1});
    AudioLibrary lib = test::makeAudioLibrary(shapes);
    lib.built.model.samples[2].playback_start = 5;
    const std::string path = write(lib.built);
    // Filled before the threads start, so the vector is not resized while they run and each thread
    // writes an element of its own without a lock. A slot still saying "not run" would show that
    // its thread stored nothing.
    std::vector<fmt::Result<DecodedHit>> results(8, fmt::Result<DecodedHit>(ErrorCode::ReadIo, "not run"));
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&, t] {
                // Threads 0 to 3 edit samples 1 to 4 and threads 4 to 7 play the same ones, so
                // each sample is read by two threads at once for different purposes.
                results[t] = decodeHit(path, {-1, static_cast<std::int32_t>(t % 4 + 1)}, t < 4 ? kEdit : kPlayback);
            });
        for (auto& t : threads) t.join();
    }
    for (std::size_t t = 0; t < results.size(); ++t) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(results[t].ok()) << results[t].error().message;
        const std::vector<float> all = floatsOf(lib.pcm[t % 4], 16);
        // Thread 6 plays sample 6 % 4 + 1 = 3, the one whose playback starts at frame 5. Thread 2
        // edits that sample and must still get all of it.
        EXPECT_EQ(results[t]->samples, t == 6 ? framesOf(all, 2, 5, 9000) : all);
    }
}

// ---- the size budget ----

// 24-bit stereo frames are 6 bytes, which do not divide the budget: a cut at
// the budget's byte would end inside a frame.
TEST_F(HitDecodeTest, ADecodeCutAtTheBudgetEndsOnAWholeFrame) {
    constexpr std::uint64_t kFrameBytes = 6;
    constexpr std::uint64_t kBudgetFrames = kEditBudgetBytes / kFrameBytes;  // 44739242, 4 bytes short
    // 5000 frames, or 30000 bytes, more than fit. The budget is 268435456 bytes, and 44739242 * 6
    // = 268435452.
    constexpr std::uint64_t kFrames = kBudgetFrames + 5000;
    // Left and right hold different constants, so a result shifted by part
    // of a frame shows at once; constant blocks keep the FLAC stream small.
    const std::uint8_t frame[kFrameBytes] = {0x00, 0x00, 0x10, 0x00, 0x00, 0xE0};
    Bytes pcm(kFrames * kFrameBytes);
    for (std::uint64_t f = 0; f < kFrames; ++f) std::memcpy(pcm.data() + f * kFrameBytes, frame, kFrameBytes);
    test::BuiltLibrary lib;
    {
        fmt::AudiHead head = test::flacHead(24, 2, 48000, kFrames, pcm);
        auto payload = fmt::buildAudiPayload(head, test::encodeFlac(pcm, 24, 2, 48000, false).bytes);
        ASSERT_TRUE(payload.ok()) << payload.error().message;
        // The row and its payload are tied together by hand: the blob is stored under id 2, which
        // audi_uid names, and next_uid lies above both ids in use.
        fmt::SmplEntry row;
        row.uid = 1;
        row.audi_uid = 2;
        row.frames = kFrames;
        lib.model.samples.push_back(row);
        lib.model.mtad.next_uid = 3;
        lib.blobs.push_back({2, fmt::chunk::kAudi, std::move(payload.value())});
        // Gives back more than 256 MiB before the decodes below allocate buffers of that size
        // themselves.
        pcm = Bytes();
    }
    const std::string whole = write(lib, "whole.zov");
    // An end equal to the length cuts nothing off, but it makes the row one with a playback bound,
    // so the cut at the budget is checked both with and without a region.
    lib.model.samples[0].playback_end = kFrames;
    const std::string region = write(lib, "region.zov");

    // The 24-bit values stand in the top three bytes of a 32-bit number: left 0x100000 becomes
    // 0x10000000 / 2^31 = 0.125, right 0xE00000 is negative and becomes -0.25. Both are exact in a
    // float, so they can be compared for equality.
    const float left = static_cast<float>(0x10000000) / 2147483648.0f;
    const float right = -static_cast<float>(0x20000000) / 2147483648.0f;
    for (const std::string& path : {whole, region}) {
        SCOPED_TRACE(path);
        const auto hit = decodeHit(path, {-1, 1}, kPlayback);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        ASSERT_EQ(hit->samples.size(), kBudgetFrames * 2);
        EXPECT_EQ(hit->channels, 2u);
        EXPECT_EQ(hit->samples.front(), left);
        // The last whole frame must start with the left value and end with the right one. A cut
        // four bytes later, at the budget itself, would leave one more left value and part of a
        // right one.
        EXPECT_EQ(hit->samples[kBudgetFrames * 2 - 2], left);
        EXPECT_EQ(hit->samples.back(), right);
    }
    // What playback shortens, an edit refuses: an edit of a cut sample would lose the rest.
    expectFailure(decodeHit(whole, {-1, 1}, kEdit), ErrorCode::ChunkReadPolicyBytes,
                  "complete source audio exceeds the editing budget");
}

// ---- legacy files ----

using test::LegacyFileLayout;
using test::legacySlot;

// Adds the legacy writer to the shared fixture, so these tests use the same folder and the same
// decodeHit as the zov 6 ones.
class LegacyHitDecodeTest : public HitDecodeTest {
public:
    std::string writeLegacy(const LegacyFileLayout& fileLayout, const std::string& name = "old.zov") {
        return writeBytes(test::buildLegacyFile(fileLayout), name);
    }
};

std::vector<float> legacyFloats(const test::LegacySlot& s) {
    const std::size_t width = static_cast<std::size_t>(s.bits / 8);
    // A slot's length counts single values, not frames, and when set it overrides the count that
    // follows from the PCM bytes. 100 stereo 16-bit frames without a length give 400 / 2 = 200
    // values.
    const std::size_t values = s.length ? static_cast<std::size_t>(*s.length) : s.pcm.size() / width;
    std::vector<float> out(values);
    zov::decodePcm(s.pcm.data(), s.pcm.size(), s.bits, values, out.data());
    // Rounds down to whole stereo frames: 39 values become 39 / 2 * 2 = 38.
    if (s.stereo) out.resize(values / 2 * 2);
    return out;
}

// The version constants are consecutive, so the loop covers each layout between the two ends. The
// slots differ in width, channels and length, so a wrong step from one payload to the next changes
// the audio of a later slot.
TEST_F(LegacyHitDecodeTest, EveryVersionDecodesEachSlot) {
    for (int version = test::kV30; version <= test::kV40; ++version) {
        SCOPED_TRACE("version index " + std::to_string(version));
        LegacyFileLayout fileLayout;
        fileLayout.version = version;
        fileLayout.slots = {legacySlot(16, 1, 100, 1), legacySlot(24, 2, 80, 2), legacySlot(32, 1, 50, 3)};
        // One slot with another rate shows that the rate comes from the chosen slot and not from
        // the file or its first slot.
        fileLayout.slots[1].rate = 96000;
        if (version == test::kV40) {
            // Slots with a trailing 1 are stored as FLAC, which is tried for 4.0 alone.
            fileLayout.slots.push_back(legacySlot(16, 2, 5000, 4, 1));
            fileLayout.slots.push_back(legacySlot(24, 1, 300, 5, 1));
        }
        const std::string path = writeLegacy(fileLayout);
        for (std::size_t i = 0; i < fileLayout.slots.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(i + 1));
            for (const auto purpose : {kEdit, kPlayback}) {
                const auto hit = decodeHit(path, {-1, static_cast<std::int32_t>(i + 1)}, purpose);
                ASSERT_TRUE(hit.ok()) << hit.error().message;
                EXPECT_EQ(hit->channels, fileLayout.slots[i].stereo ? 2u : 1u);
                EXPECT_EQ(hit->rate, static_cast<std::uint32_t>(fileLayout.slots[i].rate));
                EXPECT_EQ(hit->samples, legacyFloats(fileLayout.slots[i]));
            }
        }
    }
}

TEST_F(LegacyHitDecodeTest, DamageAndOddShapes) {
    {
        SCOPED_TRACE("a truncated 3.x payload reads what exists, the rest as silence");
        LegacyFileLayout fileLayout;
        fileLayout.version = test::kV33;
        fileLayout.slots = {legacySlot(16, 1, 40, 1), legacySlot(16, 2, 100, 2)};
        Bytes file = test::buildLegacyFile(fileLayout);
        // The second slot's payload lies last, so cutting 240 bytes from the end touches just that
        // slot. It keeps 40 of its 100 frames.
        file.resize(file.size() - 4 * 60);  // the last 60 stereo 16-bit frames
        const auto hit = decodeHit(writeBytes(file, "cut.zov"), {-1, 2}, kEdit);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        std::vector<float> expected = legacyFloats(fileLayout.slots[1]);
        // 60 stereo frames are 120 values. The slot keeps its declared length, so the missing part
        // must be zeros and not a shorter result.
        std::fill(expected.end() - 2 * 60, expected.end(), 0.0f);
        EXPECT_EQ(hit->samples, expected);
    }
    {
        SCOPED_TRACE("a slot lying wholly past the end of a truncated file is silence");
        LegacyFileLayout fileLayout;
        fileLayout.version = test::kV35;
        fileLayout.slots = {legacySlot(16, 1, 40, 1), legacySlot(16, 1, 30, 2)};
        Bytes file = test::buildLegacyFile(fileLayout);
        // 30 mono 16-bit frames are 60 bytes, the whole payload of slot 2. The file now ends
        // exactly where that slot would begin.
        file.resize(file.size() - 2 * 30);
        const auto hit = decodeHit(writeBytes(file, "cut.zov"), {-1, 2}, kPlayback);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ(hit->samples, std::vector<float>(30, 0.0f));
    }
    {
        SCOPED_TRACE("an odd value count of a stereo slot drops the last value");
        LegacyFileLayout fileLayout;
        fileLayout.version = test::kV35;
        fileLayout.slots = {legacySlot(16, 2, 20, 1)};
        // 39 values are 19 stereo frames and one left value. The PCM is cut to the same 78 bytes,
        // so the length and the stored bytes agree and the odd count is the one irregularity.
        fileLayout.slots[0].length = 39;
        fileLayout.slots[0].pcm.resize(39 * 2);
        const auto hit = decodeHit(writeLegacy(fileLayout), {-1, 1}, kEdit);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ(hit->samples.size(), 38u);
        EXPECT_EQ(hit->samples, legacyFloats(fileLayout.slots[0]));
    }
    {
        SCOPED_TRACE("a damaged 4.0 CRC fails with the decoder's sentence");
        LegacyFileLayout fileLayout;
        fileLayout.version = test::kV40;
        fileLayout.slots = {legacySlot(16, 1, 10, 1), legacySlot(16, 1, 1200, 2, 1)};
        // Replaces the stored checksum and leaves the payload intact, so the FLAC stream itself
        // would decode. The failure can come only from comparing the checksum.
        fileLayout.slots[1].crc32 = 0xDEADBEEFu;
        const std::string path = writeLegacy(fileLayout);
        // The expected text stops after "computed 0x", as the computed value depends on the
        // encoded bytes. The sample number in it is the 1-based one of the pick.
        expectFailure(decodeHit(path, {-1, 2}, kPlayback), ErrorCode::ModelInvalid,
                      "sample 2: v4 payload CRC-32/IEEE mismatch (stored 0xDEADBEEF, computed 0x...");
        // The other slot is not touched by the damage.
        EXPECT_TRUE(decodeHit(path, {-1, 1}, kEdit).ok());
    }
}

TEST_F(LegacyHitDecodeTest, APickChoosesItsSlot) {
    // The legacy counterpart of the row picks above: muting and articulation sit on the slot, and
    // a room is a non-zero roomIndex instead of a layer definition. The fallback is slot 1 here
    // too.
    struct Case {
        const char* name;
        std::function<void(LegacyFileLayout&)> edit;
        HitPick pick;
        std::size_t expectedSlot;
    };
    const std::vector<Case> cases = {
        {"sample number names the slot", nullptr, {5, 3}, 2},
        {"first unmuted slot of the articulation",
         [](LegacyFileLayout& s) {
             s.slots[0].articulation = 2;
             s.slots[0].mute = 1;
             s.slots[1].articulation = 2;
         },
         {2, 0}, 1},
        {"no unmuted slot of the articulation: slot 1",
         [](LegacyFileLayout& s) {
             // Slot 3 is the only one of articulation 3 and is muted, so the pick falls back to
             // slot 1 instead of taking the muted match.
             s.slots[2].articulation = 3;
             s.slots[2].mute = 1;
         },
         {3, 0}, 0},
        {"any articulation skips muted and room slots",
         [](LegacyFileLayout& s) {
             s.slots[0].mute = 1;
             s.slots[1].roomIndex = 2;
         },
         {-1, 0}, 2},
        {"every slot on a room: slot 1",
         [](LegacyFileLayout& s) {
             for (auto& slot : s.slots) slot.roomIndex = 1;
         },
         {-1, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyFileLayout fileLayout;
        fileLayout.version = test::kV35;
        // The slots have 30, 31 and 32 frames as well as different seeds, so a wrong choice shows
        // in the length already.
        fileLayout.slots = {legacySlot(16, 1, 30, 1), legacySlot(16, 1, 31, 2), legacySlot(16, 1, 32, 3)};
        if (c.edit) c.edit(fileLayout);
        const auto hit = decodeHit(writeLegacy(fileLayout), c.pick, kPlayback);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ(hit->samples, legacyFloats(fileLayout.slots[c.expectedSlot]));
    }
}

TEST_F(LegacyHitDecodeTest, FilesThatAreNeitherKindFailWithTheLegacyRefusal) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV32;
    fileLayout.slots = {legacySlot(16, 1, 30, 1)};
    const std::string legacy = writeLegacy(fileLayout);
    Bytes zov6 = test::writeLibrary(test::makeAudioLibrary({{}}).built);
    // At 63 bytes the file is no longer taken for zov 6 although its magic is intact. It goes to
    // the legacy reader, whose refusal names that magic.
    zov6.resize(63);
    const std::string missing = dir.file("missing.zov");
    struct Case {
        const char* name;
        std::string path;
        HitPick pick;
        std::string message;
    };
    // Every refusal here carries the code ModelInvalid, also for a file that is missing, so the
    // message alone tells the causes apart. The backslashes between the question marks keep two of
    // them before a quote from being read as a trigraph.
    const std::vector<Case> cases = {
        {"missing file", missing, {-1, 1}, "cannot open file '" + missing + "'"},
        {"five bytes", writeBytes({'Z', 'o', 'v', '_', 'v'}, "five.zov"), {-1, 1},
         "file too short for the 8-byte version magic"},
        {"a zov 6 file cut below 64 bytes", writeBytes(zov6, "cut6.zov"), {-1, 1}, "not a legacy zov (magic 'ZOV6?\?\?\?'; only Zov_v3.0..Zov_v3.5 and Zov_v4.0 are legacy layouts)"},
        {"sample number past the last slot", legacy, {-1, 2}, "zov has no such sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure(decodeHit(c.path, c.pick, kEdit), ErrorCode::ModelInvalid, c.message);
    }
}


// ---- the two steps every complete-source read is made of ----

TEST(HitDecodeDetailTest, FloatsFromPackedConvertsWholeValuesOnly) {
    struct Case {
        const char* name;
        Bytes packed;
        int bits;
        std::vector<float> expected;
    };
    // Integers of 16 bits are divided by 32767, so 0x7FFF is 1, 0x8001 is -1 and 0x4000 is 16384 /
    // 32767. Those of 24 bits go to the top of a 32-bit number over 2^31, so 0x800000 is -1 and
    // 0x7FFFFF stays just below 1. A width below 8 bits has no whole byte per value and gives an
    // empty result; width 8 gives one zero for each byte.
    const std::vector<Case> cases = {
        {"16-bit", {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00}, 16, {1.0f, -1.0f, 0.0f}},
        {"24-bit, sign extended", {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, 24,
         {-1.0f, static_cast<float>(0x7FFFFF00) / 2147483648.0f}},
        {"a trailing partial value is dropped", {0x00, 0x40, 0x12}, 16, {0.5f * 32768.0f / 32767.0f}},
        {"float", {0x00, 0x00, 0x80, 0x3F}, 32, {1.0f}},
        {"below 8 bits", {1, 2, 3}, 4, {}},
        {"an unknown width gives silence", {1, 2, 3, 4}, 8, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_detail::floatsFromPacked(c.packed, c.bits), c.expected);
    }
}

TEST_F(HitDecodeTest, ReadChunkAudioGivesTheHeadAndPackedAudioOrNothing) {
    AudioLibrary lib = test::makeAudioLibrary({{2, 24, 48000, 5000, 1000, 1, 3}, {1, 16, 48000, 300, 0, 0, 4}});
    Bytes bytes = test::writeLibrary(lib.built);
    const std::string path = writeBytes(bytes, "kit.zov");
    const auto& rows = lib.built.model.samples;
    // The FLAC codec is registered by hand because this test calls the inner read directly, and
    // its first sample is FLAC.
    fmt::registerFlacCodec();  // what decodeHit does before its first read
    {
        auto file = fmt::Zov6File::open(path);
        ASSERT_TRUE(file.ok()) << file.error().message;
        const auto head = decode_detail::readChunkAudio(file.value(), fmt::chunk::kAudi, rows[0].audi_uid);
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(head->head.role, fmt::kRoleHead);
        EXPECT_EQ(head->head.frames, 4000u);
        // The head holds 5000 - 1000 = 4000 frames of 6 bytes each (24-bit stereo). The split is
        // checked at that byte in the packed PCM, before any conversion to float.
        EXPECT_EQ(head->packed, Bytes(lib.pcm[0].begin(), lib.pcm[0].begin() + 4000 * 6));
        const auto tail = decode_detail::readChunkAudio(file.value(), fmt::chunk::kAudt, *rows[0].audt_uid);
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(tail->head.first_frame, 4000u);
        EXPECT_EQ(tail->packed, Bytes(lib.pcm[0].begin() + 4000 * 6, lib.pcm[0].end()));
        // The id exists, but as an AUDI chunk. The type and the id must both match, so asking for
        // an AUDT of that id gives nothing, just like an id that is absent.
        EXPECT_FALSE(decode_detail::readChunkAudio(file.value(), fmt::chunk::kAudt, rows[1].audi_uid).has_value());
        EXPECT_FALSE(decode_detail::readChunkAudio(file.value(), fmt::chunk::kAudi, 999).has_value());
    }
    const auto at = test::chunkOffset(bytes, fmt::chunk::kAudi, rows[1].audi_uid);
    ASSERT_TRUE(at.has_value());
    // Sample 2 is raw, so this flips a bit of its audio just behind the payload head. The head
    // stays readable, yet nothing may be returned, not even the head alone.
    bytes[*at + fmt::kChunkHeaderBytes + fmt::kAudiHeadBytes + 7] ^= 1;
    auto damaged = fmt::Zov6File::open(writeBytes(bytes, "damaged.zov"));
    // Opening succeeds in spite of the damage, as a payload is checked when it is read. The
    // refusal is therefore that of readChunkAudio and not of open.
    ASSERT_TRUE(damaged.ok()) << damaged.error().message;
    EXPECT_FALSE(decode_detail::readChunkAudio(damaged.value(), fmt::chunk::kAudi, rows[1].audi_uid).has_value());
}

}  // namespace
}  // namespace tw6::lib

namespace tw6::lib {
namespace {

// Decoding through a file the caller holds open gives what decodeHit gives
// for the same row, for every payload shape, and refuses rows that are not
// there.
TEST(HitDecodeOpenFile, SourceAudioMatchesDecodeHitRowByRow) {
    test::TempDir dir;
    const std::vector<test::SampleAudioShape> shapes = {
        {1, 16, 48000, 1000, 0, 0, 3},    {2, 24, 44100, 777, 0, 0, 4},     {2, 32, 96000, 500, 0, 0, 5},
        {2, 24, 48000, 9000, 3000, 0, 6}, {2, 16, 48000, 10000, 0, 1, 7},   {2, 16, 48000, 12288, 4096, 1, 9},
    };
    const test::AudioLibrary lib = test::makeAudioLibrary(shapes);
    const std::string path = dir.file("kit.zov");
    test::writeFile(path, test::writeLibrary(lib.built));
    // Opened once and used for all rows, while decodeHit opens the path anew each time. Agreement
    // row by row shows that one read leaves nothing behind that disturbs the next.
    auto file = fmt::Zov6File::open(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(shapes.size()); ++n) {
        SCOPED_TRACE(n);
        const auto open = decodeSourceAudio(file.value(), n);
        const auto fresh = decodeHit(path, {-1, n}, SampleDecodePurpose::Edit);
        ASSERT_TRUE(open.ok()) << open.error().message;
        ASSERT_TRUE(fresh.ok()) << fresh.error().message;
        EXPECT_EQ(open->samples, fresh->samples);
        EXPECT_EQ(open->channels, fresh->channels);
        EXPECT_EQ(open->rate, fresh->rate);
    }
    // Six rows exist, so 7 is one past the end. Unlike in a pick, 0 and -1 do not mean a choice by
    // articulation here: they name no row and are refused.
    for (const std::int32_t n : {0, -1, 7}) {
        const auto none = decodeSourceAudio(file.value(), n);
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().code, fmt::ErrorCode::ModelInvalid);
        EXPECT_EQ(none.error().message, "zov has no such sample");
    }
}

// ---- raw float payloads read straight into the caller's memory ----

// A payload of raw 32-bit floats is read into memory of the caller's, with
// the hash of its floats and the proven chunk it came from; every other
// shape, and every row that would fail, is left to decode, which gives what
// it gave before.
TEST_F(HitDecodeTest, WholeFloatPayloadsAreReadStraightIntoTheCallersMemory) {
    const std::vector<SampleAudioShape> shapes = {
        {1, 32, 48000, 700, 0, 0, 1},     // read straight
        {2, 32, 96000, 1500, 0, 0, 2},    // read straight
        {2, 32, 48000, 1200, 400, 0, 3},  // a head and a tail: decoded
        {2, 16, 48000, 900, 0, 0, 4},     // packed integers: decoded
        {2, 16, 48000, 900, 0, 1, 5},     // FLAC: decoded
        {2, 32, 48000, 800, 0, 0, 6},     // its row claims one frame
        {1, 32, 48000, 800, 0, 0, 7},     // its payload is damaged
    };
    AudioLibrary lib = test::makeAudioLibrary(shapes);
    // The payload itself is sound and holds 800 frames, so the row's claim of one frame is what
    // must keep the straight read from succeeding.
    lib.built.model.samples[5].frames = 1;
    Bytes bytes = test::writeLibrary(lib.built);
    const auto at = test::chunkOffset(bytes, fmt::chunk::kAudi, lib.built.model.samples[6].audi_uid);
    ASSERT_TRUE(at.has_value());
    bytes[*at + fmt::kChunkHeaderBytes + fmt::kAudiHeadBytes + 40] ^= 0x10;
    const std::string path = writeBytes(bytes, "kit.zov");
    auto file = fmt::Zov6File::open(path);
    ASSERT_TRUE(file.ok()) << file.error().message;

    for (const auto access : {SourceAudioReader::Access::Read, SourceAudioReader::Access::Map}) {
        const bool mapped = access == SourceAudioReader::Access::Map;
        SCOPED_TRACE(mapped ? "lent from a mapping" : "read into the caller's memory");
        const SourceAudioReader reader(path, access);
        for (std::int32_t n = 1; n <= static_cast<std::int32_t>(shapes.size()); ++n) {
            SCOPED_TRACE("sample " + std::to_string(n));
            const auto i = static_cast<std::size_t>(n - 1);
            // Keeps each buffer alive until the end of the round. Growing the outer vector moves
            // the inner ones without moving their heap memory, so pointers already handed out stay
            // valid.
            std::vector<std::vector<float>> handedOut;
            const auto allocate = [&](std::size_t count) {
                // The filler is a value unlike the audio's range, so floats that the read left
                // untouched would show in the comparison.
                handedOut.emplace_back(count, -7.0f);
                return handedOut.back().data();
            };
            // Both calls run for every row, though decode is the fallback for rows this one
            // declines. That way a row that is read straight is also proved equal to its ordinary
            // decode.
            const auto read = reader.readFloatsInto(n, allocate);
            const auto decoded = reader.decode(n);
            const bool straight = n <= 2;
            ASSERT_EQ(read.has_value(), straight);
            if (n == 6) {
                ASSERT_FALSE(decoded.ok());
                EXPECT_EQ(decoded.error().message, "incomplete source audio");
                continue;
            }
            if (n == 7) {
                ASSERT_FALSE(decoded.ok());
                EXPECT_EQ(decoded.error().message, "AUDI payload unreadable");
                continue;
            }
            ASSERT_TRUE(decoded.ok()) << decoded.error().message;
            EXPECT_EQ(decoded->samples, floatsOf(lib.pcm[i], shapes[i].bits));
            if (!straight) continue;
            if (mapped) {
                // With a mapping the floats are lent from the file's pages, so the allocator must
                // not be called at all, and lentBy holds what keeps those pages mapped.
                EXPECT_TRUE(handedOut.empty());
                EXPECT_NE(read->lentBy, nullptr);
            } else {
                ASSERT_EQ(handedOut.size(), 1u);
                // The result must view the very buffer the allocator returned, not a copy held
                // elsewhere.
                EXPECT_EQ(read->samples.data(), handedOut[0].data());
                EXPECT_EQ(read->lentBy, nullptr);
            }
            EXPECT_EQ(std::vector<float>(read->samples.begin(), read->samples.end()), decoded->samples);
            EXPECT_EQ(read->channels, decoded->channels);
            EXPECT_EQ(read->rate, decoded->rate);
            // The hash is taken over the packed payload bytes. For raw 32-bit floats these are the
            // same bytes as the floats in memory on a little-endian machine, so no conversion
            // comes between.
            EXPECT_EQ(read->samplesHash, fmt::blake2b128(lib.pcm[i]));
            // Looks the chunk up through a separately opened file, so the offset and both
            // checksums reported by the reader are compared with an independent source.
            const fmt::ChunkInfo* chunk = file->findChunk(fmt::chunk::kAudi, lib.built.model.samples[i].audi_uid);
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(read->chunk.offset, chunk->offset);
            EXPECT_EQ(read->chunk.crc32c, chunk->crc32c);
            EXPECT_EQ(read->chunk.hash, chunk->hash);
            // Reads the same payload again with verification, to show that the head returned
            // beside the floats is byte for byte the start of that payload.
            const auto payload = file->readChunkVerified(*chunk);
            ASSERT_TRUE(payload.ok());
            EXPECT_TRUE(std::equal(read->head.begin(), read->head.end(), payload->begin()));
        }

        // No memory to read into: decode still gives the audio. A mapping
        // needs none.
        EXPECT_EQ(reader.readFloatsInto(1, [](std::size_t) -> float* { return nullptr; }).has_value(), mapped);
        EXPECT_TRUE(reader.decode(1).ok());
    }

    // What was lent stays readable for as long as it is held, after the
    // reader has gone.
    std::optional<FloatsRead> kept;
    {
        const SourceAudioReader reader(path, SourceAudioReader::Access::Map);
        // A null allocator is enough because a mapping asks for no memory. The result is moved out
        // of the block, where the reader is then destroyed.
        kept = reader.readFloatsInto(2, [](std::size_t) -> float* { return nullptr; });
    }
    ASSERT_TRUE(kept.has_value());
    // Touches all 3000 floats after the reader is gone. If the mapping ended with the reader and
    // not with what lentBy holds, this read would hit unmapped pages.
    EXPECT_EQ(std::vector<float>(kept->samples.begin(), kept->samples.end()), floatsOf(lib.pcm[1], 32));
}

// A page of a mapping that cannot be read (a network or FUSE file system
// that lost its server) ends the process, where a read only fails: a file
// is mapped only on a file system known to be local. Here the file system
// cannot be asked at all (a child forbids fstatfs), and the floats come the
// long way, into the caller's memory.
TEST_F(HitDecodeTest, AFileNotKnownToBeLocalIsReadNotMapped) {
    AudioLibrary lib = test::makeAudioLibrary({{1, 32, 48000, 700, 0, 0, 1}});
    const std::string path = writeBytes(test::writeLibrary(lib.built), "kit.zov");
    const std::vector<float> expected = floatsOf(lib.pcm[0], 32);
    {
        const int local = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int proc = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(onLocalFileSystem(local));  // the test's folder lies on a local disk or in memory
        EXPECT_FALSE(onLocalFileSystem(proc));
        // An invalid descriptor counts as not local, the same answer as for a file system that
        // cannot be asked.
        EXPECT_FALSE(onLocalFileSystem(-1));
        // Types as the kernel's statfs gives them: bcachefs is local; the BPF
        // file system (whose number is easily taken for bcachefs's) and NFS are not.
        EXPECT_TRUE(localFileSystemMagic(0xca451a4e));
        EXPECT_FALSE(localFileSystemMagic(0xcafe4a11));
        EXPECT_FALSE(localFileSystemMagic(0x6969));
        ::close(local);
        ::close(proc);
    }
    // A seccomp filter cannot be taken off again, so it is installed in a child. In this process
    // it would forbid fstatfs to every later test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Loads the system call number. On fstatfs the jump goes to the next instruction, which
        // fails the call with ENOSYS; on any other number it skips one and lets the call through.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fstatfs, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // Without no_new_privs an unprivileged process may not install a filter, so this call must
        // come first. Exit code 2 keeps a failed setup apart from a wrong result, which is 1.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        const SourceAudioReader reader(path, SourceAudioReader::Access::Map);
        std::vector<float> memory;
        const auto read = reader.readFloatsInto(1, [&](std::size_t count) {
            memory.resize(count);
            return memory.data();
        });
        // The child reports through its exit code, as an assertion failing there would not reach
        // the parent's test run. _exit ends it without running the exit handlers and without
        // unwinding, so the temporary folder stays for the parent.
        const bool readNotLent = read.has_value() && read->lentBy == nullptr &&
                                 std::vector<float>(read->samples.begin(), read->samples.end()) == expected;
        ::_exit(readNotLent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, such as a bus error on a mapped page, has no exit code and fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not forbid fstatfs";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was mapped, or its floats were wrong";
}

// ---- many samples of one file ----

// Both are the same outcome: the same audio, or the same failure with the
// same code and words.
void expectSameOutcome(const fmt::Result<DecodedHit>& got, const fmt::Result<DecodedHit>& expected) {
    // When this fails exactly one of the two is an error, and the text printed is taken from that
    // one, as error() belongs to a failed result.
    ASSERT_EQ(got.ok(), expected.ok()) << (expected.ok() ? got.error().message : expected.error().message);
    if (!expected.ok()) {
        EXPECT_EQ(got.error().code, expected.error().code);
        EXPECT_EQ(got.error().message, expected.error().message);
        return;
    }
    EXPECT_EQ(got->channels, expected->channels);
    EXPECT_EQ(got->rate, expected->rate);
    EXPECT_EQ(got->samples, expected->samples);
}

// A reader made once, and a reader kept from file to file, give sample by
// sample exactly what a decode by path gives, for every kind of file and
// damage, and from several threads at once.
TEST_F(LegacyHitDecodeTest, AReaderGivesWhatADecodeByPathGives) {
    const auto zov6 = [](LegacyHitDecodeTest& t) {
        std::vector<SampleAudioShape> shapes;
        // The remainders mix the properties: i = 9 gives stereo, 16 bits, 300 + 63 = 363 frames, a
        // 120-frame tail and FLAC. The lengths all differ, so a swapped sample is seen at once.
        for (std::uint32_t i = 0; i < 12; ++i)
            shapes.push_back({static_cast<std::uint16_t>(i % 2 + 1), i % 3 == 2 ? std::uint16_t{24} : std::uint16_t{16},
                              48000, 300 + 7 * i, i % 4 == 1 ? 120u : 0u, static_cast<std::uint16_t>(i % 3 == 0 ? 1 : 0),
                              i + 1});
        AudioLibrary lib = test::makeAudioLibrary(shapes);
        lib.built.model.samples[4].frames = 1;  // a row whose audio is not what it claims
        Bytes file = test::writeLibrary(lib.built);
        // Row 9 is damaged and row 5 misstates its length, so failing rows lie between good ones
        // and must not affect their neighbours in a shared reader.
        const auto at = test::chunkOffset(file, fmt::chunk::kAudi, lib.built.model.samples[8].audi_uid);
        EXPECT_TRUE(at.has_value());
        file[*at + fmt::kChunkHeaderBytes + 100] ^= 0x40;  // a damaged payload in the middle
        return t.writeBytes(file, "kit.zov");
    };
    const auto legacy = [](int version) {
        return [version](LegacyHitDecodeTest& t) {
            LegacyFileLayout fileLayout;
            fileLayout.version = version;
            fileLayout.slots = {legacySlot(16, 1, 100, 1), legacySlot(24, 2, 80, 2), legacySlot(32, 1, 50, 3),
                              legacySlot(16, 2, 40, 4)};
            if (version == test::kV40) {
                fileLayout.slots.push_back(legacySlot(16, 2, 2000, 5, 1));
                fileLayout.slots.push_back(legacySlot(16, 1, 1200, 6, 1));
                fileLayout.slots.back().crc32 = 0xDEADBEEFu;
            }
            Bytes file = test::buildLegacyFile(fileLayout);
            // The last slot has 40 stereo 16-bit frames, 160 bytes. Cutting 120 leaves 10 frames,
            // and the rest has to read as silence for the readers as it does by path.
            if (version != test::kV40) file.resize(file.size() - 4 * 30);  // the last slot cut short
            return t.writeBytes(file, "old.zov");
        };
    };
    const auto missing = [](LegacyHitDecodeTest& t) { return t.dir.file("missing.zov"); };
    const auto neither = [](LegacyHitDecodeTest& t) { return t.writeBytes(Bytes(200, 'x'), "text.zov"); };
    struct Case {
        const char* name;
        std::function<std::string(LegacyHitDecodeTest&)> make;
        std::int32_t rows;
    };
    const std::vector<Case> cases = {
        {"zov 6 of every shape, with damage", zov6, 12},
        {"legacy 3.3, truncated", legacy(test::kV33), 4},
        {"legacy 4.0 with FLAC slots, one failing its CRC", legacy(test::kV40), 6},
        {"a missing file", missing, 2},
        {"a file of neither kind", neither, 2},
    };
    // Made outside the loop so that it carries an open file into the next case. The two legacy
    // cases write to the same old.zov, so a change of version under an unchanged path is covered
    // too.
    KeptSourceReader kept;  // goes from file to file with the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(*this);
        const SourceAudioReader reader(path);
        std::vector<std::int32_t> numbers;
        // Runs from -1 to one past the last row. decodeHit treats 0 and -1 as a pick of any
        // articulation, and the readers must give the same outcome for them.
        for (std::int32_t n = -1; n <= c.rows + 1; ++n) numbers.push_back(n);
        const fmt::Result<DecodedHit> notRun(ErrorCode::ReadIo, "not run");
        std::vector<fmt::Result<DecodedHit>> got(numbers.size(), notRun), gotKept(numbers.size(), notRun);
        {
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    // Each thread takes every fourth index from its own start, so no two write the
                    // same element. All four share the one reader and the one kept reader.
                    for (std::size_t i = t; i < numbers.size(); i += 4) {
                        got[i] = reader.decode(numbers[i]);
                        gotKept[i] = kept.decode(path, numbers[i]);
                    }
                });
            for (auto& t : threads) t.join();
        }
        bool someFailed = false, someDecoded = false;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            SCOPED_TRACE("sample number " + std::to_string(numbers[i]));
            const auto expected = decodeHit(path, {-1, numbers[i]}, kEdit);
            (expected.ok() ? someDecoded : someFailed) = true;
            expectSameOutcome(got[i], expected);
            expectSameOutcome(gotKept[i], expected);
        }
        // The number one past the last row fails in every case, so this checks that the comparison
        // has seen a failure. The cases of 2 rows are the two files that cannot be opened, hence
        // the test on more than 2 rows.
        EXPECT_TRUE(someFailed);
        EXPECT_EQ(someDecoded, c.rows > 2);
        EXPECT_EQ(reader.opened(), c.rows > 2);
    }
}

// A kept reader never gives what a file at its path no longer holds: a file
// put in its place, written over, removed, or made where there was none is
// read as a decode by path reads it then.
TEST_F(HitDecodeTest, AKeptReaderFollowsTheFileAtItsPath) {
    // Both samples take their audio from the seed, so libraries with different seeds differ in
    // each row, not just in size.
    const auto library = [this](std::uint32_t seed, std::uint64_t frames, const std::string& name) {
        return write(test::makeAudioLibrary({{2, 16, 48000, frames, 0, 0, seed}, {1, 24, 44100, 900, 0, 0, seed + 1}}).built,
                     name);
    };
    struct Case {
        const char* name;
        bool thereBefore;
        std::function<void(const std::string& path)> change;
    };
    const std::vector<Case> cases = {
        {"another library renamed over it", true,
         [&](const std::string& path) { ASSERT_EQ(std::rename(library(7, 1000, "other.zov").c_str(), path.c_str()), 0); }},
        {"written over in place", true,
         [&](const std::string& path) {
             std::ifstream in(library(9, 1200, "other.zov"), std::ios::binary);
             // Opening for input as well keeps the file from being truncated or replaced. The new
             // library has 1200 frames against 1000, so it is the longer one and no old bytes
             // remain behind it.
             std::ofstream out(path, std::ios::binary | std::ios::in);  // the same file, not a new one
             out << in.rdbuf();
         }},
        {"removed", true, [](const std::string& path) { ASSERT_EQ(std::remove(path.c_str()), 0); }},
        {"made where there was none", false, [&](const std::string& path) { library(11, 800, "kit.zov"); (void)path; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("kit.zov");
        // Removes what the previous case left, so that the case starting without a file really has
        // none.
        std::remove(path.c_str());
        if (c.thereBefore) library(3, 1000, "kit.zov");
        KeptSourceReader kept;
        // This first decode makes the reader hold the old file, or the failure to open one.
        // Without it the change below would not test anything kept.
        const auto before = kept.decode(path, 1);
        ASSERT_EQ(before.ok(), c.thereBefore);
        c.change(path);
        // Asks for both rows: the first decode after the change has to notice it, and the second
        // has to stay with the new file.
        for (std::int32_t n = 1; n <= 2; ++n) {
            SCOPED_TRACE(n);
            const auto after = kept.decode(path, n);
            expectSameOutcome(after, decodeHit(path, {-1, n}, kEdit));
            if (n == 1 && before.ok() && after.ok()) {
                // Guards the test itself. If the change had left the audio as it was, a reader
                // still giving the old samples would pass the comparison above.
                EXPECT_NE(after->samples, before->samples);
            }
        }
    }
}

// ---- reads that fail ----

// A library whose reads fail from some byte on (a failing disk, a dropped
// share), served by the test file system at every byte of each file: a
// decode that met the failure fails, after a few failed reads at most, or
// gives the audio whole where what failed was not needed. A failed read is
// never asked again and never taken for the end of a file cut short (a
// legacy payload would then read as silence).
TEST_F(HitDecodeTest, AReadThatFailsAtAnyByteFailsTheDecodeThatMetIt) {
    const AudioLibrary zov6 = test::makeAudioLibrary({{1, 16, 48000, 700, 0, 0, 1}, {2, 24, 44100, 900, 400, 1, 2}});
    LegacyFileLayout raw;
    raw.version = test::kV33;
    raw.slots = {legacySlot(16, 1, 300, 1), legacySlot(24, 2, 200, 2)};
    LegacyFileLayout flac;
    flac.version = test::kV40;
    flac.slots = {legacySlot(16, 1, 300, 3), legacySlot(16, 2, 2000, 4, 1)};
    struct Case {
        const char* name;
        Bytes bytes;
        bool zov6;
    };
    // The same library whose superblock and footer both point nowhere: it
    // opens by a scan of the whole file, and a read that fails there ends
    // the open as the read's failure, not as the damaged pointers.
    Bytes lostDirectory = test::writeLibrary(zov6.built);
    constexpr std::size_t kSuperblockDirOffset = 16;
    // Both pointers to the directory are set to 0. The superblock is then resealed, so it is
    // accepted as a block and just its pointer leads nowhere.
    test::putLe64(lostDirectory, kSuperblockDirOffset, 0);
    test::putLe64(lostDirectory, lostDirectory.size() - fmt::kFooterBytes, 0);
    test::resealSuperblock(lostDirectory);
    const Case cases[] = {
        {"kit.zov", test::writeLibrary(zov6.built), true},
        {"lost-directory.zov", lostDirectory, true},
        {"v33.zov", test::buildLegacyFile(raw), false},
        {"v40.zov", test::buildLegacyFile(flac), false},
    };
    const std::filesystem::path backing = dir.path() / "backing";
    const std::filesystem::path mountPoint = dir.path() / "mnt";
    std::filesystem::create_directory(backing);
    std::filesystem::create_directory(mountPoint);
    // Each file at most this many times, failing from that many bytes spread
    // over it (every byte of a small file).
    constexpr std::size_t kMostFailingCopies = 800;
    std::vector<std::vector<std::size_t>> failFroms(std::size(cases));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::filesystem::path whole = backing / cases[c].name;
        test::writeFile(whole.string(), cases[c].bytes);
        // A file below 800 bytes gets step 1, so each of its bytes is tried. One of 4000 bytes
        // gets 4000 / 800 + 1 = 6 and 667 starting points.
        const std::size_t step = cases[c].bytes.size() / kMostFailingCopies + 1;
        for (std::size_t at = 0; at < cases[c].bytes.size(); at += step) {
            failFroms[c].push_back(at);
            // Hard links give hundreds of names to one file without copying it. The number in the
            // name is what tells the mount from which byte on reads of that name fail.
            std::filesystem::create_hard_link(whole, backing / ("fail" + std::to_string(at) + "-" + cases[c].name));
        }
    }
    // Files not named to fail never do.
    test::FailingMount failing(test::failingFsPath(), backing, mountPoint, INT64_MAX / 2);
    if (!failing.unavailable().empty()) GTEST_SKIP() << failing.unavailable();
    constexpr int kSamples = 2;
    // The first sample whole, as an edit reads it; the second (a FLAC head
    // and tail in the zov 6 library) through the per-sample audio source,
    // as playback reads it.
    const auto purposeOf = [](int n) { return n == 1 ? kEdit : kPlayback; };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        // The reference audio is read through the same mount under the plain name, so it also
        // proves that the mount serves an intact file correctly.
        std::vector<std::vector<float>> audio;
        for (int n = 1; n <= kSamples; ++n) {
            const auto hit = decodeHit((mountPoint / cases[c].name).string(), {-1, n}, purposeOf(n));
            ASSERT_TRUE(hit.ok()) << hit.error().message;
            audio.push_back(hit->samples);
        }
        int failedDecodes = 0;
        for (const std::size_t at : failFroms[c]) {
            SCOPED_TRACE("reads fail from byte " + std::to_string(at));
            const std::string path = (mountPoint / ("fail" + std::to_string(at) + "-" + cases[c].name)).string();
            for (int n = 1; n <= kSamples; ++n) {
                // The mount's count runs on over all files, so the failures of one decode are the
                // difference around it. That needs the decodes to run one after another.
                const int before = failing.failedReads();
                // Bounds the time of the decode, so one that kept repeating a failed read would be
                // reported with its path instead of holding up the whole run.
                const auto hit = test::finishWithin(path, [&] { return decodeHit(path, {-1, n}, purposeOf(n)); });
                const int failed = failing.failedReads() - before;
                // A zov 6 open that finds its footer unreadable looks for
                // the directory from the superblock, and stops where that
                // read fails too, never scanning the file: two failed reads
                // at most, each of another place.
                EXPECT_LE(failed, 2);
                // A decode fails only where a read failed; one that goes on
                // past a failed read of what it can do without (a zov 6
                // footer, which the superblock stands in for) gives the
                // audio whole, never what a file cut short would give.
                if (hit.ok()) {
                    EXPECT_EQ(hit->samples, audio[static_cast<std::size_t>(n - 1)]);
                } else {
                    ++failedDecodes;
                    EXPECT_GT(failed, 0) << hit.error().message;
                    // A zov 6 decode fails as the read did, with the
                    // system's reason, never as damage of the file.
                    if (cases[c].zov6) {
                        EXPECT_EQ(hit.error().code, fmt::ErrorCode::ReadIo) << hit.error().message;
                        EXPECT_NE(hit.error().message.find("Input/output error"), std::string::npos)
                            << hit.error().message;
                    }
                }
            }
        }
        // The head is read by every decode: most bytes fail a decode.
        EXPECT_GT(failedDecodes, static_cast<int>(failFroms[c].size()) / 2);
    }
}

// A legacy payload whose read fails on a failing disk (tests/fuse) fails
// the decode with the read's own cause, also where every allocation after
// the read sets errno anew: an input/output error is never said as memory
// that ran out.
TEST_F(HitDecodeTest, AFailedPayloadReadIsSaidWithItsCauseWhateverAllocatesAfterIt) {
    LegacyFileLayout raw;
    raw.version = test::kV33;
    raw.slots = {legacySlot(16, 1, 300, 1)};
    LegacyFileLayout flac;
    flac.version = test::kV40;
    flac.slots = {legacySlot(16, 1, 300, 3)};
    const std::filesystem::path backing = dir.path() / "backing";
    const std::filesystem::path mountPoint = dir.path() / "mnt";
    std::filesystem::create_directory(backing);
    std::filesystem::create_directory(mountPoint);
    std::vector<std::string> names;
    for (const auto& [name, layout] : {std::pair{"v33.zov", raw}, std::pair{"v40.zov", flac}}) {
        // Named to fail from the first byte of its payload on.
        const std::string whole = (backing / name).string();
        test::writeFile(whole, test::buildLegacyFile(layout));
        // The offset of the first payload is taken from reading the intact file. Everything before
        // it can then be read, and the failure strikes in the payload and not while the layout is
        // parsed.
        const zov::LegacyReadResult read = zov::readLegacyZov(whole, {});
        ASSERT_TRUE(read.file) << read.refusal;
        const std::string failing = "fail" + std::to_string(read.file->instrument.payloadOffset.at(0)) + "-" + name;
        // Renamed instead of linked: the failing name is the only one this test needs.
        std::filesystem::rename(whole, backing / failing);
        names.push_back(failing);
    }
    const test::FailingMount mount(test::failingFsPath(), backing, mountPoint, INT64_MAX / 2);
    if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Set right before the decode and cleared right after it, with no assertion between that
        // could return early and leave it on for the rest of the program.
        allocationsSetErrno = true;
        const auto hit = decodeHit((mountPoint / name).string(), {-1, 1}, kEdit);
        allocationsSetErrno = false;
        ASSERT_FALSE(hit.ok());
        // The exact text for EIO is expected. If errno were looked at only after a string or
        // buffer had been allocated, the message would carry the text for ENOMEM instead.
        EXPECT_EQ(hit.error().message, std::string("read failed: ") + std::strerror(EIO));
        // Shows that the error came from the mount's failed read and not from some other refusal
        // with the same words.
        EXPECT_GT(mount.failedReads(), 0);
    }
}

}  // namespace
}  // namespace tw6::lib
