/*
 * Pins what the maker's plain records hold when first made, and what becomes of the buffers they
 * own when a record is copied or moved. The tests share no state: each builds its own record and
 * reads the fields back.
 */
#include "editing/MakerRecords.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tw6::maker {
namespace {

TEST(MakerRecords, DefaultSampleIsMonoAt44100WithAnEmptyRangeAndAClearedMeasurement) {
    const Sample s;
    EXPECT_TRUE(s.name.empty());
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(s.pcm.empty());
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.rate, 44100u);
    EXPECT_EQ(s.playbackStart, 0u);
    EXPECT_EQ(s.playbackEnd, 0u);
    EXPECT_EQ(s.rms, 0.0);
    EXPECT_EQ(s.peak, 0.0);
    EXPECT_EQ(s.measurement, lib::hitsort::Measurement{});
    EXPECT_FALSE(s.measurement.ok);
    EXPECT_EQ(s.measurement.level, -std::numeric_limits<double>::infinity());
}

TEST(MakerRecords, SuccessMovesTheSampleAndCarriesTheDefaultError) {
    Sample s;
    s.name = "Snare 01";
    s.path = "/takes/Snare 01.wav";
    s.pcm.assign(96000, 0.25f);
    s.channels = 2;
    s.rate = 48000;
    s.playbackStart = 10;
    s.playbackEnd = 40000;
    s.rms = 0.25;
    s.peak = 0.25;
    s.measurement.ok = true;
    s.measurement.hasValue = true;
    s.measurement.level = -12.0;
    // Taken before the move, while the sample still owns its buffer: finding the same address in
    // the result shows that the 96,000 floats changed owner without being copied.
    const float* audio = s.pcm.data();

    auto result = fmt::Result<Sample>::success(std::move(s));
    ASSERT_TRUE(result.ok());
    // A successful result still has a readable error, with code ReadIo and an empty message. The
    // code alone can't tell success from failure, so ok() has to be asked first.
    EXPECT_EQ(result.error().code, fmt::ErrorCode::ReadIo);
    EXPECT_TRUE(result.error().message.empty());
    // The recording moved: the same buffer, none left behind.
    EXPECT_EQ(result->pcm.data(), audio);
    EXPECT_TRUE(s.pcm.empty());  // NOLINT(bugprone-use-after-move): moved-from state is the point
    EXPECT_EQ(result->name, "Snare 01");
    EXPECT_EQ(result->path, "/takes/Snare 01.wav");
    EXPECT_EQ(result->pcm.size(), 96000u);
    EXPECT_EQ(result->channels, 2u);
    EXPECT_EQ(result->rate, 48000u);
    EXPECT_EQ(result->playbackStart, 10u);
    EXPECT_EQ(result->playbackEnd, 40000u);
    EXPECT_EQ(result->rms, 0.25);
    EXPECT_EQ(result->peak, 0.25);
    EXPECT_EQ(result->measurement.level, -12.0);
}

TEST(MakerRecords, ImportSettingsDefaultToTrimAtMinus60AndMinus90) {
    const ImportSettings s;
    EXPECT_TRUE(s.trimSilence);
    EXPECT_EQ(s.startDb, -60);
    EXPECT_EQ(s.endDb, -90);
}

TEST(MakerRecords, OpenedZovIsNeitherConvertedNorSignedByDefault) {
    const OpenedZov o;
    EXPECT_FALSE(o.legacySource);
    EXPECT_FALSE(o.signedSource);
    EXPECT_EQ(o.model, fmt::Zov6Model{});
}

TEST(MakerRecords, ExportKeepsNotesInRowOrderAndCopiesAreIndependent) {
    Export e;
    fmt::SmplEntry row;
    row.uid = 3;
    row.audi_uid = 4;
    e.model.samples.push_back(row);
    e.payloads.push_back(fmt::PayloadBlob{4, fmt::chunk::kAudi, {1, 2, 3}});
    e.notes = {"Room A \"Kick 2\" has no direct sample.", "Room B \"Kick 3\" has no direct sample."};

    // The changes below reach both a vector of the record and the bytes nested inside a payload,
    // so sharing at either depth would show in the original, which must keep 2 notes and 3 bytes.
    Export copy = e;
    copy.notes.clear();
    copy.payloads[0].bytes.push_back(9);
    EXPECT_EQ(e.notes.size(), 2u);
    EXPECT_EQ(e.notes[0], "Room A \"Kick 2\" has no direct sample.");
    EXPECT_EQ(e.payloads[0].bytes.size(), 3u);

    Export moved = std::move(e);
    EXPECT_EQ(moved.model.samples.size(), 1u);
    EXPECT_EQ(moved.payloads[0].uid, 4u);
    EXPECT_EQ(moved.notes.size(), 2u);
}

TEST(MakerRecords, SetupHoldsCountsAndTexts) {
    // Filled by position, so swapping two int fields would still compile; the distinct counts 4, 3
    // and 2 expose it. The name is qualified because a test body is a member of a class derived
    // from testing::Test, whose own member function Setup would hide the record.
    maker::Setup s{"Studio Kick", "House", "", 4, 3, 2};
    EXPECT_EQ(s.name, "Studio Kick");
    EXPECT_EQ(s.collection, "House");
    EXPECT_TRUE(s.description.empty());
    EXPECT_EQ(s.dynamics, 4);
    EXPECT_EQ(s.rooms, 3);
    EXPECT_EQ(s.articulations, 2);
}

}  // namespace
}  // namespace tw6::maker
