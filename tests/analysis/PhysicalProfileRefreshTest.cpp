/*
 * Tests how physical profiles are measured and stored in a library, mostly on real files in a
 * temporary folder. The fixture tests write a library, run refreshPhysicalProfiles on its path,
 * then reopen the file to check the PHDM chunk and the summary, or compare bytes where nothing may
 * change. The refresh prepares its result at the library's path plus ".physical" and renames it
 * into place, so failures are provoked at the occupied temporary path, during writing and at the
 * rename. The last test calls storePhysicalProfiles on a model in memory. gFailingRenames is
 * shared by the whole process, so a test that raises it must set it back to 0.
 */
#include "analysis/PhysicalProfileRefresh.h"

#include "analysis/PhysicalCard.h"
#include "analysis/PhysicalProfileBlob.h"
#include "format/MetadataRecord.h"
#include "format/Zov6Reader.h"
#include "support/PhysicalCards.h"
#include "support/ProfileLibraries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>

// The refresh renames through the C library; while this counter is above
// zero the rename fails as if the folder refused it, so that the path after
// a successful rewrite can be reached.
namespace {
std::atomic<int> gFailingRenames{0};
}  // namespace

// Defined in the test program, this takes the place of the C library's function for calls that the
// linker resolves here. Each refused call uses up one count, so setting the counter to 1 fails
// just the next rename and later ones work again.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (gFailingRenames.load() > 0) {
        --gFailingRenames;
        errno = EACCES;
        return -1;
    }
    // Goes straight to the kernel, since calling rename here would only call this function again.
    // AT_FDCWD keeps the usual meaning of relative paths.
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace tw6::lib {
namespace {

using test::Bytes;
using test::HitRow;

// A hit with 5 ms of silence before its attack.
std::vector<float> hit(std::uint32_t seed, std::size_t n = 8000) {
    // 220 frames are 5 ms at 44.1 kHz. With the default body of 8000 frames a hit has 8220, the
    // number the frame total of the summary is checked against.
    std::vector<float> x(220, 0.0f);
    const auto body = test::syntheticHit(n, 150.0 + 30.0 * seed, seed, 0.6f);
    x.insert(x.end(), body.begin(), body.end());
    return x;
}

fmt::LayerDef layer(std::uint64_t id, std::uint64_t kind) {
    fmt::LayerDef d;
    d.id = id;
    d.kind = kind;
    return d;
}

// Articulation 1: one hit in group 1, three in group 2 (FLAC and raw), one on
// the Room A channel. Articulation 2: one float hit at 44.1 kHz.
test::BuiltLibrary twoArticulations() {
    // The tests name these rows by their position counted from 0, as in hitRowUid(2) for the
    // 24-bit hit. The takes of band 2 are out of order on purpose of the check on sorting: rows 1,
    // 2 and 3 hold takes 3, 1 and 2.
    return test::makeHitLibrary(
        {
            HitRow{.audio = hit(1), .rate = 48000, .articulation = 1, .band = 1, .take = 1},
            HitRow{.audio = hit(2), .rate = 48000, .bits = 16, .codec = 1, .channels = 2, .articulation = 1,
                   .band = 2, .take = 3},
            HitRow{.audio = hit(3), .rate = 48000, .bits = 24, .tailFrames = 3000, .articulation = 1, .band = 2,
                   .take = 1},
            HitRow{.audio = hit(4), .rate = 48000, .articulation = 1, .band = 2, .take = 2},
            HitRow{.audio = hit(5), .rate = 48000, .articulation = 1, .band = 2, .take = 0, .layer = 2},
            HitRow{.audio = hit(6), .rate = 44100, .bits = 32, .articulation = 2},
        },
        {layer(1, 0), layer(2, 1)}, "tom");
}

std::size_t countChunks(const fmt::Zov6File& file, fmt::ChunkType type) {
    return static_cast<std::size_t>(
        std::count_if(file.chunks.begin(), file.chunks.end(), [&](const fmt::ChunkInfo& c) { return c.type == type; }));
}

// GoogleTest creates a new fixture object for each test, so each one has its own folder and file
// names can repeat between tests.
class PhysicalProfileRefreshTest : public ::testing::Test {
protected:
    std::string write(const test::BuiltLibrary& lib, const std::string& name = "kit.zov") {
        const std::string path = dir_.file(name);
        auto written = fmt::writeZov6(path, lib.model, lib.blobs);
        EXPECT_TRUE(written.ok()) << written.error().message;
        return path;
    }
    static fmt::Zov6File open(const std::string& path) {
        auto file = fmt::Zov6File::open(path);
        EXPECT_TRUE(file.ok()) << file.error().message;
        return std::move(file.value());
    }
    // Returns the first PHDM chunk, or null if there is none. The pointer leads into file.model,
    // so the file object must outlive it and must not be a temporary.
    static const fmt::PreservedChunk* phdm(const fmt::Zov6File& file) {
        for (const auto& c : file.model.preserved)
            if (c.type == kPhdmChunk) return &c;
        return nullptr;
    }
    // The failure left the library as it was and no temporary beside it.
    void expectUntouched(const std::string& path, const Bytes& before) {
        // Comparing whole files also catches a rewrite that leaves the same content in a different
        // layout.
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + ".physical"));
    }

    test::TempDir dir_;
};

