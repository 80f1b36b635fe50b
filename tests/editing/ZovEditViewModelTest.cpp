/*
 * Checks the layer that joins the edit model to real audio: opening a library file or a converted
 * legacy model, finding the audio a sample currently plays, adding samples from float audio, and
 * audition. A fixture writes a small two-sample library to a temporary directory, and the expected
 * audio is rebuilt from the same source data. Lookup goes from the audio version in the model to
 * audio held in memory and last to the file on disk. Several tests therefore drive undo and redo
 * through a sink, to see that audio and model stay in step. Refusals are checked for leaving no
 * trace.
 */
#include "editing/ZovEditViewModel.h"

#include "analysis/HitDecode.h"
#include "editing/FileDataSource.h"
#include "editing/LegacyModelDataSource.h"
#include "editing/SampleEdits.h"
#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Pcm.h"
#include "legacy/LegacyImport.h"
#include "support/AudioLibraries.h"
#include "support/EditModelFixtures.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

using fmt::ErrorCode;
using test::AudioLibrary;
using test::Bytes;

std::vector<float> floatsOf(const Bytes& packed, int bits) {
    // One float per packed value: 1000 stereo frames at 16 bits are 4000 bytes and give 2000
    // floats. The depth must be a whole number of bytes, and at least 8 bits, or the division goes
    // wrong.
    std::vector<float> out(packed.size() / static_cast<std::size_t>(bits / 8));
    zov::decodePcm(packed.data(), packed.size(), bits, out.size(), out.data());
    return out;
}

// Interleaved float audio whose every value is distinct and tells where it came from.
std::vector<float> tone(std::size_t frames, unsigned channels, float base) {
    // Values stay within 0.25 of the base, and equal arguments give equal audio. A test can thus
    // rebuild what it expects, and use different bases to tell versions apart.
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = base + 0.25f * std::sin(0.01f * static_cast<float>(i));
    return out;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    // Listing the directory opens a descriptor that is counted as well. It is there in each call,
    // so compare two results and do not read one as an exact number. The path exists on Linux
    // only.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class ViewModelTest : public ::testing::Test {
public:
    // Two stereo 16-bit samples: the second split into a head and a tail,
    // with a stored playback range and peak rows of 4 points.
    void SetUp() override {
        // The rates differ as well, so audio taken from the wrong row shows up in the rate too.
        lib = test::makeAudioLibrary({{2, 16, 48000, 1000, 0, 0, 1}, {2, 16, 44100, 2000, 500, 1, 2}});
        auto& m = lib.built.model;
        m.samples[1].playback_start = 100;
        m.samples[1].playback_end = 900;
        m.peak.points_per_sample = 4;
        m.peak.rows.resize(2 * 8);
        // A row takes 2 * 4 = 8 bytes, and each byte holds its own offset, so row 1 starts with
        // the value 8.
        for (std::size_t i = 0; i < m.peak.rows.size(); ++i) m.peak.rows[i] = static_cast<std::uint8_t>(i);
        path = dir.file("kit.zov");
        // The file is written last because it has to contain the range and peak rows set above.
        test::writeFile(path, test::writeLibrary(lib.built));
    }

    std::uint64_t uidOf(int row) const { return lib.built.model.samples[static_cast<std::size_t>(row)].uid; }
    std::vector<float> rowAudio(int row) const { return floatsOf(lib.pcm[static_cast<std::size_t>(row)], 16); }

    test::TempDir dir;
    AudioLibrary lib;
    std::string path;
};

// ---- data sources ----

TEST_F(ViewModelTest, FileDataSourceHoldsTheOpenFile) {
    ZovEditFailure failure;
    auto source = FileDataSource::open(path, failure);
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_EQ(failure.code, 0u);
    EXPECT_EQ(source.value()->path(), path);
    EXPECT_EQ(source.value()->model().samples.size(), 2u);
    EXPECT_EQ(source.value()->model().samples[1].playback_end, 900u);

    const std::string bad = dir.file("bad.zov");
    test::writeFile(bad, Bytes(200, 0x55));
    auto refused = FileDataSource::open(bad, failure);
    ASSERT_FALSE(refused.ok());
    // Opening the same bytes directly supplies the expected error, so the test does not depend on
    // the reader's wording.
    const auto direct = fmt::Zov6File::open(bad);
    EXPECT_EQ(refused.error().code, direct.error().code);
    EXPECT_EQ(refused.error().message, direct.error().message);
    // The returned error keeps the reader's own code, while the failure record carries the general
    // open code with the same message.
    EXPECT_EQ(failure.code, kOpenFailureCode);
    EXPECT_EQ(failure.message, direct.error().message);
}

