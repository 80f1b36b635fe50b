// SndfileAudioFormat reads WAV (RIFF, RIFX, RF64, WAVE_FORMAT_EXTENSIBLE,
// broadcast WAV) or AIFF and AIFF-C through libsndfile, in place of the
// toolkit's own WAV and AIFF readers, which loop, divide by zero and allocate
// what a chunk declares on crafted headers. libsndfile in turn is shown only
// the format and audio chunks (SoundChunks): its parsers of metadata chunks
// loop for ever, give up or miscount on crafted or merely large metadata.
// Each instance reads only its own containers: the WAV format declines an
// AIFF, FLAC or MPEG stream that libsndfile would also recognise. It only
// reads; there is no writer.
#pragma once

#include "editing/SoundChunks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>

namespace tw6::maker {

class SndfileAudioFormat final : public juce::AudioFormat {
public:
    using Container = SoundChunks::Container;

    // "WAV file" with ".wav" and ".bwf", or "AIFF file" with ".aiff" and
    // ".aif": the toolkit's names, so that nothing that lists or matches
    // formats changes.
    explicit SndfileAudioFormat(Container container);
    ~SndfileAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {8, 16, 24, 32, 64}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // A reader of 32-bit float frames (integer samples scaled to full scale
    // as the toolkit scales them), or null when the stream is not this
    // format's container or holds a sample encoding other than integer PCM,
    // floating point, A-law or mu-law. Its length is what the header
    // declares (for AIFF, the common chunk's frame count; for a WAV file
    // whose writer left its length unfilled, the audio to the end of the
    // file), which may be more than the file holds (framesInFile). Its rate
    // is the header's, for AIFF with its fraction.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    // The same, for an import that reads at most `mostValues` values: audio
    // of unset length that would be longer whatever followed it is told
    // from the bytes to the end of the stream, before anything is looked
    // for; the reader's length then says more than `mostValues` values.
    juce::AudioFormatReader* createReaderWithin(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                                std::int64_t mostValues);

    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    // How many frames of a reader made here the file really holds: fewer than
    // its length when the file was cut short. None for any other reader.
    static std::optional<juce::int64> framesInFile(const juce::AudioFormatReader& reader);

private:
    Container container_;
};

}  // namespace tw6::maker
