// The save snapshot over a view model holding added audio (and, for the
// failure cases, a library whose audio is nowhere): payloads, row facts, peak
// rows, channel kinds, room pairing and the order in which failures are found.
#include "editing/SaveSnapshot.h"

#include "analysis/HitMeasurement.h"
#include "editing/AudioValues.h"
#include "editing/FailureTexts.h"
#include "editing/SaveFile.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Container.h"
#include "format/ModelPruning.h"
#include "format/SmplChunk.h"
#include "format/Zov6Writer.h"
#include "support/AudioLibraries.h"
#include "support/EditModelFixtures.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerSaveFailure;
using fmt::SmplEntry;
using ui::zovedit::logic::ZovEditViewModel;

constexpr std::uint32_t kDirect = 0, kRoomA = 1, kRoomB = 2;

// Direct, Room A and Room B; CENTER and EDGE; the groups Soft and Hard.
fmt::Zov6Model threeChannelLibrary() {
    fmt::Zov6Model m;
    m.mtad.name = "Before";
    m.mtad.creator = "someone else";
    m.mtad.layers = {test::layerDef(1, "Direct", 0), test::layerDef(2, "Room A", 1), test::layerDef(3, "Room B", 2)};
    m.mtad.layers[1].level = 0.5;
    m.mtad.articulations = {test::articulationDef(1, "CENTER"), test::articulationDef(2, "EDGE")};
    m.mtad.bands = {test::bandRecord(1, "Soft", 0.25), test::bandRecord(2, "Hard", 0.75)};
    m.mtad.bands[0].lower = 0.0;
    m.mtad.bands[0].upper = 0.5;
    m.mtad.bands[1].lower = 0.5;
    m.mtad.bands[1].upper = 1.0;
    fmt::PreservedChunk desc;
    desc.type = fmt::chunk::kDesc;
    desc.bytes = {1, 2, 3};
    desc.length = 3;
    desc.uid = 901;
    fmt::PreservedChunk artw;
    artw.type = fmt::chunk::kArtw;
    artw.bytes = {4, 5};
    artw.length = 2;
    artw.uid = 902;
    m.preserved = {desc, artw};
    return m;
}

struct Snap : ::testing::Test {
    ZovEditViewModel vm;

    void SetUp() override {
        ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(threeChannelLibrary()), ""));
    }

    std::uint64_t add(const std::string& name, std::vector<float> audio, std::uint32_t channels,
                      std::uint32_t channel, int group, bool locked = false, std::uint32_t articulation = 0) {
        const std::uint64_t uid = vm.addExtractedSample(name, std::move(audio), channels, 44100, 0.1, channel,
                                                        articulation, group, test::measured(-20.0), locked);
        EXPECT_NE(uid, 0u);
        return uid;
    }

    static const SmplEntry* row(const Export& e, std::uint64_t uid) {
        for (const SmplEntry& r : e.model.samples)
            if (r.uid == uid) return &r;
        return nullptr;
    }
};

TEST_F(Snap, AnEditWithoutSamplesFailsFirst) {
    MakerSaveFailure kind = MakerSaveFailure::NotSaved;
    auto r = snapshot(vm, "Kick", &kind);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(kind, MakerSaveFailure::NoSamples);
    EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
    EXPECT_EQ(r.error().message, "Import samples before saving the zov.");
}

