// Decoding the playback region of FLAC samples with decodeHit, beside the
// floor: opening the per-sample audio source and reading the same frames
// straight through it. decodeHit opens the file anew on every call, so the
// floor opens its source anew for every sample too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "analysis/HitDecode.h"
#include "format/Zov6SampleSource.h"
#include "format/Zov6Writer.h"
#include "support/AudioLibraries.h"
#include "support/LibraryFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw6::fmt::Zov6SampleSource;
using tw6::stream::TailStatus;

// Four stereo 16-bit FLAC samples of three seconds at 48 kHz, the second and
// fourth split into a head and a tail; each plays frames 2400 to 122400.
constexpr int kSamples = 4;
constexpr std::uint64_t kFrames = 144000;
constexpr std::uint64_t kTailFrames = 4096 * 20;
constexpr std::uint64_t kStart = 2400;
constexpr std::uint64_t kEnd = 122400;
constexpr unsigned kChannels = 2;

struct BenchFile {
    tw6::test::TempDir dir;
    std::string path = dir.file("flac-kit.zov");
    bool ok = false;

    BenchFile() {
        std::vector<tw6::test::SampleAudioShape> shapes;
        for (int i = 0; i < kSamples; ++i)
            shapes.push_back({kChannels, 16, 48000, kFrames, i % 2 ? kTailFrames : 0, 1, std::uint32_t(i + 1)});
        auto lib = tw6::test::makeAudioLibrary(shapes);
        for (auto& row : lib.built.model.samples) {
            row.playback_start = kStart;
            row.playback_end = kEnd;
        }
        ok = tw6::fmt::writeZov6(path, lib.built.model, lib.built.blobs).ok();
    }
};

const BenchFile& flacKit() {
    static const BenchFile file;
    return file;
}

// The floor: what a caller that wants those frames does without decodeHit.
bool readDirect(const std::string& path, std::uint32_t sample, std::vector<std::vector<float>>& channels) {
    auto source = Zov6SampleSource::open(path);
    if (!source.ok()) return false;
    std::vector<float*> pointers;
    for (auto& c : channels) pointers.push_back(c.data());
    for (std::uint64_t at = kStart; at < kEnd;) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kEnd - at, tw6::lib::kPlaybackReadFrames));
        for (std::size_t c = 0; c < channels.size(); ++c) pointers[c] = channels[c].data() + (at - kStart);
        const auto r = source.value()->read(sample, at, want, pointers);
        if (r.status != TailStatus::Ok || r.frames == 0) return false;
        at += r.frames;
    }
    return true;
}

// One iteration decodes every sample's region both ways; both are timed in
// the same run and reported side by side with their ratio.
void BM_DecodeHitPlaybackBesideDirectRead(benchmark::State& state) {
    const BenchFile& file = flacKit();
    if (!file.ok) {
        state.SkipWithError("could not write the library");
        return;
    }
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kEnd - kStart));
    double hitSeconds = 0.0;
    double directSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSamples; ++i) {
            const auto hit = tw6::lib::decodeHit(file.path, {-1, i + 1}, tw6::lib::SampleDecodePurpose::Playback);
            if (!hit.ok() || hit->samples.size() != (kEnd - kStart) * kChannels) {
                state.SkipWithError("decodeHit failed");
                return;
            }
            benchmark::DoNotOptimize(hit->samples.data());
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kSamples; ++i) {
            if (!readDirect(file.path, static_cast<std::uint32_t>(i), channels)) {
                state.SkipWithError("direct read failed");
                return;
            }
            benchmark::DoNotOptimize(channels[0].data());
        }
        const auto t2 = Clock::now();
        hitSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decodeHit_ms"] = 1e3 * hitSeconds / n;
    state.counters["direct_ms"] = 1e3 * directSeconds / n;
    state.counters["decodeHit_over_direct"] = hitSeconds / directSeconds;  // goal: at most 1.2
}
BENCHMARK(BM_DecodeHitPlaybackBesideDirectRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
