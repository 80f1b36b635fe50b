// Reading through the per-sample audio source: short pieces at random places
// of one long FLAC tail, and every frame of a library of many short raw
// samples, the way hit analysis walks a library. Opening a whole library and
// reading every sample once is set beside its floor, measured in the same
// run: hashing the file once (b2sum, and the same hash in this process) for
// raw audio, decoding the same FLAC streams with libFLAC on one thread for
// FLAC audio.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/FirstFailureRun.h"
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
        tw6::test::LibraryLayout shape;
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

// ---- whole libraries beside their floors ----

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs: the floor is what the machine can do at best.
template <typename Run>
double bestSeconds(int runs, Run run) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run()) return -1;
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

// Starts a fresh peak: the next VmHWM counts only from here.
void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// `b2sum -l 128 <path>` as coreutils runs it, output discarded.
bool runB2sum(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "b2sum", length = "-l", bits = "128", file = path;
    char* argv[] = {program.data(), length.data(), bits.data(), file.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "b2sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same digest in this process: the file read in 256 KiB pieces, hashed
// in one pass on one thread.
bool hashFileOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::uint8_t> piece(std::size_t{256} << 10);
    tw6::fmt::Blake2b128Accum hash;
    ssize_t n = 0;
    while ((n = ::read(fd, piece.data(), piece.size())) > 0) hash.feed({piece.data(), std::size_t(n)});
    ::close(fd);
    benchmark::DoNotOptimize(hash.finish());
    return n == 0;
}

// Every frame of every sample, once, in hit-analysis pieces.
bool readEverySample(Zov6SampleSource& source, std::vector<float>& left, std::vector<float>& right) {
    const std::vector<float*> buffers{left.data(), right.data()};
    for (std::uint32_t s = 0; s < source.sampleCount(); ++s)
        for (std::uint64_t f = 0; f < source.totalFrames(s); f += kPieceFrames)
            if (source.read(s, f, kPieceFrames, buffers).status != TailStatus::Ok) return false;
    return true;
}

std::uint64_t decodedBytes(const tw6::fmt::Zov6File& file) {
    std::uint64_t n = 0;
    for (const auto& row : file.model.samples)
        n += row.frames.value_or(0) * row.channels.value_or(0) * row.bits.value_or(0) / 8;
    return n;
}

// Opens the library and reads every sample once per iteration. Counters: the
// floor's seconds and the ratio of one iteration to it; the peak memory of
// open and reads beyond what the process held before, beside the decoded
// heads that opening keeps.
template <typename Floor>
void openAndReadAllBesideFloor(benchmark::State& state, const BenchFile& file, Floor floor) {
    if (!file.ok) {
        state.SkipWithError("could not write the library");
        return;
    }
    std::vector<float> left(kPieceFrames), right(kPieceFrames);
    double total = 0;
    double opening = 0;
    double peakExtra = 0;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        malloc_trim(0);  // what earlier iterations freed does not count as held
        const double before = statusMegabytes("VmRSS");
        resetPeakMemory();
        const auto start = Clock::now();
        auto source = Zov6SampleSource::open(file.path);
        if (!source.ok()) {
            state.SkipWithError(source.error().message.c_str());
            return;
        }
        opening += secondsSince(start);
        if (!readEverySample(*source.value(), left, right)) {
            state.SkipWithError("read failed");
            return;
        }
        kept = decodedBytes(source.value()->file());
        source.value().reset();
        total += secondsSince(start);
        peakExtra = std::max(peakExtra, statusMegabytes("VmHWM") - before);
    }
    const double perIteration = total / double(state.iterations());
    floor(state, perIteration);
    state.counters["open_s"] = opening / double(state.iterations());
    state.counters["peak_MB"] = peakExtra;
    state.counters["kept_heads_MB"] = double(kept) / (1024.0 * 1024.0);
    state.counters["cores"] = double(tw6::fmt::machineWorkerCount());
}

// 1,000 samples of one second of mono 32-bit float at 72 kHz: 288 MB of audio.
constexpr int kFloatSamples = 1000;
constexpr std::uint32_t kFloatRate = 72000;

