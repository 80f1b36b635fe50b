// The formats read through a decoder library the program chose over the
// toolkit's own reader (MP3, Ogg Vorbis): compressed, mono or stereo, read
// as 32-bit float frames, and never written.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tw6::maker {

class ReadOnlyAudioFormat : public juce::AudioFormat {
public:
    juce::Array<int> getPossibleBitDepths() override { return {32}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

protected:
    ReadOnlyAudioFormat(const char* name, const char* extension) : juce::AudioFormat(name, extension) {}
};

}  // namespace tw6::maker
