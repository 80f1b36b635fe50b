// Drum-hit recordings for import tests: a decaying hit of a chosen level as
// float audio, and that audio written as WAV, AIFF or FLAC at 16, 24 or 32
// bits, together with the floats a reader decodes the file back to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw6::test {

struct HitShape {
    int channels = 2;
    std::uint32_t rate = 48000;
    std::uint64_t frames = 24000;  // 0.5 s at 48 kHz
    double amplitude = 0.5;        // peak of the strike, 0 to 1
    std::uint64_t lead = 2400;     // silent frames before the strike
    std::uint32_t seed = 1;        // varies the noise of the strike
};

// Interleaved floats: `lead` frames of silence, then a struck tone with a
// little noise decaying over about 100 ms, then silence.
std::vector<float> hitAudio(const HitShape& fileLayout);

// Little-endian integer PCM (bits 16 or 24) of the floats, rounded and
// clipped to full scale.
std::vector<std::uint8_t> packFloats(const std::vector<float>& audio, int bits);

// Writes the hit to `path` in the format its extension names (".wav",
// ".aiff", ".flac"), at `bits` (16 or 24; 32 writes float WAV). Returns the
// floats a reader decodes from the file.
std::vector<float> writeHitFile(const std::string& path, const HitShape& fileLayout, int bits);

// Expects the groups (by sample name, where names sort as the hits' levels
// rise) never to fall from one sample to the next, and the softest and the
// loudest sample to sit in `lowest` and `highest`.
void expectGroupsRiseWithLevel(const std::map<std::string, int>& groupOf, int lowest, int highest);

}  // namespace tw6::test
