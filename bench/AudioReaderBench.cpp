// The audio reader on a 60-second stereo 24-bit 48 kHz take, as WAV (also
// with its length unset, as written to a pipe, beside its closed twin) and
// as FLAC. The WAV read
// stands beside reading the file's bytes into memory; the FLAC read beside
// the reference decoder, `flac -d`, decoding the same file in the same run.
// And the reader on crafted files and files whose
// metadata comes in floods, beside the second within which any file under
// 1 MB must be read or refused and a small multiple of its size in memory;
// Ogg files crafted to cost much beside plain Ogg files of about their size.
#include <benchmark/benchmark.h>

#include "bench/support/LoadAverage.h"
#include "editing/AudioReader.h"
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/FloodedAudio.h"
#include "support/FlacStreams.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"
#include "support/OggFiles.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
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
    std::string unsetWav;
    std::string flac;
    Takes() {
        const auto packed = tw6::test::makePackedPcm(24, 2, kFrames, 11);
        tw6::test::PcmFileLayout fileLayout;
        fileLayout.bits = 24;
        fileLayout.channels = 2;
        wav = dir.file("take.wav");
        tw6::test::writeFile(wav, tw6::test::wavFile(packed, fileLayout));
        // The same take as a recorder writing to a pipe leaves it: no length
        // in the head, so the reader looks for what may follow the audio in
        // its last bytes.
        fileLayout.declaredDataBytes = 0xFFFFFFFFu;
        auto unset = tw6::test::wavFile(packed, fileLayout);
        std::fill_n(unset.begin() + 4, 4, 0xFF);
        unsetWav = dir.file("unset.wav");
        tw6::test::writeFile(unsetWav, unset);
        flac = dir.file("take.flac");
        tw6::test::writeFile(flac, tw6::test::encodeFlac(packed, 24, 2, 48000, true).bytes);
    }
};

