/*
 * Synthesises a decaying, slightly noisy tone as floats, packs it to integer PCM and stores it in
 * the container the path's extension picks. For integer files the floats handed back are decoded
 * from the packed values, not the synthesised ones, so they carry the same rounding as the file. A
 * separate check walks a name-to-group map and expects its groups to rise.
 */
#include "support/HitFiles.h"

#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tw6::test {

std::vector<float> hitAudio(const HitShape& fileLayout) {
    std::vector<float> out(static_cast<std::size_t>(fileLayout.frames * fileLayout.channels), 0.0f);
    // Unsigned arithmetic wraps, so a seed gives the same noise on each run.
    std::uint32_t noise = fileLayout.seed * 2654435761u + 1;
    for (std::uint64_t f = fileLayout.lead; f < fileLayout.frames; ++f) {
        const double t = static_cast<double>(f - fileLayout.lead) / fileLayout.rate;
        const double envelope = fileLayout.amplitude * std::exp(-t * 40.0);
        for (int c = 0; c < fileLayout.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits land in [0, 1), so n lies in [-0.1, 0.1); with 0.9 of tone the sum
            // stays within the envelope.
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.2;
            const double v = envelope * (std::sin(2 * M_PI * (170.0 + 20.0 * c) * t) * 0.9 + n);
            out[static_cast<std::size_t>(f * fileLayout.channels + c)] = static_cast<float>(v);
        }
    }
    return out;
}

std::vector<std::uint8_t> packFloats(const std::vector<float>& audio, int bits) {
    const double scale = static_cast<double>(1u << (bits - 1));
    const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1, lo = -(std::int64_t{1} << (bits - 1));
    std::vector<std::uint8_t> out;
    out.reserve(audio.size() * static_cast<std::size_t>(bits / 8));
    for (const float v : audio) {
        std::int64_t q = std::llround(static_cast<double>(v) * scale);
        // For 16 bits the scale is 32768 but hi is 32767: 1.0 rounds to 32768 and is clipped,
        // while -1.0 fits exactly.
        q = std::max(lo, std::min(hi, q));
        for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(q) >> (8 * b)));
    }
    return out;
}

std::vector<float> writeHitFile(const std::string& path, const HitShape& fileLayout, int bits) {
    const std::vector<float> audio = hitAudio(fileLayout);
    // The path needs a dot: without one rfind gives npos and substr throws std::out_of_range.
    const std::string ext = path.substr(path.rfind('.'));
    PcmFileLayout file;
    file.channels = fileLayout.channels;
    file.sampleRate = fileLayout.rate;
    if (bits == 32) {
        if (ext != ".wav") throw std::invalid_argument("32-bit hits are float WAV only");
        file.bits = 32;
        file.floatingPoint = true;
        std::vector<std::uint8_t> raw(audio.size() * 4);
        std::memcpy(raw.data(), audio.data(), raw.size());
        writeFile(path, wavFile(raw, file));
        return audio;
    }
    file.bits = bits;
    const std::vector<std::uint8_t> packed = packFloats(audio, bits);
    if (ext == ".wav") {
        writeFile(path, wavFile(packed, file));
    } else if (ext == ".aiff" || ext == ".aif") {
        writeFile(path, aiffFile(packed, file));
    } else if (ext == ".flac") {
        writeFile(path, encodeFlac(packed, bits, fileLayout.channels, fileLayout.rate, false).bytes);
    } else {
        throw std::invalid_argument("no writer for " + path);
    }
    return packedToFloat(packed, bits);
}

void expectGroupsRiseWithLevel(const std::map<std::string, int>& groupOf, int lowest, int highest) {
    // ASSERT leaves the function here, since begin() and rbegin() of an empty map must not be
    // dereferenced.
    ASSERT_FALSE(groupOf.empty());
    std::string previous;
    int previousGroup = lowest;
    // The map walks in string order, so numbers in names need padding: "hit10" comes before
    // "hit2".
    for (const auto& [name, group] : groupOf) {
        EXPECT_LE(previousGroup, group) << previous << " lies above " << name;
        previous = name;
        previousGroup = group;
    }
    EXPECT_EQ(groupOf.begin()->second, lowest);
    EXPECT_EQ(groupOf.rbegin()->second, highest);
}

}  // namespace tw6::test