TEST_F(PhysicalProfileRefreshTest, StoresOneBlobAfterTheAudioAndRenewsTheSummary) {
    const auto lib = twoArticulations();
    const std::string path = write(lib);
    auto r = refreshPhysicalProfiles(path, DrumType::Tom);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(std::filesystem::exists(path + ".physical"));

    const fmt::Zov6File file = open(path);
    // Samples and layers must survive the rewrite unchanged; the refresh may touch only the
    // profile chunk and the summary.
    EXPECT_EQ(file.model.samples, lib.model.samples);
    EXPECT_EQ(file.model.mtad.layers, lib.model.mtad.layers);
    // Every payload came over byte for byte.
    for (const auto& blob : lib.blobs) {
        const auto* info = file.findChunk(blob.type, blob.uid);
        ASSERT_NE(info, nullptr);
        auto bytes = file.readChunkVerified(*info);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value(), blob.bytes);
    }

    // One ancillary PHDM chunk, after every audio chunk.
    ASSERT_EQ(countChunks(file, kPhdmChunk), 1u);
    const fmt::ChunkInfo* info = file.findChunk(kPhdmChunk, 0);
    // Looked up with uid 0, because the profile belongs to the whole library and not to one
    // sample.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags, 0u);
    for (const auto& c : file.chunks)
        if (c.type == fmt::chunk::kAudi || c.type == fmt::chunk::kAudt) {
            // Offsets are compared with each audio chunk, head and tail alike, so the tailed row
            // is covered too.
            EXPECT_LT(c.offset, info->offset);
        }
    const auto* stored = phdm(file);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->afterAudio);

    auto parsed = parseProfileBlob(stored->bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 2u);
    // Articulation 1: group 2 of groups 1 and 2, its direct rows by take
    // (rows 2 and 3); the room row is not measured.
    EXPECT_EQ(parsed->at(0).articulationId, 1u);
    EXPECT_EQ(parsed->at(0).profileState, kProfileBuilt);
    // Sorted by take, group 2 gives rows 2, 3 and 1. An entry holds at most two uids, so the first
    // two are kept and row 1 with take 3 is left out.
    EXPECT_EQ(parsed->at(0).sampleUids, (std::vector<std::uint64_t>{test::hitRowUid(2), test::hitRowUid(3)}));
    EXPECT_EQ(parsed->at(0).drumType, static_cast<std::uint32_t>(DrumType::Tom));
    EXPECT_EQ(parsed->at(1).articulationId, 2u);
    EXPECT_EQ(parsed->at(1).sampleUids, (std::vector<std::uint64_t>{test::hitRowUid(5)}));

    const fmt::SummData& s = file.model.summ;
    ASSERT_TRUE(s.present);
    // The summary counts all six rows, including the room row that the profile leaves out.
    EXPECT_EQ(s.sample_count, 6u);
    // The row of articulation 2 sets no band and is counted under 0. The room row is in band 2,
    // which brings that band to four.
    EXPECT_EQ(s.band_histogram, (fmt::SummHistogram{{0, 1}, {1, 1}, {2, 4}}));
    EXPECT_EQ(s.articulation_histogram, (fmt::SummHistogram{{1, 5}, {2, 1}}));
    EXPECT_EQ(s.layer_histogram, (fmt::SummHistogram{{0, 5}, {2, 1}}));
    EXPECT_EQ(s.sample_rates, (std::vector<std::uint64_t>{44100, 48000}));
    EXPECT_EQ(s.bit_depths, (std::vector<std::uint64_t>{16, 24, 32}));
    EXPECT_EQ(s.channel_counts, (std::vector<std::uint64_t>{1, 2}));
    // Each row has 220 + 8000 frames. The row stored with a tail of 3000 frames counts once at its
    // full length, not with the tail added.
    EXPECT_EQ(s.total_frames, 6u * 8220u);
    ASSERT_EQ(s.extras.size(), 1u);
    // The last byte is the number of entries in the profile, here the two articulations.
    EXPECT_EQ(s.extras[0], (fmt::RawKv{16, {0x82, 0x01, 0x02}}));
}

