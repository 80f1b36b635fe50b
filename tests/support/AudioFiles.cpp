#include "support/AudioFiles.h"

#include <cmath>
#include <cstring>

namespace tw6::test {

namespace {

void le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void be16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void tag(std::vector<std::uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

// The 80-bit IEEE extended number AIFF stores the sample rate in.
void extended80(std::vector<std::uint8_t>& b, double value) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, 0.5 <= m < 1
    const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
    be16(b, static_cast<std::uint32_t>(16382 + exponent));
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout) {
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(fileLayout.channels * fileLayout.bits / 8);
    const std::uint32_t dataBytes = fileLayout.declaredDataBytes.value_or(static_cast<std::uint32_t>(packed.size()));
    std::vector<std::uint8_t> b;
    tag(b, "RIFF");
    le32(b, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + dataBytes + fileLayout.trailer.size()));
    tag(b, "WAVE");
    tag(b, "fmt ");
    le32(b, 16);
    le16(b, fileLayout.floatingPoint ? 3 : 1);
    le16(b, static_cast<std::uint32_t>(fileLayout.channels));
    le32(b, fileLayout.sampleRate);
    le32(b, fileLayout.sampleRate * blockAlign);
    le16(b, blockAlign);
    le16(b, static_cast<std::uint32_t>(fileLayout.bits));
    tag(b, "data");
    le32(b, dataBytes);
    if (fileLayout.bits == 8) {
        // WAV stores 8-bit samples unsigned.
        for (std::uint8_t v : packed) b.push_back(static_cast<std::uint8_t>(v ^ 0x80));
    } else {
        b.insert(b.end(), packed.begin(), packed.end());
    }
    b.insert(b.end(), fileLayout.trailer.begin(), fileLayout.trailer.end());
    return b;
}

std::vector<std::uint8_t> aiffFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout) {
    const std::size_t bytesPerSample = static_cast<std::size_t>(fileLayout.bits / 8);
    const std::size_t frames = packed.size() / (bytesPerSample * static_cast<std::size_t>(fileLayout.channels));
    const std::uint32_t ssndBytes = fileLayout.declaredDataBytes.value_or(static_cast<std::uint32_t>(packed.size())) + 8;
    std::vector<std::uint8_t> b;
    tag(b, "FORM");
    be32(b, static_cast<std::uint32_t>(4 + 8 + 18 + 8 + ssndBytes + fileLayout.trailer.size()));
    tag(b, "AIFF");
    tag(b, "COMM");
    be32(b, 18);
    be16(b, static_cast<std::uint32_t>(fileLayout.channels));
    be32(b, static_cast<std::uint32_t>(frames));
    be16(b, static_cast<std::uint32_t>(fileLayout.bits));
    extended80(b, fileLayout.sampleRate);
    tag(b, "SSND");
    be32(b, ssndBytes);
    be32(b, 0);  // offset
    be32(b, 0);  // block size
    for (std::size_t i = 0; i < packed.size(); i += bytesPerSample) {
        for (std::size_t k = bytesPerSample; k-- > 0;) b.push_back(packed[i + k]);  // big-endian
    }
    b.insert(b.end(), fileLayout.trailer.begin(), fileLayout.trailer.end());
    return b;
}

std::vector<float> packedToFloat(const std::vector<std::uint8_t>& packed, int bits) {
    const std::size_t step = static_cast<std::size_t>(bits / 8);
    std::vector<float> out;
    out.reserve(packed.size() / step);
    for (std::size_t i = 0; i < packed.size(); i += step) {
        std::int32_t v = 0;
        for (std::size_t k = 0; k < step; ++k) v |= static_cast<std::int32_t>(packed[i + k]) << (8 * k);
        const int shift = 32 - bits;
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift) >> shift;  // sign-extend
        out.push_back(static_cast<float>(v) / static_cast<float>(1u << (bits - 1)));
    }
    return out;
}

}  // namespace tw6::test