TEST_F(ViewModelTest, PeakRowsAreWholeRowsOrNothing) {
    fmt::PeakTable peak;
    peak.points_per_sample = 4;
    // That is 21 bytes: rows start at 0 and 8, and a third would need bytes 16 to 23.
    peak.rows.resize(2 * 8 + 5);  // two whole rows and a partial third
    for (std::size_t i = 0; i < peak.rows.size(); ++i) peak.rows[i] = static_cast<std::uint8_t>(i);
    struct Case {
        const char* name;
        std::uint32_t points;
        std::uint32_t row;
        std::size_t first;  // offset of the row, or SIZE_MAX for none
    };
    // The largest 32-bit row index matters because row + 1 would wrap to 0 in 32 bits and could
    // pass a bounds check. Zero points would make every row empty, so there is no row to hand out.
    const std::vector<Case> cases = {
        {"first row", 4, 0, 0},
        {"last whole row", 4, 1, 8},
        {"the partial row after it", 4, 2, SIZE_MAX},
        {"far past the end", 4, 0xFFFFFFFFu, SIZE_MAX},
        {"no points", 0, 0, SIZE_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peak.points_per_sample = static_cast<std::uint16_t>(c.points);
        const auto row = peakRowOf(peak, c.row);
        if (c.first == SIZE_MAX) {
            EXPECT_TRUE(row.empty());
        } else {
            ASSERT_EQ(row.size(), 8u);
            // Equal addresses show that the row is a view into the table and not a copy, so it
            // must not be used after the table is gone or resized.
            EXPECT_EQ(row.data(), peak.rows.data() + c.first);
        }
    }

    // Both sources answer from their model's table.
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    EXPECT_EQ(vm.source()->peakRow(1).size(), 8u);
    EXPECT_EQ(vm.source()->peakRow(1)[0], 8u);
    EXPECT_TRUE(vm.source()->peakRow(2).empty());
    auto model = std::make_shared<const fmt::Zov6Model>(lib.built.model);
    ASSERT_TRUE(vm.openLegacyModel(model, ""));
    // The address is that of the shared model's own table, so the source reads the model it was
    // given and keeps no second copy.
    EXPECT_EQ(vm.source()->peakRow(0).data(), model->peak.rows.data());
    EXPECT_TRUE(vm.source()->peakRow(2).empty());
}

// ---- opening ----

TEST_F(ViewModelTest, OpeningAFileFillsTheModelAndKeepsTheFileOpen) {
    // The count is taken before the view model exists; the inner scope then ends its life so that
    // the last check can see the descriptor released.
    const std::size_t before = openDescriptors();
    {
        ZovEditViewModel vm;
        EXPECT_EQ(vm.openState, ZovEditViewModel::kNotOpened);
        ASSERT_TRUE(vm.openFile(path));
        EXPECT_EQ(vm.openState, ZovEditViewModel::kOpened);
        EXPECT_EQ(vm.failure.code, 0u);
        ASSERT_NE(vm.fileSource, nullptr);
        EXPECT_EQ(vm.legacyModelSource, nullptr);
        EXPECT_EQ(vm.model.liveCount, 2u);
        EXPECT_EQ(vm.model.name, "Mixed Kit");
        EXPECT_FALSE(vm.model.hasUnsavedChanges());
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);  // destruction closed it
}

TEST_F(ViewModelTest, AFailedOpenDropsTheOldLibraryAndSaysWhy) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    const std::uint64_t uid = vm.addExtractedSample("x", tone(10, 1, 0.1f), 1, 48000, 0.5, 0, 0, 0, {}, false);
    ASSERT_NE(uid, 0u);
    // The added sample and this cache entry fill the stores first, so finding them empty after the
    // failed open means something.
    vm.measurementCache[SampleAudioKey::of(*vm.model.liveChip(uid))] = test::measured(-12.0);
    const std::uint64_t generation = vm.sourceGeneration;

    const std::string missing = dir.file("missing.zov");
    EXPECT_FALSE(vm.openFile(missing));
    EXPECT_EQ(vm.openState, ZovEditViewModel::kOpenFailed);
    EXPECT_EQ(vm.failure.code, kOpenFailureCode);
    EXPECT_EQ(vm.failure.message, fmt::Zov6File::open(missing).error().message);
    EXPECT_EQ(vm.source(), nullptr);
    // The generation rises on a failed open too, so whoever remembered the old number can tell
    // that its source is gone.
    EXPECT_GT(vm.sourceGeneration, generation);
    EXPECT_TRUE(vm.addedPcm.empty());
    EXPECT_TRUE(vm.addedPayloads.empty());
    EXPECT_TRUE(vm.measurementCache.empty());
    EXPECT_EQ(vm.model.liveCount, 3u);  // the model is left as it was

    // A successful open clears the earlier failure, which makes the next one, caused by a null
    // model, stand on its own even though the path is valid.
    ASSERT_TRUE(vm.openFile(path));
    EXPECT_EQ(vm.failure.code, 0u);
    EXPECT_TRUE(vm.failure.message.empty());
    EXPECT_FALSE(vm.openLegacyModel(nullptr, path));
    EXPECT_EQ(vm.openState, ZovEditViewModel::kOpenFailed);
    EXPECT_EQ(vm.failure.code, kOpenFailureCode);
    EXPECT_EQ(vm.failure.message, "legacy conversion unavailable for this zov");
    EXPECT_EQ(vm.fileSource, nullptr);
    EXPECT_EQ(vm.legacyModelSource, nullptr);
}