// A save measures before it writes, from the payloads in memory: the file
// it writes must be the very file a write followed by a refresh leaves, for
// raw, FLAC, tailed and float audio, and for payloads whose codec bytes are
// shared rather than copied.
TEST_F(PhysicalProfileRefreshTest, MeasuringBeforeTheWriteGivesTheRefreshedFile) {
    const auto lib = twoArticulations();
    const std::string refreshed = write(lib, "refreshed.zov");
    ASSERT_TRUE(refreshPhysicalProfiles(refreshed, DrumType::Tom).ok());

    auto split = lib;
    std::vector<std::shared_ptr<const Bytes>> owners;
    for (auto& blob : split.blobs) {
        // The head stays in `bytes`; the codec bytes move behind `shared`.
        auto codec = std::make_shared<const Bytes>(blob.bytes.begin() + 64, blob.bytes.end());
        blob.bytes.resize(64);
        // The shared pointer keeps the buffer alive while the span gives the view of it, so both
        // must refer to the same codec vector.
        blob.shared = fmt::SharedBytes{codec, std::span<const std::uint8_t>(*codec)};
        owners.push_back(codec);
    }
    // The cast gives both list elements one type: &lib points to a const object and &split does
    // not, and the list could not be deduced from mixed types.
    for (const test::BuiltLibrary* source : {&lib, static_cast<const test::BuiltLibrary*>(&split)}) {
        // A copy, because profileBeforeWrite puts the profile and the summary into the model it is
        // given. The second round must start from a model without them.
        fmt::Zov6Model model = source->model;
        auto r = profileBeforeWrite(model, source->blobs, DrumType::Tom);
        ASSERT_TRUE(r.ok()) << r.error().message;
        const std::string once = write(test::BuiltLibrary{model, source->blobs}, "once.zov");
        EXPECT_EQ(test::readFile(once), test::readFile(refreshed)) << (source == &lib ? "joined" : "shared");
        std::filesystem::remove(once);
    }

    // Without samples there is nothing to measure and the model stays as it was.
    test::BuiltLibrary empty;
    fmt::Zov6Model model = empty.model;
    ASSERT_TRUE(profileBeforeWrite(model, empty.blobs, DrumType::Tom).ok());
    EXPECT_EQ(model.preserved.size(), 0u);
    // The summary stays absent; no empty one is created for a library without samples.
    EXPECT_FALSE(model.summ.present);
}

TEST_F(PhysicalProfileRefreshTest, ALibraryWithoutSamplesKeepsItsBytes) {
    test::BuiltLibrary empty;
    empty.model.mtad.name = "Empty";
    const std::string path = write(empty);
    const Bytes before = test::readFile(path);
    ASSERT_TRUE(refreshPhysicalProfiles(path, DrumType::Kick).ok());
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".physical"));
}

