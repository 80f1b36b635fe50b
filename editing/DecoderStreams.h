// What the audio libraries' readers (libsndfile, libmpg123) share: they
// read the toolkit's stream through callbacks of their own, and decode
// interleaved frames where the toolkit's readers hand out one plane per
// channel.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tw6::maker {

// Moves the stream as lseek moves a file (SEEK_SET, SEEK_CUR, SEEK_END) and
// gives its new position, or -1 when the place lies outside what the stream
// can reach.
inline juce::int64 seekStream(juce::InputStream& stream, juce::int64 offset, int whence) {
    juce::int64 base = 0;
    if (whence == SEEK_CUR) {
        base = stream.getPosition();
    } else if (whence == SEEK_END) {
        base = stream.getTotalLength();
        if (base < 0) return -1;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    const juce::int64 target = base + offset;
    if (target < 0 || !stream.setPosition(target)) return -1;
    return stream.getPosition();
}

// Copies `frames` interleaved frames of `channels` channels into the
// toolkit's destination planes (its int pointers hold floats for a reader
// of floating-point data), starting `at` frames into each. A null plane is
// skipped; a plane past the source's channels repeats its last one.
inline void deinterleaveInto(int* const* destChannels, int numDestChannels, int at, const float* interleaved,
                             int frames, int channels) {
    for (int c = 0; c < numDestChannels; ++c) {
        if (destChannels[c] == nullptr) continue;
        float* dest = reinterpret_cast<float*>(destChannels[c]) + at;
        const int source = std::min(c, channels - 1);
        for (int f = 0; f < frames; ++f) dest[f] = interleaved[static_cast<std::size_t>(f * channels + source)];
    }
}

}  // namespace tw6::maker
