// Reading through the per-sample audio source: short pieces at random places
// of one long FLAC tail, and every frame of a library of many short raw
// samples, the way hit analysis walks a library.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/Zov6SampleSource.h"
#include "format/Zov6Writer.h"
#include "support/AudioLibraries.h"
#include "support/LibraryFiles.h"

namespace {

using tw6::fmt::Zov6SampleSource;
using tw6::stream::TailStatus;

// One stereo 16-bit sample: a one-second FLAC head and a FLAC tail of 1000
// blocks (about 85 seconds at 48 kHz).
constexpr std::uint64_t kHeadFrames = 48000;
constexpr std::uint64_t kTailFrames = 4096 * 1000;
constexpr std::uint32_t kReadFrames = 100;

// 1000 samples of one second of mono 16-bit raw PCM at 48 kHz.
constexpr int kRawSamples = 1000;
constexpr std::uint64_t kRawFrames = 48000;
// The piece size hit analysis asks for.
constexpr std::uint32_t kPieceFrames = 8192;

// A library written once into a temporary folder, removed at exit.
struct BenchFile {
    tw6::test::TempDir dir;
    std::string path;
    bool ok = false;

    template <typename Write>
    BenchFile(const char* name, Write write) : path(dir.file(name)) {
        ok = write(path);
    }
};

const BenchFile& longFlacTailFile() {
    static const BenchFile file("flac-tail.zov", [](const std::string& path) {
        const auto lib =
            tw6::test::makeAudioLibrary({{2, 16, 48000, kHeadFrames + kTailFrames, kTailFrames, 1, 7}});
        return tw6::fmt::writeZov6(path, lib.built.model, lib.built.blobs).ok();
    });
    return file;
}

const BenchFile& rawLibraryFile() {
    static const BenchFile file("raw.zov", [](const std::string& path) {
        tw6::test::LibrarySpec shape;
        shape.samples = kRawSamples;
        shape.channels = 1;
        shape.bits = 16;
        shape.rate = 48000;
        shape.frames = kRawFrames;
        const auto lib = tw6::test::makeLibrary(shape);
        return tw6::fmt::writeZov6(path, lib.model, lib.blobs).ok();
    });
    return file;
}

std::unique_ptr<Zov6SampleSource> openSource(const BenchFile& file, benchmark::State& state) {
    if (!file.ok) {
        state.SkipWithError("could not write the library");
        return nullptr;
    }
    auto source = Zov6SampleSource::open(file.path);
    if (!source.ok()) {
        state.SkipWithError(source.error().message.c_str());
        return nullptr;
    }
    return std::move(source.value());
}

// 100 frames at a random place of the tail per iteration, on a source whose
// tail has already been read once (its one-time check is behind it).
void BM_FlacTailRandomRead(benchmark::State& state) {
    auto source = openSource(longFlacTailFile(), state);
    if (!source) return;
    std::vector<float> left(kReadFrames), right(kReadFrames);
    const std::vector<float*> buffers{left.data(), right.data()};
    if (source->read(0, kHeadFrames, kReadFrames, buffers).status != TailStatus::Ok) {
        state.SkipWithError("first tail read failed");
        return;
    }
    std::mt19937_64 rng(1);
    std::uniform_int_distribution<std::uint64_t> position(kHeadFrames, kHeadFrames + kTailFrames - kReadFrames);
    for (auto _ : state) {
        const auto r = source->read(0, position(rng), kReadFrames, buffers);
        if (r.status != TailStatus::Ok || r.frames != kReadFrames) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kReadFrames);
}
BENCHMARK(BM_FlacTailRandomRead);

// Opening the same file and reading 100 frames of its tail: the head decode
// at open and the one-time check of the whole tail payload.
void BM_FlacTailOpenAndFirstRead(benchmark::State& state) {
    const BenchFile& file = longFlacTailFile();
    std::vector<float> left(kReadFrames), right(kReadFrames);
    const std::vector<float*> buffers{left.data(), right.data()};
    for (auto _ : state) {
        auto source = openSource(file, state);
        if (!source) return;
        if (source->read(0, kHeadFrames + kTailFrames / 2, kReadFrames, buffers).status != TailStatus::Ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
}
BENCHMARK(BM_FlacTailOpenAndFirstRead)->Unit(benchmark::kMillisecond);

// Every frame of every sample, front to back in hit-analysis pieces. Each
// head is released when read to its end, so every pass after the first
// verifies and decodes each payload again.
void BM_RawLibraryReadEverySample(benchmark::State& state) {
    auto source = openSource(rawLibraryFile(), state);
    if (!source) return;
    std::vector<float> buffer(kPieceFrames);
    const std::vector<float*> buffers{buffer.data()};
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < source->sampleCount(); ++s)
            for (std::uint64_t f = 0; f < source->totalFrames(s); f += kPieceFrames)
                if (source->read(s, f, kPieceFrames, buffers).status != TailStatus::Ok) {
                    state.SkipWithError("read failed");
                    return;
                }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kRawSamples * std::int64_t(kRawFrames));
}
BENCHMARK(BM_RawLibraryReadEverySample)->Unit(benchmark::kMillisecond);

// Opening the raw library: every head is verified and decoded.
void BM_RawLibraryOpen(benchmark::State& state) {
    const BenchFile& file = rawLibraryFile();
    for (auto _ : state) {
        auto source = openSource(file, state);
        if (!source) return;
        benchmark::DoNotOptimize(source.get());
    }
    state.SetItemsProcessed(state.iterations() * kRawSamples);
}
BENCHMARK(BM_RawLibraryOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