TEST_F(ViewModelTest, AConvertedLegacyLibraryPlaysFromTheLegacyFile) {
    test::LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    // The slots mix 16 and 24 bits, mono and stereo, and three lengths, so a sample matched with
    // the wrong slot cannot pass.
    fileLayout.slots = {test::legacySlot(16, 1, 300, 1), test::legacySlot(24, 2, 200, 2, 1), test::legacySlot(16, 2, 50, 3)};
    const std::string legacyPath = dir.file("old.zov");
    test::writeFile(legacyPath, test::buildLegacyFile(fileLayout));
    auto converted = fmt::importLegacyZovFromPath(legacyPath, {});
    ASSERT_TRUE(converted.ok()) << converted.error().message;

    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(converted->model), legacyPath));
    EXPECT_EQ(vm.openState, ZovEditViewModel::kOpened);
    ASSERT_NE(vm.legacyModelSource, nullptr);
    EXPECT_EQ(vm.source()->path(), legacyPath);
    ASSERT_EQ(vm.model.liveCount, 3u);
    // The importer keeps slot order here, so sample i of the model is compared with slot i of the
    // file.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto pcm = vm.samplePcm(converted->model.samples[i].uid);
        ASSERT_TRUE(pcm.ok()) << pcm.error().message;
        EXPECT_EQ(pcm->channels, fileLayout.slots[i].stereo ? 2u : 1u);
        EXPECT_EQ(pcm->samples, floatsOf(fileLayout.slots[i].pcm, fileLayout.slots[i].bits));
    }
}

// ---- which audio a sample plays ----

TEST_F(ViewModelTest, SamplePcmDecodesTheCompleteSourceOfAStoredSample) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    for (int row = 0; row < 2; ++row) {
        const auto pcm = vm.samplePcm(uidOf(row));
        ASSERT_TRUE(pcm.ok()) << pcm.error().message;
        EXPECT_EQ(pcm->channels, 2u);
        EXPECT_EQ(pcm->rate, row == 0 ? 48000u : 44100u);
        // Row 1 stores a range of 100 to 900, yet all 2000 frames are expected; cutting to the
        // range is left to audition.
        EXPECT_EQ(pcm->samples, rowAudio(row));  // not just the playback range
    }
    {
        const auto none = vm.samplePcm(999);
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(none.error().message, "no such sample");
    }
    // The decoder's failure comes back unchanged.
    std::filesystem::remove(path);
    // The view model still has the file open, but the audio is decoded by path, so removing the
    // name is enough to make this fail.
    const auto gone = vm.samplePcm(uidOf(0));
    ASSERT_FALSE(gone.ok());
    // The same decode is run directly to get the expected error, with the same Edit purpose.
    const auto direct = lib::decodeHit(path, {-1, 1}, lib::SampleDecodePurpose::Edit);
    EXPECT_EQ(gone.error().code, direct.error().code);
    EXPECT_EQ(gone.error().message, direct.error().message);
}

