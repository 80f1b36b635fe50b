// Mpg123AudioFormat reads MPEG audio (layers 1 to 3, ".mp3") through
// libmpg123, a decoder built for hostile input, in place of the toolkit's own
// MP3 decoder, which writes past its arrays on crafted frames. It only reads;
// there is no writer.
#pragma once

#include "editing/ReadOnlyAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tw6::maker {

class Mpg123AudioFormat final : public ReadOnlyAudioFormat {
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;

    // A reader of 32-bit float frames at the stream's own rate, or null when
    // the stream holds no MPEG audio the decoder accepts. The whole stream is
    // scanned once here, so that the length is exact (the encoder's delay and
    // padding are removed when the stream names them).
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Whether a reader made here reads a stream whose Xing or Info frame
    // states more MPEG frames than it holds, or that ends inside that frame
    // or right after it: a file cut short. Only a frame count states a
    // length (a byte count alone does not); a stream that states none is
    // read as far as it goes. False for any other reader.
    static bool endsEarly(const juce::AudioFormatReader& reader);
};

}  // namespace tw6::maker
