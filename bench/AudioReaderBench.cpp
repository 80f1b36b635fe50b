// The audio reader on a 60-second stereo 24-bit 48 kHz take, as WAV
// and as FLAC. The WAV read stands beside reading the file's bytes into
// memory; the FLAC read beside the reference decoder, `flac -d`, decoding the
// same file in the same run. And the reader on a 1 MB AIFF file whose chunks
// are the heaviest the reader lets through to the toolkit, beside the second
// within which any file under 1 MB must be read or refused.
#include <benchmark/benchmark.h>

#include "bench/support/LoadAverage.h"
#include "editing/AudioReader.h"
#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>
#include <string>

namespace {

using tw6::maker::AudioFormats;
using tw6::maker::AudioReader;

constexpr std::uint64_t kFrames = 60ull * 48000ull;

struct Takes {
    tw6::test::TempDir dir;
    std::string wav;
    std::string flac;
    Takes() {
        const auto packed = tw6::test::makePackedPcm(24, 2, kFrames, 11);
        tw6::test::PcmFileLayout fileLayout;
        fileLayout.bits = 24;
        fileLayout.channels = 2;
        wav = dir.file("take.wav");
        tw6::test::writeFile(wav, tw6::test::wavFile(packed, fileLayout));
        flac = dir.file("take.flac");
        tw6::test::writeFile(flac, tw6::test::encodeFlac(packed, 24, 2, 48000, true).bytes);
    }
};

// 1 MB of AIFF chunks before a short sound chunk: as many markers as a file
// may declare, 4 KB of category tags (a tag every 50 bytes), then tiny
// version chunks and chunks the reader skips until the megabyte is full.
struct HeavyAiff {
    tw6::test::TempDir dir;
    std::string path;
    HeavyAiff() {
        std::vector<std::uint8_t> b;
        const auto be = [&b](std::uint32_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const auto id = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
        id("FORM");
        be(0, 4);
        id("AIFF");
        id("MARK");
        be(2 + 4096 * 8, 4);
        be(4096, 2);
        for (std::uint32_t i = 0; i < 4096; ++i) be(i + 1, 2), be(i, 4), be(0, 2);
        id("cate");
        be(4096, 4);
        be(0, 4);
        for (int i = 0; i < 81; ++i) {
            id("Abcx");
            b.resize(b.size() + 46, 'x');
        }
        b.resize(b.size() + 4096 - 4 - 81 * 50, 0);
        const std::size_t audioChunks = 8 + 18 + 8 + 8 + 200;
        while (b.size() + 12 + audioChunks <= 1000000) {
            id(b.size() % 24 == 0 ? "FVER" : "JUNK");
            be(4, 4);
            be(0, 4);
        }
        id("COMM");
        be(18, 4);
        be(1, 2), be(100, 4), be(16, 2);
        for (std::uint8_t v : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) b.push_back(v);
        id("SSND");
        be(208, 4);
        b.resize(b.size() + 208, 0);
        const auto size = static_cast<std::uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        path = dir.file("heavy.aif");
        tw6::test::writeFile(path, b);
    }
};

const Takes& takes() {
    static const Takes t;
    return t;
}

double secondsOf(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reading the whole file into memory: what any reader of it pays at least.
double fileReadSeconds(const std::string& path) {
    constexpr int kRepeats = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return -1;
        std::fseek(f, 0, SEEK_END);
        std::vector<char> bytes(static_cast<std::size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(got);
    }
    return secondsOf(start) / kRepeats;
}

// The reference decoder on the same file, its output thrown away; a negative
// answer when it is not installed.
double flacToolSeconds(const std::string& path) {
    const std::string command = "flac -d -s -f -c \"" + path + "\" > /dev/null 2>&1";
    constexpr int kRepeats = 3;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        if (std::system(command.c_str()) != 0) return -1;
    }
    return secondsOf(start) / kRepeats;
}

// Reads `path` once per iteration; the mean seconds of a read, or a negative
// number once a read failed (the benchmark then says why).
double secondsPerRead(benchmark::State& state, const std::string& path) {
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    double total = 0;
    for (auto _ : state) {
        tw6::core::usertext::MakerFileFailure failure{};
        const auto start = std::chrono::steady_clock::now();
        auto sample = reader.read(path, failure);
        total += secondsOf(start);
        if (!sample.ok()) {
            state.SkipWithError(sample.error().message.c_str());
            return -1;
        }
        benchmark::DoNotOptimize(sample.value().pcm.data());
    }
    return total / static_cast<double>(state.iterations());
}

void readBench(benchmark::State& state, const std::string& path, double floorSeconds, const char* floorName) {
    const double seconds = secondsPerRead(state, path);
    if (seconds < 0) return;
    tw6::bench::noteLoad(state);
    state.counters["x_realtime"] = 60.0 / seconds;
    if (floorSeconds > 0) {
        state.counters[std::string(floorName) + "_ms"] = floorSeconds * 1000.0;
        state.counters[std::string("x_") + floorName] = seconds / floorSeconds;
    }
}

void BM_ReadWav(benchmark::State& state) {
    const std::string& path = takes().wav;
    readBench(state, path, fileReadSeconds(path), "file_read");
}
BENCHMARK(BM_ReadWav)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadFlac(benchmark::State& state) {
    const std::string& path = takes().flac;
    const double tool = flacToolSeconds(path);
    if (tool < 0) state.SetLabel("flac -d not available: no floor");
    readBench(state, path, tool, "flac_d");
}
BENCHMARK(BM_ReadFlac)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Read (the sound chunk is short and whole) in well under the second.
void BM_ReadHeaviestAiffLayout(benchmark::State& state) {
    static const HeavyAiff heavy;
    const double seconds = secondsPerRead(state, heavy.path);
    if (seconds < 0) return;
    constexpr double kGoalSeconds = 1.0;
    tw6::bench::noteLoad(state);
    state.counters["goal_ms"] = kGoalSeconds * 1000.0;
    state.counters["x_goal"] = seconds / kGoalSeconds;
}
BENCHMARK(BM_ReadHeaviestAiffLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