TEST_F(ViewModelTest, ALibraryWithoutAFileHasNoAudioOnDisk) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(lib.built.model), ""));
    const auto pcm = vm.samplePcm(uidOf(0));
    ASSERT_FALSE(pcm.ok());
    // An unknown sample gives this same code, so the message is what tells a missing file from a
    // missing sample.
    EXPECT_EQ(pcm.error().code, ErrorCode::ModelInvalid);
    EXPECT_EQ(pcm.error().message, "this zov has no audio on disk");
}

TEST_F(ViewModelTest, ReplacedVersionsWinThenTheFirstKeptAudio) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    // With a sink installed each replacement can be undone singly, which is how the test steps
    // back through the versions.
    test::UndoSink sink;
    vm.model.sink = &sink;
    const std::uint64_t uid = uidOf(0);

    // What the clip editor does: keep the audio before the first
    // replacement as entry 0, then each new version. Entry 0 is made to
    // differ from the file so that the test sees which one is served.
    const auto held = [](std::vector<float> s) {
        auto pcm = std::make_shared<ZovEditViewModel::AddedPcm>();
        pcm->samples = std::move(s);
        pcm->channels = 2;
        pcm->rate = 48000;
        ZovEditViewModel::AudioVersion v;
        // The payload is built from the samples while pcm is still ours; after the move on the
        // next line pcm is null.
        v.payload = ZovEditViewModel::floatPayload(pcm->samples, 2, 48000);
        v.pcm = std::move(pcm);
        return v;
    };
    // The position in this list is the version number stored in the chip. Length and base differ
    // between entries, so a wrong pick cannot compare equal.
    vm.versions[uid] = {held(tone(1000, 2, 0.0f)), held(tone(600, 2, 0.3f)), held(tone(400, 2, 0.6f))};
    const auto replace = [&](std::uint32_t version, std::uint64_t frames) {
        // The playback range covers the whole new audio, from 0 to the frame count, and no content
        // hash is given.
        ASSERT_TRUE(vm.model.replaceSampleAudio(uid, 48000, 32, 2, frames, 0.0, version, 0, frames, std::nullopt, {}));
    };
    replace(1, 600);
    replace(2, 400);
    // This uses EXPECT because ASSERT needs a function that returns void. On failure an empty
    // vector comes back, so the comparison fails without touching a missing value.
    const auto served = [&] {
        auto pcm = vm.samplePcm(uid);
        EXPECT_TRUE(pcm.ok()) << pcm.error().message;
        return pcm.ok() ? pcm->samples : std::vector<float>{};
    };
    EXPECT_EQ(served(), tone(400, 2, 0.6f));
    // Undo restores the version number in the chip, 2 to 1 and then 1 to 0, and the lookup follows
    // it. The list itself is not changed, so a redo would find its audio again.
    ASSERT_TRUE(sink.undo(vm.model));
    EXPECT_EQ(served(), tone(600, 2, 0.3f));
    ASSERT_TRUE(sink.undo(vm.model));
    EXPECT_EQ(vm.model.liveChip(uid)->audioVersion, 0u);
    EXPECT_EQ(served(), tone(1000, 2, 0.0f));
    // A version the view model does not hold falls through to the kept audio.
    replace(7, 1000);
    // The list has entries 0 to 2, so version 7 has none and entry 0 is served before the file is
    // tried.
    EXPECT_EQ(served(), tone(1000, 2, 0.0f));
    // Without any held audio the file is decoded.
    vm.versions.clear();
    EXPECT_EQ(served(), rowAudio(0));
}

