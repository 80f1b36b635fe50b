// Audition heard through pulled blocks, as the device callback pulls them:
// an odd last stereo sample, a sound replaced while it plays, and a 48 kHz
// sound played on a 44.1 kHz device at its true length.
#include <gtest/gtest.h>

#include <vector>

#include "app/Audition.h"

namespace tw6::maker {
namespace {

// Pulls blocks until the transport stops by itself; the number of frames
// that carried sound, on the left channel.
struct Pulled {
    int soundingFrames = 0;
    int blocks = 0;
    float firstSample = 0.0f;
};
Pulled pullToEnd(Audition& a, int block = 256, int maxBlocks = 10000) {
    Pulled p;
    juce::AudioBuffer<float> out(2, block);
    bool first = true;
    while (a.transport.isPlaying() && p.blocks < maxBlocks) {
        out.clear();
        juce::AudioSourceChannelInfo info(&out, 0, block);
        a.transport.getNextAudioBlock(info);
        if (first) p.firstSample = out.getSample(0, 0);
        first = false;
        for (int i = 0; i < block; ++i)
            if (std::abs(out.getSample(0, i)) > 1e-4f) ++p.soundingFrames;
        ++p.blocks;
    }
    return p;
}

TEST(AuditionBlocks, OddLastStereoSampleIsDropped) {
    Audition a;
    a.transport.prepareToPlay(256, 44100.0);
    std::vector<float> stereo(2 * 1000 + 1, 0.5f);
    ASSERT_TRUE(a.playPcm(stereo, 2, 44100));
    EXPECT_EQ(a.transport.getTotalLength(), 1000);
    EXPECT_EQ(pullToEnd(a).soundingFrames, 1000);
    EXPECT_FALSE(a.transport.isPlaying());  // stopped by itself at the end
    // Refusals leave what is loaded alone.
    EXPECT_FALSE(a.playPcm(std::vector<float>(30, 0.1f), 3, 44100));
    EXPECT_FALSE(a.playPcm({}, 2, 44100));
    EXPECT_EQ(a.transport.getTotalLength(), 1000);
    a.transport.releaseResources();
}

TEST(AuditionBlocks, ASecondSoundReplacesTheFirstFromItsStart) {
    Audition a;
    a.transport.prepareToPlay(256, 44100.0);
    ASSERT_TRUE(a.playPcm(std::vector<float>(44100, 0.25f), 1, 44100));
    juce::AudioBuffer<float> out(2, 256);
    juce::AudioSourceChannelInfo info(&out, 0, 256);
    for (int i = 0; i < 10; ++i) a.transport.getNextAudioBlock(info);
    EXPECT_GT(a.transport.getNextReadPosition(), 0);
    std::vector<float> second(2000, 0.0f);
    second[0] = 0.75f;
    for (std::size_t i = 1; i < second.size(); ++i) second[i] = 0.5f;
    ASSERT_TRUE(a.playPcm(second, 1, 44100));
    EXPECT_EQ(a.transport.getNextReadPosition(), 0);
    const Pulled p = pullToEnd(a);
    EXPECT_FLOAT_EQ(p.firstSample, 0.75f);
    EXPECT_EQ(p.soundingFrames, 2000);  // nothing of the first sound is left
    a.transport.releaseResources();
}

TEST(AuditionBlocks, A48kSoundKeepsItsLengthOnA44kDevice) {
    Audition a;
    a.transport.prepareToPlay(256, 44100.0);
    // Half a second at 48 kHz: 24000 frames, which last 22050 device frames.
    ASSERT_TRUE(a.playPcm(std::vector<float>(24000, 0.5f), 1, 48000));
    EXPECT_NEAR(a.transport.getLengthInSeconds(), 0.5, 1e-3);
    const Pulled p = pullToEnd(a);
    EXPECT_NEAR(p.soundingFrames, 22050, 64);  // the resampler's edges
    EXPECT_FALSE(a.transport.isPlaying());
    EXPECT_LT(p.blocks, 100);
    a.transport.releaseResources();
}

}  // namespace
}  // namespace tw6::maker