// Files whose metadata comes in floods (cue points, labels, labels that
// declare no length, empty chunks), 1 MB and 10 MB of each, the crafted
// files of tests/fixtures/hostile-wav and hostile-aiff, and the files met at
// the edges of the format (audio-edges, audio-edges-2, audio-edges-3).
struct HostileFiles {
    tw6::test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> named;  // benchmark name, path
    HostileFiles() {
        for (const std::size_t mb : {1, 10}) {
            for (const auto& flood : tw6::test::floodedAudioFiles(mb << 20)) {
                const std::string name = std::to_string(mb) + "MB/" + flood.name;
                named.emplace_back(name, dir.file(std::to_string(mb) + "-" + flood.name));
                tw6::test::writeFile(named.back().second, flood.bytes);
            }
        }
        for (const char* folder : {"hostile-wav", "hostile-aiff", "audio-edges", "audio-edges-2", "audio-edges-3"}) {
            const std::string from = std::string(tw6::test::fixturesDir()) + "/" + folder;
            for (const auto& entry : std::filesystem::directory_iterator(from)) {
                if (entry.path().extension() == ".md") continue;
                named.emplace_back(std::string(folder) + "/" + entry.path().filename().string(), entry.path().string());
            }
        }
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

// The take of unset length read beside its closed twin, one read of each in
// turn so that both meet the same load: x_closed is what reading audio whose
// writer left its length unset costs over the same audio closed (the goal
// is 1.1 at most; x_closed_cpu the same in the thread's processor time,
// which a loaded machine disturbs less), and x_file_read what it costs over
// reading its bytes.
void BM_ReadWavOfUnsetLength(benchmark::State& state) {
    const std::string& unset = takes().unsetWav;
    const std::string& closed = takes().wav;
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    double unsetSeconds = 0;
    double closedSeconds = 0;
    double unsetCpu = 0;
    double closedCpu = 0;
    // The thread's own processor time: what a loaded machine's other work
    // takes from the wall time does not count in it.
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        for (const bool isUnset : {true, false}) {
            tw6::core::usertext::MakerFileFailure failure{};
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuSeconds();
            auto sample = reader.read(isUnset ? unset : closed, failure);
            (isUnset ? unsetSeconds : closedSeconds) += secondsOf(start);
            (isUnset ? unsetCpu : closedCpu) += cpuSeconds() - cpuStart;
            if (!sample.ok()) {
                state.SkipWithError(sample.error().message.c_str());
                return;
            }
            benchmark::DoNotOptimize(sample.value().pcm.data());
        }
    }
    const auto n = static_cast<double>(state.iterations());
    tw6::bench::noteLoad(state);
    state.counters["unset_ms"] = unsetSeconds / n * 1000.0;
    state.counters["closed_ms"] = closedSeconds / n * 1000.0;
    state.counters["x_closed"] = unsetSeconds / closedSeconds;
    state.counters["x_closed_cpu"] = unsetCpu / closedCpu;
    state.counters["x_file_read"] = unsetSeconds / n / fileReadSeconds(unset);
}
BENCHMARK(BM_ReadWavOfUnsetLength)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_ReadFlac(benchmark::State& state) {
    const std::string& path = takes().flac;
    const double tool = flacToolSeconds(path);
    if (tool < 0) state.SetLabel("flac -d not available: no floor");
    readBench(state, path, tool, "flac_d");
}
BENCHMARK(BM_ReadFlac)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One read of the file in a child process: its wall time and the child's
// peak resident memory, so that each file's memory is its own.
struct ChildRead {
    double seconds = -1;
    double peakBytes = 0;
};

ChildRead readInChild(const AudioReader& reader, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        tw6::core::usertext::MakerFileFailure failure{};
        auto sample = reader.read(path, failure);
        benchmark::DoNotOptimize(sample);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return {};
    ChildRead out;
    out.seconds = secondsOf(start);
    out.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return out;
}

// Read or refused within the second a file of about 1 MB may take (two for
// 10 MB), in memory of a small multiple of the file and its audio beyond
// what reading a tiny file takes, with a megabyte for the decoder's state:
// the floor of both figures is the goal, and x_goal and x_memory above 1
// miss it.
void BM_ReadHostileFile(benchmark::State& state, const std::string& path) {
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    static const double baseline = [&] {
        tw6::test::TempDir tiny;
        const std::string small = tiny.file("tiny.wav");
        tw6::test::PcmFileLayout mono;
        mono.channels = 1;
        tw6::test::writeFile(small, tw6::test::wavFile(tw6::test::makePackedPcm(16, 1, 400, 1), mono));
        return readInChild(reader, small).peakBytes;
    }();
    const double size = static_cast<double>(std::filesystem::file_size(path));
    // Every audio value the file could hold, as the reader keeps it twice
    // for a moment (planes and the interleaved copy).
    const double audioBytes = 2.0 * size * sizeof(float);
    constexpr double kMemoryMultiple = 4.0;
    constexpr double kDecoderStateBytes = 1 << 20;
    double slowest = 0;
    double largest = 0;
    for (auto _ : state) {
        const ChildRead read = readInChild(reader, path);
        if (read.seconds < 0) {
            state.SkipWithError("the child did not end normally");
            return;
        }
        slowest = std::max(slowest, read.seconds);
        largest = std::max(largest, read.peakBytes - baseline);
    }
    const double goalSeconds = size > 2 << 20 ? 2.0 : 1.0;
    tw6::bench::noteLoad(state);
    state.counters["goal_ms"] = goalSeconds * 1000.0;
    state.counters["x_goal"] = slowest / goalSeconds;
    state.counters["memory_MB"] = largest / 1e6;
    state.counters["x_memory"] = largest / (kMemoryMultiple * (size + audioBytes) + kDecoderStateBytes);
}

// Ogg files crafted to cost much to read, each beside a plain Ogg Vorbis
// file of its size (a stream of noise, which takes as many bytes per second
// as an encoder gives it): 700,000 empty pages with a hole in their
// numbering inside a 20-second stream, 1,000 links of one short packet
// each, a link that begins a million streams, and last granule positions
// of 2^32 + 100 and 2^63 on a 20-second stream.
struct CraftedOggFiles {
    tw6::test::TempDir dir;
    struct File {
        std::string name, path, plain;
    };
    std::vector<File> files;