TEST_F(ViewModelTest, AnAddedSampleKeepsItsAudioAcrossUndoAndRedo) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    test::UndoSink sink;
    vm.model.sink = &sink;
    const std::vector<float> audio = tone(300, 1, 0.2f);
    const std::uint64_t uid = vm.addExtractedSample("snare 1", audio, 1, 96000, -9.0, 0, 0, 0, {}, false);
    ASSERT_NE(uid, 0u);
    auto pcm = vm.samplePcm(uid);
    ASSERT_TRUE(pcm.ok());
    EXPECT_EQ(pcm->samples, audio);
    EXPECT_EQ(pcm->rate, 96000u);
    EXPECT_EQ(pcm->channels, 1u);

    // A replacement list whose entry 0 is the added audio: the added audio
    // wins while the sample plays version 0.
    vm.versions[uid].push_back({vm.addedPayloads.back().joined(), vm.addedPcm.at(uid)});
    EXPECT_EQ(vm.samplePcm(uid)->samples, audio);

    // Undo takes the sample out of the model, so the uid is refused, but its floats must stay in
    // addedPcm. Dropping them here would leave the redone sample without audio.
    ASSERT_TRUE(sink.undo(vm.model));
    const auto gone = vm.samplePcm(uid);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "no such sample");
    ASSERT_TRUE(sink.redo(vm.model));
    pcm = vm.samplePcm(uid);
    ASSERT_TRUE(pcm.ok());
    EXPECT_EQ(pcm->samples, audio);

    // The copy handed out is the caller's own.
    pcm->samples[0] = 99.0f;
    EXPECT_EQ(vm.samplePcm(uid)->samples, audio);
}

// ---- float payloads and added samples ----

TEST_F(ViewModelTest, FloatPayloadsAreRawFloatHeadsThatDecodeBack) {
    const std::vector<float> audio = tone(250, 2, -0.1f);
    const auto payload = ZovEditViewModel::floatPayload(audio, 2, 22050);
    // The payload is the fixed head followed by the floats: 250 stereo frames are 500 values, or
    // 2000 bytes.
    ASSERT_EQ(payload.size(), fmt::kAudiHeadBytes + audio.size() * 4);
    const auto head = fmt::parseAudiHead(payload);
    ASSERT_TRUE(head.ok()) << head.error().message;
    EXPECT_EQ(head->codec, fmt::kCodecRawPcm);
    EXPECT_EQ(head->bits, 32u);
    EXPECT_EQ(head->sample_rate, 22050u);
    EXPECT_EQ(head->channels, 2u);
    EXPECT_EQ(head->role, fmt::kRoleWhole);
    EXPECT_EQ(head->flags, fmt::kAudiFlagDefined);
    EXPECT_EQ(head->first_frame, 0u);
    EXPECT_EQ(head->frames, 250u);
    EXPECT_EQ(head->plain_bytes, audio.size() * 4);
    // The hash covers the audio bytes after the head and not the head itself.
    EXPECT_EQ(head->plain_hash,
              fmt::blake2b128(std::span<const std::uint8_t>(payload).subspan(fmt::kAudiHeadBytes)));
    EXPECT_EQ(head->max_blocksize, 0u);
    EXPECT_EQ(std::memcmp(payload.data() + fmt::kAudiHeadBytes, audio.data(), audio.size() * 4), 0);

    // Written into a library, the payload decodes to the same floats.
    fmt::Zov6Model m;
    fmt::SmplEntry row;
    row.uid = 1;
    // The payload is tied to the row by audi_uid, so the blob below carries 2 as well. The next
    // uid of 3 lies above both.
    row.audi_uid = 2;
    row.frames = 250;
    m.samples.push_back(row);
    m.mtad.next_uid = 3;
    const std::vector<fmt::PayloadBlob> blobs = {{2, fmt::chunk::kAudi, payload}};
    const std::string written = dir.file("floats.zov");
    ASSERT_TRUE(fmt::writeZov6(written, m, blobs).ok());
    const auto hit = lib::decodeHit(written, {-1, 1}, lib::SampleDecodePurpose::Edit);
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    // Exact equality is right here, because 32-bit floats are stored as they are and lose nothing
    // to a change of depth.
    EXPECT_EQ(hit->samples, audio);

    struct Refused {
        const char* name;
        std::vector<float> samples;
        int channels;
        int rate;
    };
    // Each case breaks one condition and keeps the rest valid. Nine channels come with 90 values,
    // so the frames are whole and the channel count alone is at fault; 10 values over 3 channels
    // leave one over.
    const std::vector<Refused> refused = {
        {"nine channels", tone(10, 9, 0.0f), 9, 48000},
        {"rate above 1 MHz", tone(10, 1, 0.0f), 1, 1000001},
        {"no channels", tone(10, 1, 0.0f), 0, 48000},
        {"negative channels", tone(10, 1, 0.0f), -2, 48000},
        {"no rate", tone(10, 1, 0.0f), 1, 0},
        {"a partial frame", tone(10, 1, 0.0f), 3, 48000},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // An empty payload is the sign of refusal, and a good one is never empty because it starts
        // with the head.
        EXPECT_TRUE(ZovEditViewModel::floatPayload(r.samples, r.channels, r.rate).empty());
    }
}