TEST_F(PhysicalProfileRefreshTest, ReplacesAnEarlierProfileAndItsSummaryEntry) {
    auto lib = twoArticulations();
    const auto zzzz = fmt::makeChunkType("ZZZZ");
    // Two old profiles stand on either side of a chunk of another type, one before and one after
    // the audio. Both must go, wherever they are, and the other chunk must stay.
    lib.model.preserved = {
        fmt::PreservedChunk{kPhdmChunk, 0, 3, 0, {1, 2, 3}, false},
        fmt::PreservedChunk{zzzz, 0, 2, 4, {9, 9}, true},
        fmt::PreservedChunk{kPhdmChunk, 0, 1, 7, {4}, true},
    };
    lib.model.summ.present = true;
    lib.model.summ.sample_count = lib.model.samples.size();
    // Key 16 holds an old count of 99 (0x63) between two keys the refresh does not own. The
    // neighbours show that the entry is replaced in its place, not added at the end or doubled.
    lib.model.summ.extras = {fmt::RawKv{15, fmt::encUint(3)}, fmt::RawKv{16, {0x82, 0x01, 0x18, 0x63}},
                             fmt::RawKv{20, fmt::encUint(5)}};
    const std::string path = write(lib);

    ASSERT_TRUE(refreshPhysicalProfiles(path, DrumType::Tom).ok());
    const Bytes once = test::readFile(path);
    {
        const fmt::Zov6File file = open(path);
        EXPECT_EQ(countChunks(file, kPhdmChunk), 1u);
        ASSERT_EQ(file.model.preserved.size(), 2u);
        // The foreign chunk is kept with all its fields and moves up to first place, while the new
        // profile is appended behind it.
        EXPECT_EQ(file.model.preserved[0], lib.model.preserved[1]);
        EXPECT_EQ(file.model.preserved[1].type, kPhdmChunk);
        EXPECT_EQ(file.model.preserved[1].uid, 0u);
        EXPECT_EQ(file.model.summ.extras, (std::vector<fmt::RawKv>{fmt::RawKv{15, fmt::encUint(3)},
                                                                   fmt::RawKv{16, {0x82, 0x01, 0x02}},
                                                                   fmt::RawKv{20, fmt::encUint(5)}}));
    }
    // A second refresh finds its own profile and writes the same file again.
    ASSERT_TRUE(refreshPhysicalProfiles(path, DrumType::Tom).ok());
    // Equal bytes mean that nothing in the result depends on when or how often the refresh ran.
    EXPECT_EQ(test::readFile(path), once);
}