    CraftedOggFiles() {
        using tw6::test::OggBytes;
        using tw6::test::OggPage;
        const auto tone = [](std::uint64_t frames, std::uint32_t serial) {
            return tw6::test::encodeVorbis(tw6::test::hitAudio({1, 44100, frames, 0.6, 441, serial}), 1, 44100,
                                           serial);
        };
        const std::vector<OggPage> stream =
            tw6::test::oggPages(tw6::test::encodeVorbis(tw6::test::noiseValues(20 * 44100, 1), 1, 44100, 1));
        add("empty-pages-with-a-hole", tw6::test::joinOggPages(tw6::test::withEmptyPages(stream, 700000)));
        OggBytes links;
        for (std::uint32_t i = 0; i < 1000; ++i) {
            const OggBytes link = tone(1, 100 + i);
            links.insert(links.end(), link.begin(), link.end());
        }
        add("1000-short-links", links);
        add("a-million-streams", tw6::test::joinOggPages(tw6::test::withStreamsBeside(stream, 1000000)));
        for (const std::uint64_t granule : {(std::uint64_t{1} << 32) + 100, std::uint64_t{1} << 63}) {
            std::vector<OggPage> pages = stream;
            pages.back().setGranule(granule);
            add("last-granule-" + std::to_string(granule), tw6::test::joinOggPages(pages));
        }
    }

    void add(const std::string& name, const tw6::test::OggBytes& bytes) {
        File f{name, dir.file(name + ".ogg"), dir.file(name + "-plain.ogg")};
        tw6::test::writeFile(f.path, bytes);
        // Noise: about 60 KB a second as encoded here.
        const std::size_t frames = std::max<std::size_t>(20 * 44100, bytes.size() * 44100 / 60000);
        tw6::test::writeFile(f.plain, tw6::test::encodeVorbis(tw6::test::noiseValues(frames, 7), 1, 44100, 7));
        files.push_back(f);
    }
};

// A crafted Ogg file read beside a plain one of about its size, one read
// of each in turn in a child process: x_plain is the crafted file's time
// over the plain one's (the goal is 1 or less: reading costs what the bytes
// cost, read once), x_plain_memory its peak memory over the plain one's.
void BM_ReadCraftedOgg(benchmark::State& state, const CraftedOggFiles::File& file) {
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    double crafted = 0, plain = 0, craftedPeak = 0, plainPeak = 0;
    for (auto _ : state) {
        const ChildRead a = readInChild(reader, file.path);
        const ChildRead b = readInChild(reader, file.plain);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("the child did not end normally");
            return;
        }
        crafted += a.seconds;
        plain += b.seconds;
        craftedPeak = std::max(craftedPeak, a.peakBytes);
        plainPeak = std::max(plainPeak, b.peakBytes);
    }
    tw6::bench::noteLoad(state);
    const auto n = static_cast<double>(state.iterations());
    state.counters["crafted_ms"] = crafted / n * 1000.0;
    state.counters["plain_ms"] = plain / n * 1000.0;
    state.counters["x_plain"] = crafted / plain;
    state.counters["memory_MB"] = craftedPeak / 1e6;
    state.counters["x_plain_memory"] = craftedPeak / plainPeak;
}

}  // namespace

// One benchmark per hostile file, named after it.
int main(int argc, char** argv) {
    static const HostileFiles files;
    for (const auto& [name, path] : files.named) {
        benchmark::RegisterBenchmark(("BM_ReadHostileFile/" + name).c_str(), BM_ReadHostileFile, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    static const CraftedOggFiles ogg;
    for (const auto& file : ogg.files) {
        benchmark::RegisterBenchmark(("BM_ReadCraftedOgg/" + file.name).c_str(), BM_ReadCraftedOgg, file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
