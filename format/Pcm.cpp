#include "format/Pcm.h"

#include <algorithm>
#include <cstring>

namespace tw6::zov {

namespace {
// 16-bit samples are divided by 32767 so that the largest positive value is
// exactly 1 (and the most negative slightly below -1).
constexpr float kDivisor16 = 32767.0f;
// 24-bit samples sit in the top three bytes of a 32-bit word: 2^-31.
constexpr float kScale24 = 1.0f / 2147483648.0f;
}  // namespace

void decodePcm(const std::uint8_t* data, std::size_t dataBytes, int bits, std::size_t count, float* out) {
    if (bits != 16 && bits != 24 && bits != 32) {
        for (std::size_t i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    // Samples at index `whole` and beyond are not fully held by the data.
    const std::size_t held = std::min(count, dataBytes / width);
    // One loop per width, so that each runs without a branch per sample.
    switch (bits) {
        case 16:
            for (std::size_t i = 0; i < held; ++i) {
                const std::uint8_t* p = data + 2 * i;
                const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
                out[i] = static_cast<float>(v) / kDivisor16;
            }
            break;
        case 24:
            for (std::size_t i = 0; i < held; ++i) {
                const std::uint8_t* p = data + 3 * i;
                const std::uint32_t word = (std::uint32_t{p[2]} << 24) | (std::uint32_t{p[1]} << 16) |
                                           (std::uint32_t{p[0]} << 8);
                out[i] = static_cast<float>(static_cast<std::int32_t>(word)) * kScale24;
            }
            break;
        default:
            // Little-endian float bits; this code targets little-endian hosts
            // but assembles each word explicitly to stay independent of that.
            for (std::size_t i = 0; i < held; ++i) {
                const std::uint8_t* p = data + 4 * i;
                const std::uint32_t word = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                           (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
                float f;
                std::memcpy(&f, &word, sizeof f);
                out[i] = f;
            }
            break;
    }
    for (std::size_t i = held; i < count; ++i) out[i] = 0.0f;
}

}  // namespace tw6::zov