TEST_F(ViewModelTest, AnAddedSampleEntersTheModelWithItsAudio) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    vm.model.newZov();  // four groups, one channel, one articulation
    // The next uid is read after newZov, which replaces the opened model, and before the add,
    // which uses it up.
    const std::uint64_t expectedUid = vm.model.nextUid;
    const std::vector<float> audio = tone(120, 2, 0.4f);
    const lib::hitsort::Measurement m = test::measured(-20.0);
    // Group -1 asks for the middle one, count / 2 rounded down: index 2 of four groups, and index
    // 0 when there is just one.
    const std::uint64_t uid = vm.addExtractedSample("kick 3", audio, 2, 48000, -18.5, 0, 0, -1, m, true);
    ASSERT_EQ(uid, expectedUid);
    EXPECT_EQ(vm.model.nextUid, expectedUid + 1);
    const ZChip* chip = vm.model.liveChip(uid);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->name, "kick 3");
    EXPECT_EQ(chip->band, vm.model.bandIds[2]);  // -1 of four groups: the third
    // The level is the argument of the call, not the -20 of the measurement passed along with it.
    EXPECT_EQ(chip->level, -18.5);
    EXPECT_EQ(chip->rate, 48000u);
    EXPECT_EQ(chip->bits, 32u);
    EXPECT_EQ(chip->channels, 2u);
    EXPECT_EQ(chip->frames, 120u);
    EXPECT_EQ(chip->playbackStart, 0u);
    EXPECT_EQ(chip->playbackEnd, 120u);
    EXPECT_TRUE(chip->sortLocked);
    EXPECT_FALSE(chip->authored);
    EXPECT_EQ(chip->audioVersion, 0u);
    EXPECT_EQ(chip->measurement.level, -20.0);
    ASSERT_EQ(vm.addedPayloads.size(), 1u);
    EXPECT_EQ(vm.addedPayloads[0].uid, uid);
    EXPECT_EQ(vm.addedPayloads[0].type, fmt::chunk::kAudi);
    EXPECT_EQ(vm.addedPayloads[0].joined(), ZovEditViewModel::floatPayload(audio, 2, 48000));
    ASSERT_TRUE(chip->contentHash.has_value());
    // The stored bytes are enough for this parse because the head holds the hash. The chip gets
    // the same hash, which ties it to exactly this audio.
    EXPECT_EQ(*chip->contentHash, fmt::parseAudiHead(vm.addedPayloads[0].bytes)->plain_hash);
    EXPECT_EQ(vm.addedPcm.at(uid)->samples, audio);
    // The audio is held once: the payload's codec bytes are the added floats,
    // and the add command only counts them.
    EXPECT_EQ(vm.addedPayloads[0].bytes.size(), fmt::kAudiHeadBytes);
    // The payload points into the vector held by addedPcm, so that vector must not be changed,
    // moved out or dropped while the payload is in use. Calling joined puts head and audio
    // together when one block is needed.
    EXPECT_EQ(vm.addedPayloads[0].shared.bytes.data(),
              reinterpret_cast<const std::uint8_t*>(vm.addedPcm.at(uid)->samples.data()));
    ASSERT_FALSE(vm.model.history.kept().empty());
    const auto& added = vm.model.history.kept().back();
    EXPECT_STREQ(added.command->name(), "Add sample");
    // The audio counts toward the history's size limit although the command does not own it: 120
    // stereo frames are 240 floats, or 960 bytes, on top of 6 for the name and the fixed parts.
    EXPECT_EQ(added.bytes, sizeof(AddSampleCmd) + std::string("kick 3").size() + 64 + audio.size() * 4);
    EXPECT_TRUE(vm.model.hasUnsavedChanges());

    // With one group, the middle group is the only one.
    vm.model.resetAll();
    // The reset leaves no channels, articulations or groups, so one of each is put back for the
    // indexes 0, 0 and -1 to land on. Bands and bandIds must be filled together, as they run in
    // parallel. Id 40 cannot be confused with an index.
    vm.model.channels.push_back({});
    vm.model.articulations.push_back({});
    vm.model.bands.push_back({});
    vm.model.bands[0].id = 40;
    vm.model.bandIds = {40};
    const std::uint64_t only = vm.addExtractedSample("", tone(5, 1, 0.f), 1, 8000, 0, 0, 0, -1, {}, false);
    ASSERT_NE(only, 0u);
    EXPECT_EQ(vm.model.liveChip(only)->band, 40u);
}

