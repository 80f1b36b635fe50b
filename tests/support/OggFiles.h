// Ogg Vorbis files for tests of audio import, written through the toolkit's
// own writer. Header-only: only the test programs that link the toolkit
// include it.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tw6::test {

// Writes `interleaved` (frames * channels floats) as a 16-bit Ogg Vorbis file
// at quality 5; false when the file or the writer cannot be made.
inline bool writeOggFile(const std::string& path, const std::vector<float>& interleaved, int channels, double rate) {
    juce::OggVorbisAudioFormat ogg;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
    if (!stream->openedOk()) return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(ogg.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 5));
    if (writer == nullptr) return false;
    stream.release();  // the writer owns it now
    const int frames = static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, interleaved[static_cast<std::size_t>(i * channels + c)]);
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

}  // namespace tw6::test
