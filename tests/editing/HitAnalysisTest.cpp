// The editor's analysis of a converted legacy library: every sample is read
// from the legacy file through one reader for the whole run, and measured
// exactly as its audio decoded by path measures; a slot that cannot be read
// fails alone, with the words a decode by path gives.
#include "editing/HitAnalysis.h"

#include "analysis/HitDecode.h"
#include "analysis/HitMeasurement.h"
#include "legacy/LegacyImport.h"
#include "support/AllocationCountdown.h"
#include "support/HitFiles.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tw6::ui::zovedit::logic {
namespace {

TEST(HitAnalysis, ALegacyLibraryIsMeasuredAsItsSamplesDecodeByPath) {
    test::TempDir dir;
    test::LegacyFileLayout layout;
    layout.version = test::kV40;
    for (std::uint32_t i = 0; i < 6; ++i)
        layout.slots.push_back(test::legacySlot(i % 2 ? 24 : 16, i % 3 ? 2 : 1, 3000 + 500 * i, i + 1, i == 4 ? 1 : 0));
    const std::string path = dir.file("old.zov");
    test::LegacyBytes bytes = test::buildLegacyFile(layout);
    test::writeFile(path, bytes);

    auto converted = fmt::importLegacyZovFromPath(path, fmt::LegacyImportOptions{250, false});
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(std::move(converted.value().model)), path));

    // Then one slot in the middle is damaged on disk: it no longer matches its
    // CRC, so it cannot be read.
    const auto stored = test::legacyStoredPayload(layout.slots[4]);  // a FLAC slot
    const auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    ASSERT_NE(at, bytes.end());
    at[10] ^= 0x5A;
    test::writeFile(path, bytes);

    auto job = buildHitAnalysisJob(vm);
    ASSERT_EQ(job.items.size(), layout.slots.size());
    runHitAnalysis(job);
    int failed = 0;
    for (const auto& item : job.items) {
        SCOPED_TRACE("sample " + std::to_string(item.sampleNumber));
        const auto expected = lib::decodeHit(path, {-1, item.sampleNumber}, lib::SampleDecodePurpose::Edit);
        if (!expected.ok()) {
            ++failed;
            EXPECT_EQ(item.failure, expected.error().message);
            continue;
        }
        ASSERT_EQ(item.failure, "");
        const auto measured = lib::hitsort::measure(expected->samples, expected->channels,
                                                    static_cast<double>(expected->rate), item.playbackStart,
                                                    item.playbackEnd, {});
        EXPECT_TRUE(item.measurement.hasValue);
        EXPECT_EQ(item.measurement.level, measured.level);
        EXPECT_EQ(item.measurement.onsetFrame, measured.onsetFrame);
    }
    EXPECT_EQ(failed, 1);
}

// Memory that runs out in the step of one sample (here while its failure
// text is stored: the library file is gone) fails that sample as memory,
// marked so that the sort tells of the memory, not of the sample; the
// samples after it are measured all the same.
TEST(HitAnalysis, MemoryThatRunsOutForOneSampleFailsItAloneAndMarksItSo) {
    ZovEditViewModel::HitAnalysisJob job;
    job.items.resize(3);
    job.items[0].uid = 1;  // read from a library file the job has no path for
    for (std::uint32_t i = 1; i < 3; ++i) {
        test::HitShape shape;
        shape.channels = 1;
        shape.frames = 12000;
        shape.amplitude = 0.2 + 0.3 * i;
        shape.seed = i + 1;
        auto audio = std::make_shared<ZovEditViewModel::AddedPcm>();
        audio->samples = test::hitAudio(shape);
        audio->channels = 1;
        audio->rate = shape.rate;
        ZovEditViewModel::HitAnalysisItem& item = job.items[i];
        item.uid = i + 1;
        item.frames = shape.frames;
        item.playbackEnd = shape.frames;
        item.channels = 1;
        item.rate = shape.rate;
        item.audio = std::move(audio);
    }
    auto withRoom = job;
    runHitAnalysis(withRoom);
    EXPECT_EQ(withRoom.items[0].failure, kAnalysisSourceUnavailable);
    EXPECT_FALSE(withRoom.items[0].outOfMemory);
    {
        // The first allocation of the run is the first sample's failure text.
        const test::AllocationCountdown failing(0, test::AllocationCountdown::Failing::Once);
        runHitAnalysis(job);
        ASSERT_EQ(failing.refused(), 1);
    }
    const auto& first = job.items[0];
    EXPECT_TRUE(first.outOfMemory);
    EXPECT_EQ(first.failure, kAnalysisOutOfMemory);
    EXPECT_FALSE(first.measurement.ok);
    for (std::size_t i = 1; i < job.items.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        const auto& item = job.items[i];
        EXPECT_FALSE(item.outOfMemory);
        EXPECT_EQ(item.failure, "");
        const auto measured = lib::hitsort::measure(item.audio->samples, 1, static_cast<double>(item.rate), 0,
                                                    item.frames, {});
        ASSERT_TRUE(item.measurement.ok);
        EXPECT_TRUE(item.measurement.hasValue);
        EXPECT_EQ(item.measurement.level, measured.level);
        EXPECT_EQ(item.measurement.onsetFrame, measured.onsetFrame);
    }
    EXPECT_TRUE(ranOutOfMemory(job));
    EXPECT_EQ(failedItems(job), 1u);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
