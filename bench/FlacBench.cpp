// Random access into a long FLAC payload through the streamed cursor, beside
// decoding the whole payload at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "format/FlacDecode.h"
#include "format/FlacStreamCursor.h"
#include "support/FlacStreams.h"

namespace {

using tw6::fmt::FlacStreamCursor;
using tw6::fmt::Result;

// About 85 seconds of stereo 16-bit audio at 48 kHz: 1000 blocks.
constexpr std::uint64_t kFrames = 4096 * 1000;
// Far shorter than a 4096-frame block, so most reads touch one block. A read that starts 3997 or
// more frames into a block crosses into the next: 3997 + 100 = 4097.
constexpr std::uint32_t kReadFrames = 100;

// Both streams are built on the first call, whichever is asked for, and live until the program
// ends, so sources may keep references to their bytes. The arguments differ only in the seek table
// flag. Every benchmark calls this before its timed loop, which keeps the encoding out of the
// figures.
const tw6::test::EncodedFlac& longStream(bool seekTable) {
    static const tw6::test::EncodedFlac plain = tw6::test::makeFlacStream({16, 2, 48000, kFrames, false, 7});
    static const tw6::test::EncodedFlac indexed = tw6::test::makeFlacStream({16, 2, 48000, kFrames, true, 7});
    return seekTable ? indexed : plain;
}

class MemorySource : public tw6::fmt::FlacPayloadSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // Copies what is left when the request runs past the end: with 1000 bytes, 64 asked for at
    // offset 990 gives 10. An offset at or past the end succeeds with 0. That test must come
    // first, because the unsigned subtraction below would otherwise wrap.
    Result<std::uint32_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= bytes_.size()) return Result<std::uint32_t>::success(0);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return Result<std::uint32_t>::success(n);
    }
    std::uint64_t size() const override { return bytes_.size(); }

private:
    // A reference, not a copy, so the vector must outlive this source.
    const std::vector<std::uint8_t>& bytes_;
};

// 100 frames at a random position per iteration, on one long-lived cursor.
void BM_CursorRandomRead(benchmark::State& state) {
    const auto& stream = longStream(state.range(0) != 0);
    MemorySource source(stream.bytes);
    // The format and frame count given here must match those longStream encoded with.
    const auto head = tw6::test::flacHead(16, 2, 48000, kFrames, stream.packed);
    FlacStreamCursor cursor;
    if (!cursor.open(source, head).ok()) {
        state.SkipWithError("open failed");
        return;
    }
    // The fixed seed gives the same positions on every run and for both seek table settings, so
    // the results compare.
    std::mt19937_64 rng(1);
    // Both bounds are inclusive. The highest start, 4,095,900, makes a read end exactly at frame
    // 4,096,000, so a full count is always expected.
    std::uniform_int_distribution<std::uint64_t> position(0, kFrames - kReadFrames);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        auto got = cursor.readPacked(position(rng), kReadFrames, out);
        // A short read counts as a failure too, since the total below credits every iteration with
        // 100 frames.
        if (!got.ok() || got.value() != kReadFrames) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kReadFrames);
}
BENCHMARK(BM_CursorRandomRead)->ArgName("seektable")->Arg(0)->Arg(1);

// The same reads, each on a fresh cursor (open included), as a reader that
// keeps no cursor between requests would pay.
void BM_FreshCursorRandomRead(benchmark::State& state) {
    const auto& stream = longStream(state.range(0) != 0);
    MemorySource source(stream.bytes);
    const auto head = tw6::test::flacHead(16, 2, 48000, kFrames, stream.packed);
    std::mt19937_64 rng(2);
    std::uniform_int_distribution<std::uint64_t> position(0, kFrames - kReadFrames);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // Built and destroyed inside the loop, so its setup and teardown are timed with the read.
        FlacStreamCursor cursor;
        if (!cursor.open(source, head).ok() || !cursor.readPacked(position(rng), kReadFrames, out).ok()) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kReadFrames);
}
BENCHMARK(BM_FreshCursorRandomRead)->ArgName("seektable")->Arg(0)->Arg(1);

// Reading the whole payload in 4096-frame pieces through the cursor.
void BM_CursorSequential(benchmark::State& state) {
    // The same stream as BM_WholeDecode, so the two frame rates compare directly.
    const auto& stream = longStream(false);
    MemorySource source(stream.bytes);
    const auto head = tw6::test::flacHead(16, 2, 48000, kFrames, stream.packed);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        FlacStreamCursor cursor;
        if (!cursor.open(source, head).ok()) {
            state.SkipWithError("open failed");
            return;
        }
        // The step divides kFrames evenly: 1000 reads, the last starting at 4,091,904, and none
        // asks for frames past the end.
        for (std::uint64_t first = 0; first < kFrames; first += 4096) {
            if (!cursor.readPacked(first, 4096, out).ok()) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CursorSequential)->Unit(benchmark::kMillisecond);

// Each iteration decodes all 4,096,000 frames in one call, and the result is destroyed within the
// loop, so that cost counts as well.
void BM_WholeDecode(benchmark::State& state) {
    const auto& stream = longStream(false);
    for (auto _ : state) {
        auto decoded = tw6::fmt::flacDecodeToPacked(stream.bytes, 16, 2, 48000, kFrames);
        if (!decoded.ok()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(decoded.value().data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WholeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
