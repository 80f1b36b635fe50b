// The editor's analysis of a converted legacy library: every sample is read
// from the legacy file through one reader for the whole run, and measured
// exactly as its audio decoded by path measures; a slot that cannot be read
// fails alone, with the words a decode by path gives.
#include "editing/HitAnalysis.h"

#include "analysis/HitDecode.h"
#include "analysis/HitMeasurement.h"
#include "legacy/LegacyImport.h"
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

}  // namespace
}  // namespace tw6::ui::zovedit::logic