TEST_F(Snap, ConstantMonoSampleGivesItsFactsPayloadAndPeakRow) {
    const std::vector<float> audio(1000, 0.5f);
    const std::uint64_t uid = add("Snare 1", audio, 1, kDirect, 1, true);
    const auto before = vm.model.editCount;

    MakerSaveFailure kind = MakerSaveFailure::None;
    auto r = snapshot(vm, "Kick", &kind);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(kind, MakerSaveFailure::None);  // left alone on success
    const Export& e = r.value();
    EXPECT_TRUE(e.notes.empty());
    EXPECT_EQ(e.model.mtad.name, "Kick");
    EXPECT_EQ(e.model.mtad.creator, "ZOV Rudod");
    ASSERT_EQ(e.model.samples.size(), 1u);
    const SmplEntry& s = e.model.samples[0];
    EXPECT_EQ(s.uid, uid);
    EXPECT_EQ(s.audi_uid, uid);
    EXPECT_FALSE(s.audt_uid.has_value());
    EXPECT_EQ(s.rate, 44100u);
    EXPECT_EQ(s.bits, 32u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.frames, 1000u);
    EXPECT_EQ(s.codec, 0u);
    EXPECT_DOUBLE_EQ(*s.peak, 0.5);
    EXPECT_DOUBLE_EQ(*s.rms, 0.5);
    const std::span<const std::uint8_t> floatBytes(reinterpret_cast<const std::uint8_t*>(audio.data()),
                                                   audio.size() * 4);
    EXPECT_EQ(s.plain_hash, fmt::blake2b128(floatBytes));
    EXPECT_TRUE(lib::hitsort::readSortLock(s));
    const auto stored = lib::hitsort::readMeasurement(s);
    EXPECT_TRUE(stored.hasValue);
    EXPECT_DOUBLE_EQ(stored.level, -20.0);

    ASSERT_EQ(e.payloads.size(), 1u);
    EXPECT_EQ(e.payloads[0].uid, uid);
    EXPECT_EQ(e.payloads[0].type, fmt::chunk::kAudi);
    const std::vector<std::uint8_t> whole = e.payloads[0].joined();
    ASSERT_EQ(whole.size(), 64u + floatBytes.size());
    EXPECT_EQ(std::memcmp(whole.data() + 64, floatBytes.data(), floatBytes.size()), 0);
    // The same payload the view model holds for the added sample, handed on
    // without a copy: its codec bytes are the held floats themselves.
    EXPECT_EQ(whole, ZovEditViewModel::floatPayload(audio, 1, 44100));
    EXPECT_EQ(e.payloads[0].shared.bytes.data(),
              reinterpret_cast<const std::uint8_t*>(vm.addedPcm.at(uid)->samples.data()));

    ASSERT_EQ(e.model.peak.points_per_sample, 512u);
    ASSERT_EQ(e.model.peak.rows.size(), 1024u);
    for (std::size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(e.model.peak.rows[2 * i], 0u);
        EXPECT_EQ(e.model.peak.rows[2 * i + 1], 64u);  // 0.5 x 127 = 63.5, away from zero
    }
    // Derived parts are made afresh; other kept chunks stay.
    EXPECT_FALSE(e.model.summ.present);
    ASSERT_EQ(e.model.preserved.size(), 1u);
    EXPECT_EQ(e.model.preserved[0].type, fmt::chunk::kArtw);
    // The edit itself is untouched.
    EXPECT_EQ(vm.model.editCount, before);
    EXPECT_EQ(vm.model.name, "Before");

    // The export prunes and writes.
    auto pruned = fmt::pruneEmptyGroups(e.model);
    ASSERT_TRUE(pruned.ok()) << pruned.error().message;
    auto bytes = fmt::writeZov6ToBytes(pruned.value().model, e.payloads);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
}

