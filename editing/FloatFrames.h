// The float readers of audio libraries decode interleaved frames; the
// toolkit's readers hand out one plane per channel.
#pragma once

#include <algorithm>
#include <cstddef>

namespace tw6::maker {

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
