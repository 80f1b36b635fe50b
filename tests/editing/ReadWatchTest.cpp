#include "editing/ReadWatch.h"

#include "support/LibraryFiles.h"
#include "support/Watchdog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tw6::maker {
namespace {

std::unique_ptr<ReadWatch> watched(const std::vector<std::uint8_t>& bytes) {
    return std::make_unique<ReadWatch>(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true));
}

// Two channels of 32,767 bits: a frame wider than the toolkit's read buffer,
// so each pass of its read loop reads no frame and the loop never ends. The
// watch stops it; nothing else would.
TEST(ReadWatchTest, StopsTheToolkitsReaderOnAFrameWiderThanItsBuffer) {
    const auto bytes = test::readFile(std::string(TW6_TEST_FIXTURES_DIR) + "/hostile-aiff/aiff-wide-frame-hang.aiff");
    ASSERT_EQ(bytes.size(), 70u);
    auto stream = watched(bytes);
    ReadWatch* watch = stream.get();
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader(aiff.createReaderFor(stream.release(), true));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->numChannels, 2u);
    ASSERT_GT(reader->lengthInSamples, 0);
    std::vector<float> left(static_cast<std::size_t>(reader->lengthInSamples));
    std::vector<float> right(left.size());
    float* planes[2] = {left.data(), right.data()};
    watch->arm();
    const bool stopped = test::finishWithin("a watched read of a frame wider than the buffer", [&] {
        try {
            reader->read(planes, 2, 0, static_cast<int>(left.size()));
        } catch (const ReadMadeNoProgress&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(stopped);
}

TEST(ReadWatchTest, CountsOnlyReadsInARowThatGiveNothing) {
    const std::vector<std::uint8_t> bytes(16, 7);
    auto watch = watched(bytes);
    char buffer[16];
    // Before it is armed, nothing is noted or stopped.
    for (int i = 0; i <= ReadWatch::kMostIdleReads; ++i) watch->read(buffer, 0);
    EXPECT_FALSE(watch->cameShort());

    watch->arm();
    for (int i = 0; i < ReadWatch::kMostIdleReads; ++i) watch->read(buffer, 0);
    // A read that gives a byte starts the count again.
    EXPECT_EQ(watch->read(buffer, 1), 1);
    for (int i = 0; i < ReadWatch::kMostIdleReads; ++i) watch->read(buffer, 0);
    EXPECT_FALSE(watch->cameShort());
    EXPECT_THROW(watch->read(buffer, 0), ReadMadeNoProgress);

    // A read that comes back short is noted.
    auto cut = watched(bytes);
    cut->arm();
    EXPECT_EQ(cut->read(buffer, 10), 10);
    EXPECT_FALSE(cut->cameShort());
    EXPECT_EQ(cut->read(buffer, 10), 6);
    EXPECT_TRUE(cut->cameShort());
}

}  // namespace
}  // namespace tw6::maker
