// Physical profile cards: decoding a full two-strike card beside the floor of
// one CRC pass over the same bytes (the decoder makes one pass and computes
// the CRC once), and the analysis of one articulation's two 2-second hits
// beside the audio's own duration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "analysis/CardCoding.h"
#include "analysis/CardKernels.h"
#include "analysis/PhysicalCard.h"
#include "support/PhysicalCards.h"

namespace {

using namespace tw6::physical;

void BM_DecodeFullCard(benchmark::State& state) {
    std::vector<Strike> strikes = {tw6::test::fullStrike(0), tw6::test::fullStrike(11)};
    const auto descriptor = tw6::test::sampleDescriptor();
    const std::vector<std::uint8_t> bytes = encodeCard(1, descriptor, tw6::test::fullPicture(), strikes);
    using Clock = std::chrono::steady_clock;
    double decodeSeconds = 0, crcSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Card card = decodeCard(bytes);
        benchmark::DoNotOptimize(card);
        auto t1 = Clock::now();
        std::uint32_t crc = cardcoding::cardCrc(bytes);
        benchmark::DoNotOptimize(crc);
        auto t2 = Clock::now();
        decodeSeconds += std::chrono::duration<double>(t1 - t0).count();
        crcSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["card_bytes"] = static_cast<double>(bytes.size());
    state.counters["decode_over_crc_pass"] = decodeSeconds / crcSeconds;
}
BENCHMARK(BM_DecodeFullCard)->UseManualTime();

void BM_CardFromTwoHits(benchmark::State& state) {
    const std::vector<float> a = tw6::test::syntheticHit(kMaxHitSamples, 120.0, 1);
    const std::vector<float> b = tw6::test::syntheticHit(kMaxHitSamples, 130.0, 2);
    const std::span<const float> hits[] = {a, b};
    const auto descriptor = tw6::test::sampleDescriptor();
    for (auto _ : state) {
        std::vector<std::uint8_t> card = cardFromHits(1, descriptor, hits);
        benchmark::DoNotOptimize(card);
    }
    // Audio seconds analysed per second of analysis: above 1 is faster than
    // the hits play.
    const double audioSeconds = 2.0 * kMaxHitSamples / 44100.0;
    state.counters["times_real_time"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardFromTwoHits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
