// The auto-sort step on 1,000 imported one-second stereo samples read back
// from the working copy (every sample decoded and measured, then sorted),
// beside the floor: decoding the same samples with the format library's
// per-sample audio source. Both run in every iteration and are reported side
// by side with their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editing/ZovEditViewModel.h"
#include "format/Zov6SampleSource.h"
#include "support/LibraryFiles.h"
#include "tool/JsonParser.h"
#include "tool/Session.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw6::maker::cli::Failure;
using tw6::maker::cli::Session;

constexpr int kSamples = 1000;
constexpr int kRate = 44100;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint64_t kFrames = kRate;  // one second

tw6::maker::json::Value parsed(const std::string& text) { return tw6::maker::json::parse(text).value(); }

// A decaying hit whose peak grows with `i`, so the sort has levels to spread.
std::vector<float> hit(int i) {
    std::vector<float> v(kFrames * kChannels, 0.0f);
    const double peak = std::pow(10.0, (-40.0 + 40.0 * i / kSamples) / 20.0);
    std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 1;
    for (std::uint64_t f = 100; f < kFrames; ++f) {
        state = state * 1664525u + 1013904223u;
        const double env = peak * std::exp(-static_cast<double>(f - 100) / (0.05 * kRate));
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.1;
        for (std::uint32_t c = 0; c < kChannels; ++c)
            v[f * kChannels + c] = static_cast<float>(env * (0.9 * std::cos(0.0256 * static_cast<double>(f) + c) + noise));
    }
    return v;
}

// The library as an import leaves it: 1,000 added samples of raw float
// audio, saved, none of them measured yet.
struct BenchLibrary {
    tw6::test::TempDir dir;
    std::string path = dir.file("bench.zov");
    bool ok = false;

    BenchLibrary() {
        setenv("TMPDIR", dir.path().c_str(), 1);
        Session s(tw6::maker::AudioReader{});
        Failure f;
        if (!s.createNew(parsed("{\"name\": \"Bench\", \"dynamics\": 4}"), f)) return;
        for (int i = 0; i < kSamples; ++i) {
            std::vector<float> audio = hit(i);
            if (s.viewModel->addExtractedSample("hit " + std::to_string(i + 1), std::move(audio), kChannels, kRate,
                                                0.1, 0, 0, 0, {}, false) == 0)
                return;
        }
        ok = s.runStep(parsed("{\"do\": \"save\", \"path\": \"" + path + "\"}"), f).has_value();
    }
};

const BenchLibrary& library() {
    static const BenchLibrary lib;
    return lib;
}

bool decodeAll(const std::string& path, std::vector<std::vector<float>>& channels) {
    auto source = tw6::fmt::Zov6SampleSource::open(path);
    if (!source.ok()) return false;
    std::vector<float*> pointers;
    for (auto& c : channels) pointers.push_back(c.data());
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(kSamples); ++s) {
        const auto r = source.value()->read(s, 0, static_cast<std::uint32_t>(kFrames), pointers);
        if (r.status != tw6::stream::TailStatus::Ok || r.frames != kFrames) return false;
        benchmark::DoNotOptimize(channels[0].data());
    }
    return true;
}

void BM_AutoSortFromWorkingCopyBesideDecode(benchmark::State& state) {
    const BenchLibrary& lib = library();
    if (!lib.ok) {
        state.SkipWithError("could not build the library");
        return;
    }
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kFrames));
    double sortSeconds = 0.0;
    double decodeSeconds = 0.0;
    for (auto _ : state) {
        // Opening copies the library into a working copy: not part of the sort.
        auto session = std::make_unique<Session>(tw6::maker::AudioReader{});
        Failure f;
        if (!session->open(lib.path, f)) {
            state.SkipWithError("could not open the library");
            return;
        }
        const auto t0 = Clock::now();
        const auto sorted = session->runStep(parsed("{\"do\": \"auto-sort\"}"), f);
        const auto t1 = Clock::now();
        if (!sorted || !session->editModel().attention.empty()) {
            state.SkipWithError(("auto-sort failed: " + f.message).c_str());
            return;
        }
        session.reset();
        const auto t2 = Clock::now();
        if (!decodeAll(lib.path, channels)) {
            state.SkipWithError("decode failed");
            return;
        }
        const auto t3 = Clock::now();
        sortSeconds += std::chrono::duration<double>(t1 - t0).count();
        decodeSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["autosort_ms"] = 1e3 * sortSeconds / n;
    state.counters["decode_ms"] = 1e3 * decodeSeconds / n;
    state.counters["autosort_over_decode"] = sortSeconds / decodeSeconds;  // goal: at most 1.5
}
BENCHMARK(BM_AutoSortFromWorkingCopyBesideDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