const BenchFile& floatLibraryFile() {
    static const BenchFile file("float.zov", [](const std::string& path) {
        tw6::test::LibraryLayout shape;
        shape.samples = kFloatSamples;
        shape.channels = 1;
        shape.bits = 32;
        shape.rate = kFloatRate;
        shape.frames = kFloatRate;
        const auto lib = tw6::test::makeLibrary(shape);
        return tw6::fmt::writeZov6(path, lib.model, lib.blobs).ok();
    });
    return file;
}

void BM_RawLibraryOpenAndReadAllBesideB2sum(benchmark::State& state) {
    const BenchFile& file = floatLibraryFile();
    openAndReadAllBesideFloor(state, file, [&](benchmark::State& st, double perIteration) {
        hashFileOnce(file.path);  // the page cache is warm for both floors
        const double b2sum = bestSeconds(3, [&] { return runB2sum(file.path); });
        const double sodium = bestSeconds(3, [&] { return hashFileOnce(file.path); });
        st.counters["b2sum_s"] = b2sum;
        tw6::bench::noteLoad(st);
        st.counters["ratio_b2sum"] = b2sum > 0 ? perIteration / b2sum : -1;
        st.counters["hash1_s"] = sodium;
        st.counters["ratio_hash1"] = sodium > 0 ? perIteration / sodium : -1;
        st.counters["open_read_s"] = perIteration;
    });
}
BENCHMARK(BM_RawLibraryOpenAndReadAllBesideB2sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 1,000 samples of one second of stereo 16-bit FLAC at 48 kHz.
constexpr int kFlacSamples = 1000;

struct FlacLibrary {
    std::vector<std::vector<std::uint8_t>> streams;  // the codec bytes of every AUDI
    BenchFile file;

    FlacLibrary()
        : file("flac.zov", [this](const std::string& path) {
              std::vector<tw6::test::SampleAudioShape> shapes;
              for (int i = 0; i < kFlacSamples; ++i) shapes.push_back({2, 16, 48000, 48000, 0, 1, std::uint32_t(i + 1)});
              const auto audio = tw6::test::makeAudioLibrary(shapes);
              for (const auto& blob : audio.built.blobs)
                  if (blob.type == tw6::fmt::chunk::kAudi)
                      streams.emplace_back(blob.bytes.begin() + tw6::fmt::kAudiHeadBytes, blob.bytes.end());
              return tw6::fmt::writeZov6(path, audio.built.model, audio.built.blobs).ok();
          }) {}
};

const FlacLibrary& flacLibrary() {
    static const FlacLibrary lib;
    return lib;
}

// The floor's decoder: libFLAC fed from memory, the samples taken as they
// come and nothing more done with them.
struct MemoryStream {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

FLAC__StreamDecoderReadStatus floorRead(const FLAC__StreamDecoder*, FLAC__byte out[], size_t* n, void* data) {
    auto& in = *static_cast<MemoryStream*>(data);
    const std::size_t left = in.bytes->size() - in.position;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *n = std::min(*n, left);
    std::memcpy(out, in.bytes->data() + in.position, *n);
    in.position += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}
FLAC__StreamDecoderWriteStatus floorWrite(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                          void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void floorError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool decodeWithLibflac(const std::vector<std::uint8_t>& stream) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return false;
    MemoryStream in{&stream};
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    bool ok = FLAC__stream_decoder_init_stream(decoder, floorRead, nullptr, nullptr, nullptr, nullptr, floorWrite,
                                               nullptr, floorError, &in) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    return ok;
}

void BM_FlacLibraryOpenAndReadAllBesideLibflac(benchmark::State& state) {
    const FlacLibrary& lib = flacLibrary();
    openAndReadAllBesideFloor(state, lib.file, [&](benchmark::State& st, double perIteration) {
        const double floor = bestSeconds(3, [&] {
            for (const auto& stream : lib.streams)
                if (!decodeWithLibflac(stream)) return false;
            return true;
        });
        st.counters["libflac_1thread_s"] = floor;
        tw6::bench::noteLoad(st);
        st.counters["ratio_libflac"] = floor > 0 ? perIteration / floor : -1;
        st.counters["open_read_s"] = perIteration;
    });
}
BENCHMARK(BM_FlacLibraryOpenAndReadAllBesideLibflac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();