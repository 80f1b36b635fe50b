#include "app/Audition.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw6::maker {
namespace {

// Pulls one block from the transport as the device callback would.
juce::AudioBuffer<float> pull(Audition& a, int frames) {
    juce::AudioBuffer<float> out(2, frames);
    out.clear();
    juce::AudioSourceChannelInfo info(&out, 0, frames);
    a.transport.getNextAudioBlock(info);
    return out;
}

TEST(Audition, RefusesWhatItCannotPlayAndKeepsTheCurrentSound) {
    Audition a;
    a.transport.prepareToPlay(64, 44100.0);
    const std::vector<float> mono(1000, 0.5f);
    ASSERT_TRUE(a.startPcm(mono, 1, 44100));
    EXPECT_TRUE(a.transport.isPlaying());

    const std::vector<float> three(900, 0.1f);
    EXPECT_FALSE(a.startPcm(three, 3, 44100));
    EXPECT_FALSE(a.startPcm({}, 1, 44100));
    EXPECT_FALSE(a.startPcm(mono, 0, 44100));
    EXPECT_FALSE(a.startPcm(std::vector<float>(1, 0.1f), 2, 44100));  // not one whole stereo frame
    EXPECT_TRUE(a.transport.isPlaying());
    EXPECT_EQ(a.transport.getTotalLength(), 1000);
    EXPECT_FALSE(a.startFile("/nonexistent/library.zov", 1));
    EXPECT_TRUE(a.transport.isPlaying());
    a.transport.releaseResources();
}

TEST(Audition, PlaysDeinterleavedFromTheStart) {
    Audition a;
    a.transport.prepareToPlay(64, 44100.0);
    // Stereo with an odd count: the last lone value is dropped.
    std::vector<float> stereo;
    for (int f = 0; f < 100; ++f) {
        stereo.push_back(0.25f);
        stereo.push_back(-0.5f);
    }
    stereo.push_back(0.9f);
    ASSERT_TRUE(a.startPcm(stereo, 2, 44100));
    EXPECT_EQ(a.transport.getTotalLength(), 100);
    const auto block = pull(a, 64);
    EXPECT_FLOAT_EQ(block.getSample(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(block.getSample(1, 10), -0.5f);

    // A new sound replaces the old one and starts at its beginning.
    ASSERT_TRUE(a.startPcm(std::vector<float>(300, 0.75f), 1, 44100));
    EXPECT_EQ(a.transport.getTotalLength(), 300);
    EXPECT_EQ(a.transport.getNextReadPosition(), 0);
    EXPECT_FLOAT_EQ(pull(a, 64).getSample(0, 0), 0.75f);

    a.stop();
    EXPECT_FALSE(a.transport.isPlaying());
    EXPECT_EQ(a.transport.getTotalLength(), 300);  // the source stays attached
    a.transport.releaseResources();
}

TEST(Audition, LevelIsThePlaybackGain) {
    Audition a;
    EXPECT_FLOAT_EQ(a.level(), 1.0f);
    a.setLevel(2.0f);
    EXPECT_FLOAT_EQ(a.level(), 2.0f);
    a.setLevel(0.0f);
    EXPECT_FLOAT_EQ(a.level(), 0.0f);
}

}  // namespace
}  // namespace tw6::maker