TEST_F(ViewModelTest, AnAddedSampleIsRefusedWithoutAnyChange) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint32_t channels;
        int rate;
        std::uint32_t channel;
        std::uint32_t articulation;
        int group;
    };
    // A new library has one channel, one articulation and four groups, so index 1 for the first
    // two and group 4 are each just one past the end.
    const std::vector<Case> cases = {
        {"articulation index equal to the count", tone(10, 1, 0.f), 1, 48000, 0, 1, 0},
        {"channel index equal to the count", tone(10, 1, 0.f), 1, 48000, 1, 0, 0},
        {"no rate", tone(10, 1, 0.f), 1, 0, 0, 0, 0},
        {"no channels", tone(10, 1, 0.f), 0, 48000, 0, 0, 0},
        {"no audio", {}, 1, 48000, 0, 0, 0},
        {"group past the last", tone(10, 1, 0.f), 1, 48000, 0, 0, 4},
        {"nine channels", tone(10, 9, 0.f), 9, 48000, 0, 0, 0},
        {"a partial frame", tone(10, 1, 0.f), 3, 48000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh view model, so nothing left by one case can hide or cause a
        // failure in another.
        ZovEditViewModel vm;
        vm.model.newZov();
        const std::uint64_t edits = vm.model.editCount;
        EXPECT_EQ(vm.addExtractedSample("x", c.samples, c.channels, c.rate, 0, c.channel, c.articulation, c.group, {},
                                        false),
                  0u);
        // Running a command counts even when it is refused, so an unchanged count shows that the
        // arguments were turned down before a command was run.
        EXPECT_EQ(vm.model.editCount, edits);
        EXPECT_TRUE(vm.model.chips.empty());
        EXPECT_TRUE(vm.addedPayloads.empty());
        EXPECT_TRUE(vm.addedPcm.empty());
    }
}

// ---- audition ----

struct Heard {
    // The order of entries is the order of calls, and which list grew tells whether the file or
    // the in-memory route was taken.
    std::vector<std::pair<std::string, std::uint64_t>> files;
    struct Pcm {
        std::vector<float> samples;
        int channels = 0;
        int rate = 0;
    };
    std::vector<Pcm> pcm;

    // The hooks hold a pointer to this object, so it must stay where it is for as long as the view
    // model may call them.
    void connect(ZovEditViewModel& vm) {
        vm.auditionFile = [this](const std::string& p, std::uint64_t uid) { files.emplace_back(p, uid); };
        // The samples are copied, since the span is only a view of audio that need not outlive the
        // call.
        vm.auditionPcm = [this](std::span<const float> s, int ch, int rate) {
            pcm.push_back({{s.begin(), s.end()}, ch, rate});
        };
    }
};

std::vector<float> framesOf(const std::vector<float>& all, unsigned channels, std::uint64_t start, std::uint64_t end) {
    // Frames are turned into value positions by the channel count, and the end is exclusive: 1500
    // to 1900 in stereo picks values 3000 to 3799. The range must lie inside the audio, as nothing
    // is checked here.
    return {all.begin() + static_cast<std::ptrdiff_t>(start * channels),
            all.begin() + static_cast<std::ptrdiff_t>(end * channels)};
}