TEST_F(Snap, ShortSamplesSpreadOverEveryPeakPoint) {
    std::vector<float> audio(200, 0.0f);  // stereo, 100 frames
    audio[0] = -2.0f;                      // frame 0, left: below full scale
    audio[2 * 50 + 1] = 1.5f;              // frame 50, right: capped
    audio[2 * 99] = -0.25f;                // the last frame
    add("Short", audio, 2, kDirect, 0);
    auto r = snapshot(vm, "Kick", nullptr);
    ASSERT_TRUE(r.ok());
    const auto& rows = r.value().model.peak.rows;
    ASSERT_EQ(rows.size(), 1024u);
    const auto lo = [&](int i) { return static_cast<std::int8_t>(rows[2 * i]); };
    const auto hi = [&](int i) { return static_cast<std::int8_t>(rows[2 * i + 1]); };
    // Points 0 to 5 start at frame 0 (100 x 5 / 512 = 0); point 6 starts at 1.
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(lo(i), -127) << i;
    EXPECT_EQ(lo(6), 0);
    // Points 256 to 261 all start at frame 50 (100 x 261 / 512 = 50.97) and
    // so each covers it; 255 ends before it and 262 starts after it.
    EXPECT_EQ(hi(255), 0);
    for (int i = 256; i <= 261; ++i) EXPECT_EQ(hi(i), 127) << i;
    EXPECT_EQ(hi(262), 0);
    // The last point covers frame 99: -0.25 x 127 = -31.75.
    EXPECT_EQ(lo(511), -32);
    EXPECT_EQ(hi(511), 0);
    const SmplEntry& s = r.value().model.samples[0];
    EXPECT_EQ(s.frames, 100u);
    EXPECT_EQ(s.channels, 2u);
    EXPECT_DOUBLE_EQ(*s.peak, 2.0);
}

TEST_F(Snap, RoomSamplesPairByNameAndFollowTheirDirect) {
    const std::vector<float> a(100, 0.25f);
    const std::uint64_t direct = add("Snare 1 Direct", a, 1, kDirect, 1);
    const std::uint64_t roomB = add("Snare 1 Room B", a, 1, kRoomB, 0);         // not locked: moves up
    const std::uint64_t roomA = add("snare_1_room_a", a, 1, kRoomA, 1);
    const std::uint64_t roomA2 = add("SNARE 1 ROOM A", a, 1, kRoomA, 1);         // slot taken
    auto r = snapshot(vm, "Kick", nullptr);
    ASSERT_TRUE(r.ok());
    const Export& e = r.value();
    ASSERT_EQ(e.notes.size(), 1u);
    EXPECT_EQ(e.notes[0], "No unique direct match for SNARE 1 ROOM A");
    EXPECT_EQ(fmt::readRoomLinks(*row(e, direct)), (std::array<std::uint64_t, 3>{roomA, roomB, 0}));
    EXPECT_EQ(row(e, roomB)->direct_uid, direct);
    EXPECT_EQ(row(e, roomB)->band_id, row(e, direct)->band_id);
    EXPECT_EQ(row(e, roomA)->direct_uid, direct);
    EXPECT_FALSE(row(e, roomA2)->direct_uid.has_value());
    // Channel kinds and levels: the file's level kept, an absent one full.
    ASSERT_EQ(e.model.mtad.layers.size(), 3u);
    EXPECT_EQ(e.model.mtad.layers[1].kind, 1u);
    EXPECT_EQ(e.model.mtad.layers[1].level, 0.5);
    EXPECT_EQ(e.model.mtad.layers[2].kind, 2u);
    EXPECT_EQ(e.model.mtad.layers[2].level, 1.0);
    // The edit did not move: only the export's room row changed group.
    EXPECT_EQ(vm.model.bandPosition(vm.model.liveChip(roomB)->band), 0);
}

TEST_F(Snap, ALockedRoomInAnotherGroupIsNotedNotMoved) {
    const std::vector<float> a(100, 0.25f);
    add("Tom 1 Direct", a, 1, kDirect, 1);
    const std::uint64_t room = add("Tom 1 Room A", a, 1, kRoomA, 0, true);
    const std::uint64_t orphan = add("", a, 1, kRoomA, 0);
    auto r = snapshot(vm, "Kick", nullptr);
    ASSERT_TRUE(r.ok());
    const Export& e = r.value();
    ASSERT_EQ(e.notes.size(), 2u);
    EXPECT_EQ(e.notes[0], "Manually placed room sample Tom 1 Room A must share its direct sample's dynamic group "
                          "before saving.");
    EXPECT_EQ(e.notes[1], "No unique direct match for room sample");
    EXPECT_FALSE(row(e, room)->direct_uid.has_value());
    EXPECT_FALSE(row(e, orphan)->direct_uid.has_value());
}

