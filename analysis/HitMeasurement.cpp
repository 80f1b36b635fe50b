#include "analysis/HitMeasurement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::lib::hitsort {
namespace {

// Rates outside this band are not audio this system records; they also keep
// every window length in frames small and positive.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;
// The cancel predicate is asked at most once per this many frames per pass.
constexpr std::uint64_t kPollFrames = 2048;
// A peak 1 ms mean power at or below this (-120 dB) is silence.
constexpr double kSilencePower = 1e-12;
// The onset is the first frame within 20 dB of the loudest 1 ms window.
constexpr double kOnsetFraction = 0.01;
// The windows of the level, and how far after the onset they may reach, in ms.
constexpr double kWindow10Ms = 10.0;
constexpr double kWindow25Ms = 25.0;
constexpr double kWindow50Ms = 50.0;
constexpr double kScanMs = 120.0;

// Defaults of the row facts that a stored measurement is tied to; they are
// the values an absent SMPL key stands for.
constexpr std::uint64_t kDefaultRate = 44100;
constexpr std::uint64_t kDefaultBits = 16;
constexpr std::uint64_t kDefaultChannels = 1;
constexpr std::uint64_t kDefaultFrames = 0;
constexpr std::uint64_t kDefaultPlaybackStart = 0;

// Mean square of one frame over its channels, widened to double before
// squaring. A compile-time channel count lets the common mono and stereo
// cases run without an inner loop.
template <std::uint32_t kChannels>
inline double framePower(const float* frame, std::uint32_t channels) {
    if constexpr (kChannels == 1) {
        const double a = frame[0];
        return a * a;
    } else if constexpr (kChannels == 2) {
        const double a = frame[0];
        const double b = frame[1];
        return (a * a + b * b) / 2.0;
    } else {
        double sum = 0.0;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double v = frame[c];
            sum += v * v;
        }
        return sum / static_cast<double>(channels);
    }
}

std::uint64_t framesOf(double rate, double ms) {
    const long long n = std::llround(ms * rate / 1000.0);
    return n < 1 ? 1 : static_cast<std::uint64_t>(n);
}

bool cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

