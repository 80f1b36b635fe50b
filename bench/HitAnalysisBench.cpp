// The hit extractor and the classic descriptor beside the FFTs they cannot do
// without: the extractor runs one 2048-point transform every 256 samples, the
// descriptor one 1024-point transform every 256 samples of its window plus one
// 4096- and two 2048-point transforms. The ratio shows what the rest costs.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "analysis/ClassicDescriptor.h"
#include "analysis/HitExtractor.h"

namespace {

constexpr double kRate = 44100.0;

// Ten seconds: a hit every half second over faint noise.
std::vector<float> takeOfHits() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(10 * kRate));
    for (float& v : x) v = 1e-4f * d(rng);
    for (int h = 0; h < 20; ++h) {
        const auto start = static_cast<std::size_t>((0.25 + 0.5 * h) * kRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.4 * kRate) && start + i < x.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            x[start + i] += static_cast<float>((0.5 * std::sin(2 * std::numbers::pi * 180 * t) + 0.3 * d(rng)) * std::exp(-t / 0.06));
        }
    }
    return x;
}

// Seconds for `count` raw single-precision transforms of size n.
double rawFftSeconds(int n, std::size_t count) {
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(i % 7) * 0.1f;
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[0][0]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return seconds;
}

// Runs fn once per iteration and reports its mean time beside the floor.
template <typename Fn>
void againstFloor(benchmark::State& state, double floorSeconds, Fn fn) {
    double seconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++calls;
    }
    const double mean = seconds / static_cast<double>(calls);
    state.counters["call_ms"] = 1e3 * mean;
    state.counters["fft_floor_ms"] = 1e3 * floorSeconds;
    tw6::bench::noteLoad(state);
    state.counters["ratio"] = mean / floorSeconds;
}

void BM_ExtractTenSeconds(benchmark::State& state) {
    const std::vector<float> x = takeOfHits();
    const std::size_t frames = (x.size() + 255) / 256;
    const double floor = rawFftSeconds(2048, frames);
    std::size_t hits = 0;
    againstFloor(state, floor, [&] {
        tw6::detect::HitExtractor extractor;
        const auto found = extractor.extract(x, kRate);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    });
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ExtractTenSeconds)->Unit(benchmark::kMillisecond);

// A 1.2-second cymbal hit: the longest window, 203 frames.
void BM_ClassicDescriptorCymbal(benchmark::State& state) {
    std::vector<float> hit = takeOfHits();
    hit.erase(hit.begin(), hit.begin() + static_cast<std::ptrdiff_t>(0.25 * kRate));
    hit.resize(static_cast<std::size_t>(1.3 * kRate));
    const double floor = rawFftSeconds(1024, 203) + rawFftSeconds(4096, 1) + rawFftSeconds(2048, 2);
    againstFloor(state, floor, [&] {
        const auto d = tw6::lib::physicalClassic(hit, tw6::lib::DrumType::Cymbal);
        benchmark::DoNotOptimize(d.data());
    });
}
BENCHMARK(BM_ClassicDescriptorCymbal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
