// Throughput of the integrity checks every read pays for (CRC-32C on both
// processor paths, BLAKE2b-128) and of decoding a large directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "format/Checksums.h"
#include "format/Directory.h"

namespace {

using namespace tw6::fmt;

// Large enough that the buffer does not sit in any cache level.
constexpr std::size_t kBufferBytes = 64u << 20;
constexpr std::size_t kDirectoryEntries = 100'000;

// Filled once, on the first call, with a 32-bit xorshift sequence of which each step keeps the low
// byte. The starting state must not be zero, because xorshift would then yield only zeros. Callers
// fetch the buffer before their loop, so filling it is not timed.
const std::vector<std::uint8_t>& buffer() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBufferBytes);
        std::uint32_t x = 0x9E3779B9u;
        for (auto& byte : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<std::uint8_t>(x);
        }
        return b;
    }();
    return bytes;
}

void BM_Crc32cHardware(benchmark::State& state) {
    // Must come before the first hwUpdate call, which needs the instruction.
    if (!crcdetail::processorHasCrc32c()) {
        state.SkipWithError("processor has no CRC32 instruction");
        return;
    }
    const auto& b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crcdetail::hwUpdate(0xFFFFFFFFu, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * b.size());
}
BENCHMARK(BM_Crc32cHardware)->Unit(benchmark::kMillisecond);

// Uses the same bytes and starting value as the hardware benchmark, so the two byte rates compare
// directly.
void BM_Crc32cPortable(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crcdetail::portableUpdate(0xFFFFFFFFu, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * b.size());
}
BENCHMARK(BM_Crc32cPortable)->Unit(benchmark::kMillisecond);

void BM_Blake2b128(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(blake2b128(b));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * b.size());
}
BENCHMARK(BM_Blake2b128)->Unit(benchmark::kMillisecond);

// A directory as the writer lays it out: one small chunk after another, every
// 16-byte-aligned offset distinct, uids spread over a few types.
void BM_DirectoryParse(benchmark::State& state) {
    constexpr ChunkType kTypes[] = {chunk::kAudi, chunk::kAudt, chunk::kPeak, chunk::kXtra};
    std::vector<DirEntry> entries(kDirectoryEntries);
    std::uint64_t offset = kSuperblockBytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        DirEntry& e = entries[i];
        // The type changes with every entry and the uid with every fourth, so no pair of type and
        // uid repeats: entries 0 to 3 hold uid 1 under four types, and entry 4 returns to the
        // first type with uid 2.
        e.type = kTypes[i % 4];
        e.uid = i / 4 + 1;
        e.offset = offset;
        e.length = 1000 + (i % 3000);
        e.flags = kChunkCritical;
        // Filler, not a real checksum. The odd multiplier keeps the values distinct after the cut
        // to 32 bits.
        e.crc32c = static_cast<std::uint32_t>(i * 2654435761u);
        // Filler as well: byte k is the low byte of i shifted right by k, so entry 300 starts with
        // 44, 150.
        for (std::size_t k = 0; k < e.hash.size(); ++k)
            e.hash[k] = static_cast<std::uint8_t>(i >> k);
        // Rounds the framed length up to the alignment, so chunks never overlap. With 16-byte
        // alignment, 1010 bytes take up 1024.
        offset += (e.length + kChunkFramingBytes + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    }
    // Leaves room for the footer after the last chunk, so every entry lies within the stated file
    // size.
    const std::uint64_t fileBytes = offset + kFooterBytes;
    // Encoded once before the loop, so only parsing is timed.
    const std::vector<std::uint8_t> payload = Directory::encode(entries);
    const Zov6ReaderPolicy policy;
    for (auto _ : state) {
        auto dir = Directory::parse(payload, fileBytes, policy);
        if (!dir.ok()) {
            state.SkipWithError(dir.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(dir->index.data());
    }
    // Reports entries per second, and below it payload bytes per second, for the same parses.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDirectoryEntries);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.size());
}
BENCHMARK(BM_DirectoryParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
