// Reading and converting a large version 4.0 legacy file whose payloads are
// FLAC, beside the floor it must not exceed: decoding the same payloads one
// after another on one thread with libFLAC. The conversion includes the
// reader's decode workers (whose audio also gives the hashes and peak rows),
// the hash of the whole file, and everything else that builds the model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "format/FlacDecode.h"
#include "legacy/LegacyImport.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

namespace {

// 384 samples of 2 s, stereo, 24-bit, 48 kHz: the largest legacy instrument
// in the form a recording session produces it.
constexpr int kSlots = 384;
constexpr int kBits = 24;
constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr std::uint64_t kFrames = 2 * kRate;

struct BenchFile {
    tw6::test::TempDir dir;
    std::string path;
    std::vector<std::vector<std::uint8_t>> payloads;  // the stored FLAC streams

    BenchFile() : path(dir.file("big.zov")) {
        tw6::test::LegacyFileLayout fileLayout;
        fileLayout.version = tw6::test::kV40;
        fileLayout.dynamicCount = 4;
        fileLayout.groupLevels = {0.2f, 0.4f, 0.6f, 0.8f};
        for (int i = 0; i < kSlots; ++i) {
            tw6::test::LegacySlot slot =
                tw6::test::legacySlot(kBits, kChannels, kFrames, static_cast<std::uint32_t>(i + 1), 1);
            slot.rate = kRate;
            slot.dynamicPart = static_cast<std::int16_t>(1 + i % 4);
            slot.articulation = static_cast<std::int8_t>(1 + i / 4 % 16);
            slot.stored = tw6::test::legacyStoredPayload(slot);
            payloads.push_back(*slot.stored);
            slot.pcm.clear();  // the stored stream is all the file needs
            slot.length = static_cast<std::int32_t>(kFrames * kChannels);
            fileLayout.slots.push_back(std::move(slot));
        }
        tw6::test::writeFile(path, tw6::test::buildLegacyFile(fileLayout));
    }
};

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times the floor first, then the whole conversion; the
// reported time is the conversion's, and "ratio" is conversion / floor.
void BM_ReadAndConvert384FlacSlots(benchmark::State& state) {
    const BenchFile& file = benchFile();
    double floorTotal = 0.0, convertTotal = 0.0;
    for (auto _ : state) {
        const auto floorStart = std::chrono::steady_clock::now();
        for (const auto& payload : file.payloads) {
            auto pcm = tw6::fmt::flacDecodeToPacked(payload, kBits, kChannels, kRate, kFrames);
            if (!pcm.ok()) {
                state.SkipWithError(pcm.error().message.c_str());
                return;
            }
            benchmark::DoNotOptimize(pcm.value().data());
        }
        const double floorSeconds = secondsOf(floorStart);

        const auto convertStart = std::chrono::steady_clock::now();
        auto converted = tw6::fmt::importLegacyZovFromPath(file.path, {});
        const double convertSeconds = secondsOf(convertStart);
        if (!converted.ok()) {
            state.SkipWithError(converted.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(converted.value().model.samples.data());
        state.SetIterationTime(convertSeconds);
        floorTotal += floorSeconds;
        convertTotal += convertSeconds;
    }
    state.counters["floor_single_thread_decode_s"] = floorTotal / static_cast<double>(state.iterations());
    state.counters["convert_s"] = convertTotal / static_cast<double>(state.iterations());
    tw6::bench::noteLoad(state);
    state.counters["ratio_convert_to_floor"] = convertTotal / floorTotal;
}
BENCHMARK(BM_ReadAndConvert384FlacSlots)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
