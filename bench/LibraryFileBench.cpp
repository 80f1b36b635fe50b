// Writing and opening a large library, beside the cost of hashing the same
// bytes once: opening must not read the audio, and writing should cost little
// more than the one hash pass every chunk needs.
#include "format/Checksums.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"
#include "support/LibraryFiles.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tw6;

// 1,000 samples of 1 s stereo 48 kHz 32-bit float: about 384 MB of audio.
const test::BuiltLibrary& bigLibrary() {
    static const test::BuiltLibrary lib =
        test::makeLibrary({.samples = 1000, .channels = 2, .bits = 32, .rate = 48000, .frames = 48000});
    return lib;
}

std::size_t payloadBytes(const test::BuiltLibrary& lib) {
    std::size_t n = 0;
    for (const auto& b : lib.blobs) n += b.bytes.size();
    return n;
}

void BM_WriteLibrary(benchmark::State& state) {
    const auto& lib = bigLibrary();
    test::TempDir dir;
    for (auto _ : state) {
        auto r = fmt::writeZov6(dir.file("big.zov"), lib.model, lib.blobs);
        if (!r.ok()) state.SkipWithError(r.error().message.c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes(lib)));
}
BENCHMARK(BM_WriteLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteLibraryToBytes(benchmark::State& state) {
    const auto& lib = bigLibrary();
    for (auto _ : state) {
        auto r = fmt::writeZov6ToBytes(lib.model, lib.blobs);
        if (!r.ok()) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes(lib)));
}
BENCHMARK(BM_WriteLibraryToBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenLibrary(benchmark::State& state) {
    const auto& lib = bigLibrary();
    test::TempDir dir;
    if (!fmt::writeZov6(dir.file("big.zov"), lib.model, lib.blobs).ok()) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        auto file = fmt::Zov6File::open(dir.file("big.zov"));
        if (!file.ok()) state.SkipWithError(file.error().message.c_str());
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashSameBytes(benchmark::State& state) {
    const auto& lib = bigLibrary();
    for (auto _ : state)
        for (const auto& b : lib.blobs) benchmark::DoNotOptimize(fmt::blake2b128(b.bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations() * payloadBytes(lib)));
}
BENCHMARK(BM_HashSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