TEST_F(PhysicalProfileRefreshTest, ArticulationsWithoutUsableHitsGetAnEmptyEntry) {
    struct Case {
        const char* name;
        std::vector<HitRow> rows;
    };
    // Each library has a single row in articulation 3 that yields no hit to measure. The short one
    // has 220 + 700 = 920 frames.
    const std::vector<Case> cases = {
        {"all muted", {HitRow{.audio = hit(1), .articulation = 3, .mute = true}}},
        {"all on a room channel", {HitRow{.audio = hit(1), .articulation = 3, .layer = 2}}},
        {"all paired with a direct sample", {HitRow{.audio = hit(1), .articulation = 3, .directUid = 5}}},
        {"audio the reader refuses (500 Hz)", {HitRow{.audio = hit(1), .rate = 500, .articulation = 3}}},
        {"silent", {HitRow{.audio = std::vector<float>(5000, 0.0f), .articulation = 3}}},
        {"too short", {HitRow{.audio = hit(1, 700), .articulation = 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(test::makeHitLibrary(c.rows, {layer(1, 0), layer(2, 1)}), "empty.zov");
        auto r = refreshPhysicalProfiles(path, DrumType::Snare);
        // Audio that is refused, silent or too short counts as no hit and is not an error. A
        // sample that is not finite does fail the refresh, as the next test shows.
        ASSERT_TRUE(r.ok()) << r.error().message;
        const fmt::Zov6File file = open(path);
        const auto* stored = phdm(file);
        ASSERT_NE(stored, nullptr);
        // 12 bytes of blob head and one entry head of 32, without a card.
        EXPECT_EQ(stored->bytes.size(), 44u);
        auto parsed = parseProfileBlob(stored->bytes);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->at(0).articulationId, 3u);
        EXPECT_EQ(parsed->at(0).profileState, kProfileNoHits);
        // The count is 1 even though nothing was measured: entries are counted, not built
        // profiles.
        EXPECT_EQ(file.model.summ.extras.at(0), (fmt::RawKv{16, {0x82, 0x01, 0x01}}));
    }
}

TEST_F(PhysicalProfileRefreshTest, FailuresLeaveTheLibraryAsItWas) {
    auto broken = hit(1);
    // Frame 3000 lies well inside the body, past the 220 silent frames. The row below uses 32 bits
    // because integer samples cannot hold a NaN.
    broken[3000] = std::numeric_limits<float>::quiet_NaN();
    const std::string nanPath =
        write(test::makeHitLibrary({HitRow{.audio = broken, .bits = 32, .articulation = 1}}), "nan.zov");
    const Bytes nanBefore = test::readFile(nanPath);
    auto nan = refreshPhysicalProfiles(nanPath, DrumType::Snare);
    ASSERT_FALSE(nan.ok());
    EXPECT_EQ(nan.error().code, fmt::ErrorCode::ModelInvalid);
    EXPECT_EQ(nan.error().message, "nonfinite analysis input");
    expectUntouched(nanPath, nanBefore);

    const std::string path = write(twoArticulations());
    const Bytes before = test::readFile(path);
    // Raised only after the library has been written, so the refused rename falls into the
    // refresh. It is set to 0 again right after the call, in case the refresh fails earlier and
    // never uses up the count.
    gFailingRenames = 1;
    auto renamed = refreshPhysicalProfiles(path, DrumType::Tom);
    gFailingRenames = 0;
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().code, fmt::ErrorCode::WriteIo);
    EXPECT_EQ(renamed.error().message, "E8251");
    expectUntouched(path, before);

    // The rewrite cannot finish its file: the temporary goes with it.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error that the refresh can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The new file carries all the audio of the old one, so half the old size is certain to be too
    // small. Only the soft limit is lowered, since an unprivileged process can raise it again up
    // to the hard limit.
    small.rlim_cur = before.size() / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto full = refreshPhysicalProfiles(path, DrumType::Tom);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handler apply to the whole process and are restored before the next ASSERT,
    // which could leave the test and pass the small limit on to later ones.
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().code, fmt::ErrorCode::WriteIo);
    expectUntouched(path, before);

    const std::string missing = dir_.file("missing.zov");
    auto gone = refreshPhysicalProfiles(missing, DrumType::Tom);
    auto openGone = fmt::Zov6File::open(missing);
    ASSERT_FALSE(gone.ok());
    ASSERT_FALSE(openGone.ok());
    // The error must be the one that opening the file gives, passed on unchanged; comparing with a
    // direct open avoids fixing its wording here.
    EXPECT_EQ(gone.error().code, openGone.error().code);
    EXPECT_EQ(gone.error().message, openGone.error().message);

    const std::string junk = dir_.file("junk.zov");
    test::writeFile(junk, Bytes(200, 0x5A));
    auto notALibrary = refreshPhysicalProfiles(junk, DrumType::Tom);
    auto openJunk = fmt::Zov6File::open(junk);
    ASSERT_FALSE(notALibrary.ok());
    EXPECT_EQ(notALibrary.error().code, openJunk.error().code);
    EXPECT_EQ(notALibrary.error().message, openJunk.error().message);
    EXPECT_EQ(test::readFile(junk), Bytes(200, 0x5A));
}