// The passes of one run over validated input. Split by channel count so the
// per-frame power is inlined for mono and stereo.
template <std::uint32_t kChannels>
void runPasses(Measurement& m, const float* data, std::uint32_t channels, double rate, std::uint64_t start,
               std::uint64_t end, const CancelCheck& cancel) {
    auto power = [&](std::uint64_t frame) { return framePower<kChannels>(data + frame * channels, channels); };

    // First pass: the loudest 1 ms mean power. The divisor is always the full
    // window, so the first windows count frames before `start` as silence.
    // Dividing the largest sum once equals taking the largest quotient, since
    // division by a positive constant is monotonic in floating point too.
    const std::uint64_t f = framesOf(rate, 1.0);
    double sum = 0.0;
    double peakSum = 0.0;
    for (std::uint64_t block = start; block < end; block += kPollFrames) {
        if (cancelled(cancel)) {
            m.ok = false;
            m.cancelled = true;
            return;
        }
        const std::uint64_t blockEnd = std::min(end, block + kPollFrames);
        for (std::uint64_t frame = block; frame < blockEnd; ++frame) {
            const double p = power(frame);
            // A NaN or infinity must never reach the sums or a comparison.
            if (!std::isfinite(p)) return;
            sum += p;
            // The trailing frame is recomputed rather than kept in a ring
            // buffer: no allocation, and the same bits as when it was added.
            if (frame - start >= f) sum -= power(frame - f);
            peakSum = std::max(peakSum, sum);
        }
    }
    const double peak = peakSum / static_cast<double>(f);
    if (!(peak > kSilencePower)) return;
    const double threshold = kOnsetFraction * peak;

    // Onset: the first frame whose own power reaches the threshold.
    std::uint64_t onset = start;
    for (;; ++onset) {
        if (onset >= end) return;
        if (power(onset) >= threshold) break;
        if ((onset - start) % kPollFrames == 0 && cancelled(cancel)) {
            m.ok = false;
            m.cancelled = true;
            return;
        }
    }
    m.onsetFrame = onset;

    // Window scan over at most 120 ms after the onset. Windows that reach back
    // before the onset count those frames as silence; nothing before the onset
    // or past the scan is read.
    const std::uint64_t len10 = framesOf(rate, kWindow10Ms);
    const std::uint64_t len25 = framesOf(rate, kWindow25Ms);
    const std::uint64_t len50 = framesOf(rate, kWindow50Ms);
    const std::uint64_t len120 = framesOf(rate, kScanMs);
    const std::uint64_t scan = std::max<std::uint64_t>(1, std::min(len120, end - onset));
    double sum10 = 0.0, sum25 = 0.0, sum50 = 0.0;
    double max10 = 0.0, max25 = 0.0, max50 = 0.0;
    for (std::uint64_t block = 0; block < scan; block += kPollFrames) {
        if (cancelled(cancel)) {
            m.ok = false;
            m.cancelled = true;
            return;
        }
        const std::uint64_t blockEnd = std::min(scan, block + kPollFrames);
        for (std::uint64_t l = block; l < blockEnd; ++l) {
            const double p = power(onset + l);
            sum10 += p;
            sum25 += p;
            sum50 += p;
            if (l >= len10) sum10 -= power(onset + l - len10);
            if (l >= len25) sum25 -= power(onset + l - len25);
            if (l >= len50) sum50 -= power(onset + l - len50);
            max10 = std::max(max10, sum10);
            max25 = std::max(max25, sum25);
            max50 = std::max(max50, sum50);
        }
    }

    // Each level is stored as soon as it is known to be a positive, finite
    // mean power; the first that is not ends the run without a value.
    const double means[3] = {max10 / static_cast<double>(len10), max25 / static_cast<double>(len25),
                             max50 / static_cast<double>(len50)};
    double* levels[3] = {&m.window10Db, &m.window25Db, &m.window50Db};
    for (int i = 0; i < 3; ++i) {
        if (!(means[i] > 0.0) || !std::isfinite(means[i])) return;
        *levels[i] = 10.0 * std::log10(means[i]);
    }
    m.level = (m.window10Db + 2.0 * m.window25Db + m.window50Db) * 0.25;

    if (cancelled(cancel)) {
        m.ok = false;
        m.cancelled = true;
        return;
    }
    m.hasValue = std::isfinite(m.level);
}

// The row facts a stored measurement is tied to, with the defaults that an
// absent key stands for, in stored item order (items 6 to 11).
std::array<std::uint64_t, 6> rowFacts(const fmt::SmplEntry& row) {
    const std::uint64_t frames = row.frames.value_or(kDefaultFrames);
    return {row.rate.value_or(kDefaultRate),
            row.bits.value_or(kDefaultBits),
            row.channels.value_or(kDefaultChannels),
            frames,
            row.playback_start.value_or(kDefaultPlaybackStart),
            row.playback_end.value_or(frames)};
}

void sortExtras(fmt::SmplEntry& row) {
    // Stable, so that entries of one key keep their relative order.
    std::stable_sort(row.extras.begin(), row.extras.end(),
                     [](const fmt::RawKv& a, const fmt::RawKv& b) { return a.key < b.key; });
}

const fmt::RawKv* firstEntry(const fmt::SmplEntry& row, std::uint64_t key) {
    for (const auto& kv : row.extras)
        if (kv.key == key) return &kv;
    return nullptr;
}

// The stored record when every item is well formed and matches the row.
std::optional<Measurement> parseStored(const fmt::SmplEntry& row, std::span<const std::uint8_t> bytes) {
    fmt::CborReader reader(bytes);
    auto count = reader.readArrayHeader();
    if (!count.ok() || count.value() != kHitMeasurementItems) return std::nullopt;
    auto version = reader.readUint();
    if (!version.ok() || version.value() != 1) return std::nullopt;
    auto hasValue = reader.readBool();
    if (!hasValue.ok()) return std::nullopt;
    auto level = reader.readF64();
    if (!level.ok() || !std::isfinite(level.value())) return std::nullopt;
    auto onset = reader.readUint();
    if (!onset.ok()) return std::nullopt;
    auto hash = reader.readBytes();
    if (!hash.ok() || hash.value().size() != row.plain_hash->size() ||
        !std::equal(hash.value().begin(), hash.value().end(), row.plain_hash->begin()))
        return std::nullopt;
    for (std::uint64_t fact : rowFacts(row)) {
        auto v = reader.readUint();
        if (!v.ok() || v.value() != fact) return std::nullopt;
    }
    if (!reader.finish().ok()) return std::nullopt;

    const auto facts = rowFacts(row);
    const std::uint64_t playbackStart = facts[4];
    const std::uint64_t playbackEnd = facts[5];
    if (hasValue.value() && (onset.value() < playbackStart || onset.value() >= playbackEnd)) return std::nullopt;

    Measurement m;
    m.ok = true;
    m.hasValue = hasValue.value();
    if (m.hasValue) m.level = level.value();
    m.onsetFrame = onset.value();
    return m;
}

}  // namespace

