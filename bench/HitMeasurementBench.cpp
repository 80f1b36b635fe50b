// Hit measurement beside the floor every caller pays first: decoding the same
// hits from their FLAC payloads to float audio. And the dynamics
// recommendation over growing numbers of measured samples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/DynamicsRecommendation.h"
#include "analysis/HitMeasurement.h"
#include "format/FlacDecode.h"
#include "format/Pcm.h"
#include "support/FlacStreams.h"

namespace {

using tw6::lib::hitsort::Measurement;
using tw6::lib::hitsort::Record;

constexpr unsigned kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBits = 16;
constexpr std::uint64_t kHitFrames = kRate;  // 1 s
constexpr int kHits = 1000;
// Distinct recordings, cycled to make up the 1000 hits; together they hold
// 24 MiB of float audio, more than any cache, so every measure reads memory.
constexpr int kDistinct = 64;

// A drum-like hit: 5 to 50 ms of room noise at about -70 dB, then a noise
// burst that decays by 60 dB over roughly 300 ms, 16-bit stereo.
std::vector<std::uint8_t> makeHitPcm(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const std::uint64_t onset = kRate / 200 + rng() % (kRate / 20);
    const double gain = std::pow(10.0, -(rng() % 40) / 20.0);
    std::vector<std::uint8_t> out;
    out.reserve(kHitFrames * kChannels * 2);
    for (std::uint64_t f = 0; f < kHitFrames; ++f) {
        double env = 3e-4;
        if (f >= onset) env += gain * std::exp(-static_cast<double>(f - onset) / (0.3 * kRate / 6.9));
        for (int c = 0; c < kChannels; ++c) {
            const auto v = static_cast<std::int16_t>(std::lround(std::clamp(env * noise(rng), -1.0, 1.0) * 32767.0));
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

struct HitSet {
    std::vector<std::vector<std::uint8_t>> flac;  // codec bytes of each distinct hit
    std::vector<std::vector<float>> audio;        // what each decodes to
};

const HitSet& hits() {
    static const HitSet set = [] {
        HitSet s;
        for (int i = 0; i < kDistinct; ++i) {
            const auto packed = makeHitPcm(static_cast<std::uint32_t>(i + 1));
            s.flac.push_back(tw6::test::encodeFlac(packed, kBits, kChannels, kRate, false).bytes);
            std::vector<float> audio(packed.size() / 2);
            tw6::zov::decodePcm(packed.data(), packed.size(), kBits, audio.size(), audio.data());
            s.audio.push_back(std::move(audio));
        }
        return s;
    }();
    return set;
}

using Clock = std::chrono::steady_clock;

// One iteration decodes 1000 hits, then measures 1000 hits; both phases are
// timed in the same run and reported side by side with their ratio.
void BM_MeasureBesideFlacDecode(benchmark::State& state) {
    const HitSet& set = hits();
    std::vector<float> decoded(kHitFrames * kChannels);
    const tw6::lib::hitsort::CancelCheck cancel = [] { return false; };
    double decodeSeconds = 0.0;
    double measureSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kHits; ++i) {
            auto packed = tw6::fmt::flacDecodeToPacked(set.flac[i % kDistinct], kBits, kChannels, kRate, kHitFrames);
            if (!packed.ok()) {
                state.SkipWithError("decode failed");
                return;
            }
            tw6::zov::decodePcm(packed->data(), packed->size(), kBits, decoded.size(), decoded.data());
            benchmark::DoNotOptimize(decoded.data());
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kHits; ++i) {
            const Measurement m = tw6::lib::hitsort::measure(set.audio[i % kDistinct], kChannels, kRate, 0, 0, cancel);
            if (!m.hasValue) {
                state.SkipWithError("no level");
                return;
            }
            benchmark::DoNotOptimize(m.level);
        }
        const auto t2 = Clock::now();
        decodeSeconds += std::chrono::duration<double>(t1 - t0).count();
        measureSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms_per_1000"] = 1e3 * decodeSeconds / n;
    state.counters["measure_ms_per_1000"] = 1e3 * measureSeconds / n;
    state.counters["measure_over_decode"] = measureSeconds / decodeSeconds;  // goal: at most 0.5
}
BENCHMARK(BM_MeasureBesideFlacDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Measured samples with levels between -60 and -6 dB in one articulation.
// With `authored` every other sample keeps a group from the library (four
// groups, levels rising with the group), the rest are new.
std::vector<Record> measuredSamples(std::int64_t n, bool authored) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> level(-60.0, -6.0);
    std::vector<Record> records(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        r.uid = i + 1;
        r.measurement.ok = true;
        r.measurement.hasValue = true;
        r.measurement.level = level(rng);
        r.band = 1;
        if (authored && i % 2 == 0) {
            r.authored = true;
            r.band = static_cast<std::uint64_t>(std::clamp((r.measurement.level + 60.0) / 13.5, 0.0, 3.0));
        }
    }
    return records;
}

void recommendOver(benchmark::State& state, bool authored) {
    const auto records = measuredSamples(state.range(0), authored);
    const std::vector<int> bounds{32, 64, 96};
    for (auto _ : state) {
        auto out = tw6::lib::hitsort::recommend(records, bounds);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RecommendClustered(benchmark::State& state) { recommendOver(state, false); }
void BM_RecommendAuthored(benchmark::State& state) { recommendOver(state, true); }
BENCHMARK(BM_RecommendClustered)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_RecommendAuthored)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
