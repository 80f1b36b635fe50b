// The MP3 files of tests/fixtures/mp3, made once by an encoder (see its
// README): no MP3 encoder is needed to build or test. Header-only: every
// test program that has the fixtures folder may read them.
#pragma once

#include "support/BuiltPaths.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tw6::test {

inline std::vector<std::uint8_t> mp3Fixture(const char* name) {
    std::ifstream in(std::string(fixturesDir()) + "/mp3/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first frame of hit-mono-44100.mp3 is its Info frame, which states the
// file's length in frames and bytes and the encoder's delay and padding:
// MPEG-1 Layer III at 64 kbit/s and 44.1 kHz without padding, 144 × 64000 /
// 44100 bytes. The bytes after it are the same audio with no length stated,
// as an encoder that writes no info frame leaves it.
inline constexpr std::size_t kMonoMp3InfoFrameBytes = 208;

}  // namespace tw6::test
