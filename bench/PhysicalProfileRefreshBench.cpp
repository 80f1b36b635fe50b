// The physical-profile refresh of a 100-sample library (4 articulations of
// 5 dynamic groups by 5 takes, one-second 16-bit hits at 48 kHz), reported
// per sample, beside the floor of the metadata rewrite alone: the audio
// copy every refresh makes whatever it measures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "analysis/PhysicalProfileRefresh.h"
#include "format/Zov6Writer.h"
#include "support/PhysicalCards.h"
#include "support/ProfileLibraries.h"

namespace {

constexpr int kArticulations = 4;
constexpr int kGroups = 5;
constexpr int kTakes = 5;
// 4 x 5 x 5 = 100, the divisor for the per-sample counter, so it follows any change to the three
// counts above.
constexpr int kSamples = kArticulations * kGroups * kTakes;

tw6::test::BuiltLibrary hundredSamples() {
    std::vector<tw6::test::HitRow> rows;
    for (int a = 0; a < kArticulations; ++a)
        for (int g = 0; g < kGroups; ++g)
            for (int t = 0; t < kTakes; ++t) {
                // Taken before the row is pushed, so the seeds run from 1 to 100 and no two hits
                // share one.
                const auto seed = static_cast<std::uint32_t>(rows.size() + 1);
                // 240 silent frames plus the 47,760 of the hit make 48,000, exactly one second at
                // this rate.
                std::vector<float> audio(240, 0.0f);
                const auto body = tw6::test::syntheticHit(47760, 120.0 + 25.0 * a, seed, 0.15f + 0.15f * g);
                audio.insert(audio.end(), body.begin(), body.end());
                // Articulation and band ids count from 1, takes from 0.
                rows.push_back({.audio = audio, .rate = 48000, .articulation = std::uint64_t(a + 1),
                                .band = std::uint64_t(g + 1), .take = std::uint64_t(t)});
            }
    return tw6::test::makeHitLibrary(rows, {}, "snare");
}

void BM_RefreshHundredSamples(benchmark::State& state) {
    tw6::test::TempDir dir;
    const std::string source = dir.file("source.zov");
    const auto lib = hundredSamples();
    // A failure throws, and nothing here catches it, so the run ends instead of reporting times
    // for a broken library.
    if (!tw6::fmt::writeZov6(source, lib.model, lib.blobs).ok()) throw std::runtime_error("library not written");
    const std::string work = dir.file("work.zov");
    const std::string floor = dir.file("floor.zov");

    using Clock = std::chrono::steady_clock;
    double refreshSeconds = 0, rewriteSeconds = 0;
    for (auto _ : state) {
        // Each iteration starts from a fresh copy, made before the clock is read. Otherwise later
        // iterations would begin with a file that had already been refreshed.
        std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
        const auto t0 = Clock::now();
        auto refreshed = tw6::lib::refreshPhysicalProfiles(work, tw6::lib::DrumType::Snare);
        const auto t1 = Clock::now();
        if (!refreshed.ok()) throw std::runtime_error(refreshed.error().message);
        // The floor reads the untouched source and writes the model it already has, so nothing is
        // measured from the audio in this interval.
        auto rewritten = tw6::fmt::rewriteMetadata(source, floor, lib.model);
        const auto t2 = Clock::now();
        if (!rewritten.ok()) throw std::runtime_error(rewritten.error().message);
        const double refresh = std::chrono::duration<double>(t1 - t0).count();
        refreshSeconds += refresh;
        rewriteSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Only the refresh counts as iteration time; the file copy and the floor rewrite stay out.
        // This goes with UseManualTime in the registration below.
        state.SetIterationTime(refresh);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["samples"] = kSamples;
    // Two iterations totalling 1 s give 1,000 / 2 / 100 = 5 ms per sample.
    state.counters["ms_per_sample"] = refreshSeconds * 1000.0 / n / kSamples;
    state.counters["rewrite_floor_ms"] = rewriteSeconds * 1000.0 / n;
    // Both totals cover the same iterations, so their number cancels out.
    state.counters["refresh_over_rewrite"] = refreshSeconds / rewriteSeconds;
}
BENCHMARK(BM_RefreshHundredSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
