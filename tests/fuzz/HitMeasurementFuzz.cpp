// Hit measurement over arbitrary float buffers, channel counts, rates and
// ranges. A run without cancelling is always final; a level is only ever
// finite, made of its three windows as documented, found at an onset inside
// the range, and no louder than the range's loudest frame; the record stored
// in a sample row reads back as measured; and a run cancelled part-way
// either says so or equals the run that was not cancelled.
#include "FuzzTarget.h"

#include "analysis/HitMeasurement.h"
#include "format/SmplChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

namespace hitsort = tw6::lib::hitsort;

// Input layout: channels, rate choice, range start and end (16 bits each),
// the cancel poll (0: never), the sample coding, then the samples.
constexpr std::size_t kHeaderBytes = 8;

constexpr double kRates[] = {
    48000.0, 44100.0, 8000.0, 96000.0, 192000.0, 1000.0, 768000.0, 999.0, 768001.0, 0.0, -48000.0,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 22050.5, 1e300, 11025.0,
};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The loudest frame's power over [start, end): the bound of every window.
double loudestFramePower(const std::vector<float>& samples, std::uint32_t channels, std::uint64_t start,
                         std::uint64_t end) {
    double loudest = 0.0;
    for (std::uint64_t f = start; f < end; ++f) {
        double power = 0.0;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double v = samples[f * channels + c];
            power += v * v;
        }
        loudest = std::max(loudest, power / channels);
    }
    return loudest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    const std::uint32_t channels = data[0] % 4;
    const double rate = kRates[data[1] % std::size(kRates)];
    const std::uint64_t start = le16(data + 2);
    const std::uint64_t endArg = le16(data + 4);
    const unsigned cancelAtPoll = data[6];
    const bool rawFloats = (data[7] & 1) != 0;

    // Raw floats reach every bit pattern (NaN, infinities, denormals); 16-bit
    // values give the fuzzer audio that measures.
    std::vector<float> samples;
    const std::uint8_t* body = data + kHeaderBytes;
    const std::size_t bodyBytes = size - kHeaderBytes;
    if (rawFloats) {
        samples.resize(bodyBytes / sizeof(float));
        if (!samples.empty()) std::memcpy(samples.data(), body, samples.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i + 1 < bodyBytes; i += 2) {
            samples.push_back(static_cast<std::int16_t>(le16(body + i)) / 32768.0f);
        }
    }

    const hitsort::Measurement m = hitsort::measure(samples, channels, rate, start, endArg, {});
    TW6_FUZZ_CHECK(m.status == 1);
    TW6_FUZZ_CHECK(m.ok && !m.cancelled);
    TW6_FUZZ_CHECK(hitsort::usable(m) == m.hasValue);
    TW6_FUZZ_CHECK(hitsort::measure(samples, channels, rate, start, endArg, {}) == m || !m.hasValue);

    const std::uint64_t frames = channels == 0 ? 0 : samples.size() / channels;
    const std::uint64_t end = endArg == 0 ? frames : endArg;
    if (m.hasValue) {
        TW6_FUZZ_CHECK(std::isfinite(m.level));
        TW6_FUZZ_CHECK(std::fabs(m.level - (m.window10Db + 2 * m.window25Db + m.window50Db) / 4) <= 1e-9);
        TW6_FUZZ_CHECK(channels != 0 && samples.size() % channels == 0 && start < end && end <= frames);
        TW6_FUZZ_CHECK(m.onsetFrame >= start && m.onsetFrame < end);
        const double ceilingDb = 10 * std::log10(loudestFramePower(samples, channels, start, end)) + 1e-6;
        TW6_FUZZ_CHECK(m.window10Db <= ceilingDb && m.window25Db <= ceilingDb && m.window50Db <= ceilingDb);
    }

    // The record kept in a sample row describes this audio and range, and
    // reads back as measured.
    tw6::fmt::SmplEntry row;
    row.plain_hash = tw6::fmt::Hash128{};
    row.frames = frames;
    row.playback_start = start;
    row.playback_end = end;
    hitsort::writeMeasurement(row, m);
    const hitsort::Measurement back = hitsort::readMeasurement(row);
    TW6_FUZZ_CHECK(back.ok && back.status == 1 && back.hasValue == m.hasValue);
    if (m.hasValue) TW6_FUZZ_CHECK(back.level == m.level && back.onsetFrame == m.onsetFrame);

    if (cancelAtPoll != 0) {
        unsigned polls = 0;
        const hitsort::CancelCheck cancel = [&] { return ++polls >= cancelAtPoll; };
        const hitsort::Measurement c = hitsort::measure(samples, channels, rate, start, endArg, cancel);
        if (c.cancelled) {
            TW6_FUZZ_CHECK(!c.ok && !c.hasValue && !hitsort::usable(c));
        } else {
            TW6_FUZZ_CHECK(c == m || !m.hasValue);
        }
    }
    return 0;
}
