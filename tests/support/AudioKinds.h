// One short hit in each kind of audio file the import reads, made in the
// test: the inputs of runs that must behave alike whatever decoder reads
// the file. Header only: it needs the toolkit and the Vorbis encoder, which
// only the test programs that use it link.
#pragma once

#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/HitFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/OggFiles.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw6::test {

struct AudioKindFile {
    const char* kind;      // for test names: "Wav", "ChainedOgg", ...
    const char* fileName;  // the name it is written under
    std::vector<std::uint8_t> bytes;
};

// Half a second or so each: WAV, AIFF, FLAC, Ogg Vorbis, a chained Ogg
// Vorbis file of two links, Vorbis inside a WAV file (the Vorbis codec's
// format tag, as older sample packs ship) and MP3.
inline constexpr const char* kAudioKinds[] = {"Wav",        "Aiff",         "Flac", "OggVorbis",
                                              "ChainedOgg", "VorbisInWave", "Mp3"};

namespace audiokinds {

inline std::vector<float> halfSecond(int channels, std::uint32_t rate) {
    HitShape shape;
    shape.channels = channels;
    shape.rate = rate;
    shape.frames = rate / 2;
    shape.lead = rate / 100;
    return hitAudio(shape);
}

inline OggBytes oggOf(int channels, std::uint32_t rate, std::uint32_t serial) {
    return encodeVorbis(halfSecond(channels, rate), channels, rate, serial);
}

inline std::vector<std::uint8_t> pcmFile(int channels, std::uint32_t rate, bool aiff) {
    PcmFileLayout layout;
    layout.bits = 16;
    layout.channels = channels;
    layout.sampleRate = rate;
    const std::vector<std::uint8_t> packed = packFloats(halfSecond(channels, rate), 16);
    return aiff ? aiffFile(packed, layout) : wavFile(packed, layout);
}

}  // namespace audiokinds

// The file of `kind`, one of kAudioKinds (made when asked: encoding takes a
// while, and a test program lists its tests at every start).
inline AudioKindFile fileOfKind(std::string_view kind) {
    using namespace audiokinds;
    if (kind == "Wav") return {"Wav", "hit.wav", pcmFile(2, 48000, false)};
    if (kind == "Aiff") return {"Aiff", "hit.aif", pcmFile(1, 44100, true)};
    if (kind == "Flac") return {"Flac", "hit.flac", encodeFlac(packFloats(halfSecond(2, 48000), 16), 16, 2, 48000, false).bytes};
    if (kind == "OggVorbis") return {"OggVorbis", "hit.ogg", oggOf(2, 44100, 9)};
    if (kind == "ChainedOgg") {
        OggBytes chain = oggOf(1, 44100, 7);
        const OggBytes second = oggOf(1, 44100, 8);
        chain.insert(chain.end(), second.begin(), second.end());
        return {"ChainedOgg", "chain.ogg", chain};
    }
    if (kind == "VorbisInWave")
        return {"VorbisInWave", "packed.wav",
                waveOf({{"fmt ", waveFormatBody(0x674F, 1, 16, 44100)}, {"data", oggOf(1, 44100, 10)}})};
    if (kind == "Mp3") return {"Mp3", "hit.mp3", mp3Fixture("hit-mono-44100.mp3")};
    throw std::invalid_argument("no audio kind " + std::string(kind));
}

}  // namespace tw6::test