// Audio no library could store (held before it was refused where audio
// enters, or read from another program's file) stops the save before
// anything is measured or written, naming the sample and the cause.
TEST_F(Snap, AudioTooLargeToStoreNamesItsSample) {
    add("Fine", std::vector<float>(1000, 0.5f), 1, kDirect, 0);
    const struct {
        const char* name;
        float value;
        const char* cause;
    } cases[] = {
        {"Huge", 3.4e38f, "holds values too large to store (over 120 dB above full scale)"},
        {"Past the largest", std::nextafter(kLargestStorableValue, 1e30f),
         "holds values too large to store (over 120 dB above full scale)"},
        {"Not a number", std::numeric_limits<float>::quiet_NaN(), "holds values that are not numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(1000, 0.5f);
        audio[700] = c.value;
        const std::uint64_t uid = add(c.name, audio, 1, kDirect, 1);
        const std::string expected = core::errcode::withErrorNumber(
            "The audio of sample \"" + std::string(c.name) + "\" (uid " + std::to_string(uid) + ") " + c.cause +
                ", so the zov was not saved. Replace or delete the sample.",
            427);
        MakerSaveFailure kind = MakerSaveFailure::None;
        std::uint64_t named = 0;
        auto r = snapshot(vm, "Kick", &kind, &named);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(kind, MakerSaveFailure::NotSaved);
        EXPECT_EQ(named, uid);
        EXPECT_EQ(r.error().message, expected);
        // The save's own sentence is that one, not the generic one.
        std::string text;
        EXPECT_FALSE(saveExport(vm, "Kick", &kind, &text).ok());
        EXPECT_EQ(text, expected);
        vm.model.retireLive(uid);
    }
    // Audio at the largest storable value saves.
    add("Loud", std::vector<float>(1000, -kLargestStorableValue), 1, kDirect, 1);
    EXPECT_TRUE(snapshot(vm, "Kick", nullptr).ok());
}

TEST(SaveSnapshot, FailuresComeInTheirOrder) {
    // A library whose rows have no audio anywhere (no file, nothing added),
    // with and without a custom channel.
    const auto library = [](bool custom) {
        fmt::Zov6Model m;
        m.mtad.layers = {test::layerDef(1, "Direct", 0)};
        if (custom) m.mtad.layers.push_back(test::layerDef(2, "Talkback", 6));
        m.mtad.articulations = {test::articulationDef(1, "CENTER")};
        m.mtad.bands = {test::bandRecord(1, "Dynamic 1", 0.5)};
        m.samples = {test::sampleRow(1, 1, 1, 1)};
        if (custom) m.samples.push_back(test::sampleRow(2, 2, 1, 1));
        m.mtad.next_uid = 3;
        return m;
    };
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom);
        ZovEditViewModel vm;
        ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(library(custom)), ""));
        MakerSaveFailure kind = MakerSaveFailure::None;
        auto r = snapshot(vm, "X", &kind);
        ASSERT_FALSE(r.ok());
        // Unreadable audio is found before a custom channel.
        EXPECT_EQ(kind, MakerSaveFailure::AudioUnreadable);
        EXPECT_EQ(r.error().message, "this zov has no audio on disk");
    }

    // With audio held for every sample, the custom channel is what fails.
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(library(true)), ""));
    ASSERT_NE(vm.addExtractedSample("a", std::vector<float>(10, 0.1f), 1, 44100, 0.1, 1, 0, 0, {}, false), 0u);
    // Take the opened rows out so that only added audio remains.
    for (const auto& chip : std::vector<ui::zovedit::logic::ZChip>(vm.model.chips))
        if (chip.uid <= 2) vm.model.retireLive(chip.uid);
    MakerSaveFailure kind = MakerSaveFailure::None;
    auto r = snapshot(vm, "X", &kind);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(kind, MakerSaveFailure::CustomChannel);
    EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
    EXPECT_EQ(r.error().message,
              "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel.");
}