TEST_F(ViewModelTest, AnUntouchedSamplePlaysFromTheFileAndAnEditedOneFromItsAudio) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    Heard heard;
    heard.connect(vm);

    // Both rows as stored: one without a range, one with 100..900.
    vm.requestAudition(uidOf(0));
    // This row has a stored range but no edit, so it still goes out by path and uid, and no
    // samples are decoded here.
    vm.requestAudition(uidOf(1));
    ASSERT_EQ(heard.files.size(), 2u);
    EXPECT_EQ(heard.files[0], std::make_pair(path, uidOf(0)));
    EXPECT_EQ(heard.files[1], std::make_pair(path, uidOf(1)));
    EXPECT_TRUE(heard.pcm.empty());

    // A changed range plays just the new range of the complete audio.
    ASSERT_TRUE(vm.model.setSamplePlaybackRange(uidOf(1), 1500, 1900));
    vm.requestAudition(uidOf(1));
    ASSERT_EQ(heard.pcm.size(), 1u);
    // The whole source serves as the base, so the range counts from the first frame of the audio
    // and not from the old start at 100.
    EXPECT_EQ(heard.pcm[0].samples, framesOf(rowAudio(1), 2, 1500, 1900));
    EXPECT_EQ(heard.pcm[0].channels, 2);
    EXPECT_EQ(heard.pcm[0].rate, 44100);

    // An added sample always plays from the edit's audio.
    const std::vector<float> audio = tone(64, 1, 0.5f);
    const std::uint64_t added = vm.addExtractedSample("new", audio, 1, 32000, 0, 0, 0, 0, {}, false);
    ASSERT_NE(added, 0u);
    vm.requestAudition(added);
    ASSERT_EQ(heard.pcm.size(), 2u);
    EXPECT_EQ(heard.pcm[1].samples, audio);
    EXPECT_EQ(heard.pcm[1].rate, 32000);
    EXPECT_EQ(heard.files.size(), 2u);

    // Nothing plays for a sample that is not live, or without the hook.
    vm.requestAudition(12345);
    vm.auditionFile = nullptr;
    // The sample is untouched and would go to the file hook; with that hook gone nothing plays,
    // and the in-memory hook is not used in its place.
    vm.requestAudition(uidOf(0));
    EXPECT_EQ(heard.files.size(), 2u);
    EXPECT_EQ(heard.pcm.size(), 2u);
}

TEST_F(ViewModelTest, ARangeOutsideTheAudioPlaysNothing) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    Heard heard;
    heard.connect(vm);
    // The sample claims more frames than its audio holds.
    ASSERT_TRUE(vm.model.replaceSampleAudio(uidOf(0), 48000, 16, 2, 5000, 0, 0, 0, 5000, std::nullopt, {}));
    // The range runs to 5000, but the audio has 1000 frames. Nothing plays at all; the range is
    // not cut down to what exists.
    vm.requestAudition(uidOf(0));
    EXPECT_TRUE(heard.pcm.empty());
    EXPECT_TRUE(heard.files.empty());
    // And once the file cannot be decoded, nothing plays either.
    ASSERT_TRUE(vm.model.replaceSampleAudio(uidOf(0), 48000, 16, 2, 1000, 0, 0, 10, 20, std::nullopt, {}));
    std::filesystem::remove(path);
    // Frames 10 to 20 would be within the audio, so the silence now comes from the missing file
    // and not from the range.
    vm.requestAudition(uidOf(0));
    EXPECT_TRUE(heard.pcm.empty());
}

TEST_F(ViewModelTest, MeasurementKeysOrderAbsentHashesFirst) {
    SampleAudioKey a;
    a.uid = 5;
    SampleAudioKey b = a;
    // A hash that is present sorts after an absent one whatever its value, so the two keys stay
    // distinct in an ordered map.
    b.contentHash = fmt::Hash128{};
    EXPECT_LT(a, b);
    ZovEditViewModel::HitAnalysisItem item;
    item.uid = 5;
    // A key built from an analysis item must equal the one built from the chip; otherwise a
    // measurement filed under one would not be found under the other.
    EXPECT_EQ(item.key(), a);
    ZChip chip;
    chip.uid = 5;
    EXPECT_EQ(SampleAudioKey::of(chip), a);
    chip.frames = 1;
    // The length is part of the key, so audio of another length misses the cached measurement
    // although the uid is the same.
    EXPECT_NE(SampleAudioKey::of(chip), a);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