TEST_F(PhysicalProfileRefreshTest, NeverWritesThroughWhatStandsAtTheTemporaryPath) {
    const std::string path = write(twoArticulations());
    const Bytes before = test::readFile(path);
    // Must match the name the refresh builds for its temporary file, or the tests below would
    // block a path that is never used.
    const std::string temp = path + ".physical";

    // Someone else's file: neither overwritten nor removed.
    test::writeFile(temp, Bytes{'m', 'i', 'n', 'e'});
    auto r = refreshPhysicalProfiles(path, DrumType::Tom);
    ASSERT_FALSE(r.ok());
    // An occupied path is reported as a write error; the refresh does not switch to another name.
    EXPECT_EQ(r.error().code, fmt::ErrorCode::WriteIo);
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(test::readFile(temp), (Bytes{'m', 'i', 'n', 'e'}));
    std::filesystem::remove(temp);

    // A planted link, to a file or to nowhere: the link stays, its target
    // is not written or created.
    const std::string victim = dir_.file("victim");
    test::writeFile(victim, Bytes{'v'});
    // The second target does not exist. Opening the link for writing in the ordinary creating way
    // would make that file, which the check after the loop would find.
    for (const std::string& target : {victim, dir_.file("nowhere")}) {
        SCOPED_TRACE(target);
        std::filesystem::create_symlink(target, temp);
        r = refreshPhysicalProfiles(path, DrumType::Tom);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(test::readFile(path), before);
        // is_symlink looks at the link itself. exists would follow it and report false for the
        // target that is not there.
        EXPECT_TRUE(std::filesystem::is_symlink(temp));
        // Removes the link and not its target, which clears the path for the next round.
        std::filesystem::remove(temp);
    }
    EXPECT_EQ(test::readFile(victim), Bytes{'v'});
    EXPECT_FALSE(std::filesystem::exists(dir_.file("nowhere")));

    // With the path clear the refresh goes through.
    ASSERT_TRUE(refreshPhysicalProfiles(path, DrumType::Tom).ok());
}

TEST(StorePhysicalProfiles, SummaryFromTheRowsAndKeysItDoesNotOwnKept) {
    fmt::Zov6Model m;
    // Thumbnail and byte sizes cannot be worked out from the rows and must be kept, while the old
    // sample rates 1, 2 and 3 must be replaced.
    m.summ.thumbnail.assign(fmt::kSummThumbnailBytes, 3);
    m.summ.smpl_bytes = 11;
    m.summ.peak_bytes = 12;
    m.summ.sample_rates = {1, 2, 3};
    fmt::SmplEntry a;
    a.uid = 1;
    a.band_id = 4;
    a.articulation_id = 7;
    a.rate = 96000;
    a.frames = 10;
    fmt::SmplEntry b;
    b.uid = 2;
    b.band_id = 4;
    b.layer_id = 3;
    b.bits = 24;
    b.channels = 2;
    // The first row appears twice with the same uid. Rows are counted, not distinct uids, which
    // gives a sample count of 3 and 10 + 10 = 20 frames.
    m.samples = {a, b, a};
    storePhysicalProfiles(m, {1, 2, 3, 4}, 300);
    const auto& s = m.summ;
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.sample_count, 3u);
    EXPECT_EQ(s.band_histogram, (fmt::SummHistogram{{4, 3}}));
    // A row without an articulation or a layer is counted under 0. The lists below differ: a rate,
    // bit depth or channel count that a row leaves unset does not appear in them.
    EXPECT_EQ(s.articulation_histogram, (fmt::SummHistogram{{0, 1}, {7, 2}}));
    EXPECT_EQ(s.layer_histogram, (fmt::SummHistogram{{0, 2}, {3, 1}}));
    EXPECT_EQ(s.sample_rates, (std::vector<std::uint64_t>{96000}));
    EXPECT_EQ(s.bit_depths, (std::vector<std::uint64_t>{24}));
    EXPECT_EQ(s.channel_counts, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(s.total_frames, 20u);
    EXPECT_EQ(s.thumbnail, std::vector<std::uint8_t>(fmt::kSummThumbnailBytes, 3));
    EXPECT_EQ(s.smpl_bytes, 11u);
    EXPECT_EQ(s.peak_bytes, 12u);
    // A count of 300 no longer fits in one byte: it is 0x012C and is stored as 0x19 followed by 01
    // 2C, high byte first.
    EXPECT_EQ(s.extras, (std::vector<fmt::RawKv>{{16, {0x82, 0x01, 0x19, 0x01, 0x2C}}}));
    ASSERT_EQ(m.preserved.size(), 1u);
    // The third field, 4, equals the number of bytes in the blob, and the final true places the
    // chunk after the audio.
    EXPECT_EQ(m.preserved[0], (fmt::PreservedChunk{kPhdmChunk, 0, 4, 0, {1, 2, 3, 4}, true}));
}

}  // namespace
}  // namespace tw6::lib