bool usable(const Measurement& m) {
    return m.status == 1 && m.hasValue && !m.cancelled && std::isfinite(m.level);
}

Measurement measure(std::span<const float> samples, std::uint32_t channels, double rate, std::uint64_t start,
                    std::uint64_t end, const CancelCheck& cancel) {
    Measurement m;
    if (cancelled(cancel)) {
        m.cancelled = true;
        return m;
    }
    m.ok = true;
    if (channels == 0 || samples.empty() || samples.size() % channels != 0) return m;
    if (!std::isfinite(rate) || rate < kMinRate || rate > kMaxRate) return m;
    const std::uint64_t frames = samples.size() / channels;
    if (end == 0) end = frames;
    if (end <= start || end > frames) return m;

    switch (channels) {
        case 1: runPasses<1>(m, samples.data(), channels, rate, start, end, cancel); break;
        case 2: runPasses<2>(m, samples.data(), channels, rate, start, end, cancel); break;
        default: runPasses<0>(m, samples.data(), channels, rate, start, end, cancel); break;
    }
    return m;
}

void eraseMetadata(fmt::SmplEntry& row, std::uint64_t key) {
    std::erase_if(row.extras, [key](const fmt::RawKv& kv) { return kv.key == key; });
}

void writeMeasurement(fmt::SmplEntry& row, const Measurement& record) {
    eraseMetadata(row, kSmplKeyHitMeasurement);
    if (!record.ok || record.cancelled || record.status != 1 || !row.plain_hash) return;
    if (record.hasValue && !std::isfinite(record.level)) return;
    const auto facts = rowFacts(row);
    // A stored onset always lies inside the stored range; a record measured
    // over another range than the row's would contradict its own key.
    if (record.hasValue && (record.onsetFrame < facts[4] || record.onsetFrame >= facts[5])) return;

    fmt::CborWriter w;
    w.arrayHeader(kHitMeasurementItems);
    w.uint(1);
    w.boolean(record.hasValue);
    w.f64shortest(record.hasValue ? record.level : 0.0);
    w.uint(record.onsetFrame);
    w.bytes(*row.plain_hash);
    for (std::uint64_t fact : facts) w.uint(fact);
    row.extras.push_back(fmt::RawKv{kSmplKeyHitMeasurement, std::move(w.out)});
    sortExtras(row);
}

void writeSortLock(fmt::SmplEntry& row, bool locked) {
    eraseMetadata(row, kSmplKeySortLock);
    if (locked) {
        fmt::CborWriter w;
        w.boolean(true);
        row.extras.push_back(fmt::RawKv{kSmplKeySortLock, std::move(w.out)});
    }
    sortExtras(row);
}

Measurement readMeasurement(const fmt::SmplEntry& row) {
    Measurement none;
    if (!row.plain_hash) return none;
    const fmt::RawKv* entry = firstEntry(row, kSmplKeyHitMeasurement);
    if (entry == nullptr) return none;
    return parseStored(row, entry->value).value_or(none);
}

bool readSortLock(const fmt::SmplEntry& row) {
    const fmt::RawKv* entry = firstEntry(row, kSmplKeySortLock);
    if (entry == nullptr) return false;
    fmt::CborReader reader(entry->value);
    auto locked = reader.readBool();
    if (!locked.ok() || !reader.finish().ok()) return false;
    return locked.value();
}

}  // namespace tw6::lib::hitsort