// An opened library: the audio the edit holds (a replaced sample, an added
// one) is taken from memory, even where the file's copy could not be read;
// every other sample's comes from the file, as the sample plays it; and the
// export is the same whether one thread or many read the audio.
TEST(SaveSnapshot, HeldAudioComesFromMemoryAndTheRestFromTheFile) {
    test::TempDir dir;
    std::vector<test::SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 12; ++i)
        shapes.push_back({static_cast<std::uint16_t>(i % 2 + 1), 16, 48000, 500 + 10 * i, i % 3 == 1 ? 100u : 0u,
                          static_cast<std::uint16_t>(i % 4 == 0 ? 1 : 0), i + 1});
    test::AudioLibrary lib = test::makeAudioLibrary(shapes);
    const std::string path = dir.file("kit.zov");
    test::Bytes bytes = test::writeLibrary(lib.built);
    test::writeFile(path, bytes);
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));
    test::UndoSink sink;
    vm.model.sink = &sink;

    const std::uint64_t replaced = lib.built.model.samples[4].uid;
    const std::vector<float> fresh(600, 0.25f);
    ASSERT_TRUE(vm.replaceSampleAudio(replaced, fresh, 1, 44100, 0, 600));
    const std::vector<float> addedAudio(300, -0.5f);
    const std::uint64_t added = vm.addExtractedSample("added", addedAudio, 1, 44100, 0.1, 0, 0, 0, test::measured(-20.0), false);
    ASSERT_NE(added, 0u);
    // What the file held for the samples read from it, before the damage.
    std::map<std::uint64_t, std::vector<float>> fromFile;
    for (const SmplEntry& row : lib.built.model.samples) {
        if (row.uid == replaced) continue;
        auto pcm = vm.samplePcm(row.uid);
        ASSERT_TRUE(pcm.ok()) << pcm.error().message;
        fromFile[row.uid] = pcm->samples;
    }
    // The replaced sample's old audio is damaged in the file: reading it
    // there would fail the save.
    const auto at = test::chunkOffset(bytes, fmt::chunk::kAudi, lib.built.model.samples[4].audi_uid);
    ASSERT_TRUE(at.has_value());
    bytes[*at + fmt::kChunkHeaderBytes + 100] ^= 0xFF;
    test::writeFile(path, bytes);

    std::vector<std::vector<std::uint8_t>> files;
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(workers);
        MakerSaveFailure kind = MakerSaveFailure::None;
        auto plan = planSnapshot(vm, "Kit", &kind);
        ASSERT_TRUE(plan.ok()) << plan.error().message;
        EXPECT_TRUE(plan->readsLibraryFile());
        auto e = finishSnapshot(std::move(plan.value()), &kind, nullptr, nullptr, workers);
        ASSERT_TRUE(e.ok()) << e.error().message;
        EXPECT_EQ(kind, MakerSaveFailure::None);
        ASSERT_EQ(e->payloads.size(), 13u);
        for (const fmt::PayloadBlob& blob : e->payloads) {
            SCOPED_TRACE(blob.uid);
            const std::vector<std::uint8_t> whole = blob.joined();
            std::vector<float> floats((whole.size() - fmt::kAudiHeadBytes) / sizeof(float));
            std::memcpy(floats.data(), whole.data() + fmt::kAudiHeadBytes, floats.size() * sizeof(float));
            if (blob.uid == replaced) EXPECT_EQ(floats, fresh);
            else if (blob.uid == added) EXPECT_EQ(floats, addedAudio);
            else EXPECT_EQ(floats, fromFile.at(blob.uid));
        }
        auto written = fmt::Zov6WritePlan::make(e->model, e->payloads);
        ASSERT_TRUE(written.ok()) << written.error().message;
        files.push_back(written->toBytes());
    }
    EXPECT_EQ(files[0], files[1]);
    vm.model.sink = nullptr;
}

