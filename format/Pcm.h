// Packed PCM to floating-point samples. Packed PCM is interleaved frames of
// little-endian samples: signed 16-bit, signed 24-bit in three bytes, or
// 32-bit IEEE float. Every reader of audio converts through this one routine
// so that all of them hear the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw6::zov {

// Converts `count` packed samples of width `bits` (all channels alike) to
// `count` floats in `out`. A sample the data do not hold completely, and every
// sample of an unsupported width, reads as silence.
void decodePcm(const std::uint8_t* data, std::size_t dataBytes, int bits, std::size_t count, float* out);

}  // namespace tw6::zov