// A library of raw float samples, as this system saves them, gives the same
// file whether its audio is read into memory, lent from a mapping of a
// working copy of this process's own, or written without the digests the
// reads proved.
TEST(SaveSnapshot, RawFloatAudioSavesTheSameHoweverItIsReached) {
    test::TempDir dir;
    std::vector<test::SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 9; ++i)
        shapes.push_back({static_cast<std::uint16_t>(i % 2 + 1), 32, 48000, 400 + 30 * i, 0, 0, i + 1});
    shapes[4].bits = 16;  // one sample stored otherwise
    test::AudioLibrary lib = test::makeAudioLibrary(shapes);
    // Each payload under its sample's uid, as saved here.
    for (fmt::SmplEntry& row : lib.built.model.samples) {
        for (fmt::PayloadBlob& blob : lib.built.blobs)
            if (blob.type == fmt::chunk::kAudi && blob.uid == row.audi_uid) blob.uid = row.uid;
        row.audi_uid = row.uid;
    }
    const std::string path = dir.file("kit.zov");
    test::writeFile(path, test::writeLibrary(lib.built));
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openFile(path));

    const auto save = [&](bool workingCopy, bool keepDigests) {
        const int listing = workingCopy ? rememberScratchFile(path) : -1;
        MakerSaveFailure kind = MakerSaveFailure::None;
        auto plan = planSnapshot(vm, "Kit", &kind);
        EXPECT_TRUE(plan.ok());
        auto e = finishSnapshot(std::move(plan.value()), &kind);
        forgetScratchFile(listing);
        EXPECT_TRUE(e.ok()) << e.error().message;
        std::size_t known = 0;
        for (fmt::PayloadBlob& blob : e->payloads) {
            if (blob.known) ++known;
            if (!keepDigests) blob.known.reset();
        }
        // Every raw float payload brings the digests its read proved.
        EXPECT_EQ(known, shapes.size() - 1);
        auto written = fmt::Zov6WritePlan::make(e->model, e->payloads);
        EXPECT_TRUE(written.ok());
        return written->toBytes();
    };
    const auto read = save(false, true);
    EXPECT_EQ(save(true, true), read);
    EXPECT_EQ(save(false, false), read);
    EXPECT_EQ(save(true, false), read);
}

// A library opened from audio stored otherwise than as the save stores it
// (16 or 24-bit, FLAC): each sample's measurement is saved with the facts
// and hash of the row it is saved on, so a reopen takes it as it stands.
TEST(SaveSnapshot, AStoredMeasurementDescribesTheSavedRow) {
    const struct {
        const char* name;
        test::SampleAudioShape shape;
    } cases[] = {
        {"16-bit raw", {1, 16, 48000, 700, 0, 0, 1}},
        {"24-bit raw", {2, 24, 44100, 650, 0, 0, 2}},
        {"FLAC", {2, 16, 48000, 600, 0, 1, 3}},
        {"head and tail", {1, 24, 48000, 800, 300, 0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::vector<test::SampleAudioShape> shapes(3, c.shape);
        for (std::uint32_t i = 0; i < shapes.size(); ++i) shapes[i].seed += 10 * i;
        const std::string path = dir.file("kit.zov");
        test::writeFile(path, test::writeLibrary(test::makeAudioLibrary(shapes).built));
        ZovEditViewModel vm;
        ASSERT_TRUE(vm.openFile(path));
        std::map<std::uint64_t, double> levels;
        for (const auto& chip : vm.model.chips) {
            levels[chip.uid] = -30.0 + static_cast<double>(chip.uid);
            vm.model.setHitMeasurement(chip.uid, test::measured(levels[chip.uid]));
        }

        auto e = snapshot(vm, "Kit", nullptr);
        ASSERT_TRUE(e.ok()) << e.error().message;
        ASSERT_EQ(e->model.samples.size(), shapes.size());
        for (const SmplEntry& row : e->model.samples) {
            SCOPED_TRACE(row.uid);
            EXPECT_EQ(row.bits, 32u);
            const lib::hitsort::Measurement stored = lib::hitsort::readMeasurement(row);
            EXPECT_TRUE(stored.ok);
            EXPECT_EQ(stored.level, levels.at(row.uid));
        }
    }
}

}  // namespace
}  // namespace tw6::maker
