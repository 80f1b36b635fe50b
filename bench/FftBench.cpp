// The FFT wrappers beside raw FFTW calls of the same sizes. Each benchmark
// times batches of wrapper calls and of the equivalent raw calls, interleaved
// in the same run, and reports their ratio (goal: at most 1.1). Last, the
// strike of a 2-second hit on a worker of its own, as a card job runs it in
// the workspace it made for that worker, beside the same strike on a worker
// whose workspace has served strikes before (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <sys/resource.h>

#include <chrono>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <random>
#include <thread>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "analysis/CardKernels.h"
#include "analysis/Fft.h"
#include "format/AddressSpace.h"
#include "support/PhysicalCards.h"

namespace {

constexpr int kBatch = 64;

template <typename T>
std::vector<T> noise(std::size_t count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<T> dist(-1, 1);
    std::vector<T> x(count);
    for (T& v : x) v = dist(rng);
    return x;
}

// Each iteration runs kBatch calls of each, alternating which goes first; the
// iteration's time is the wrapper batch's, and the counters give both per call.
template <typename Wrapped, typename Raw>
void compare(benchmark::State& state, Wrapped wrapped, Raw raw) {
    using Clock = std::chrono::steady_clock;
    double wrappedSeconds = 0, rawSeconds = 0;
    std::int64_t calls = 0;
    bool rawFirst = false;
    for (auto _ : state) {
        auto timeBatch = [](auto& fn) {
            const auto t0 = Clock::now();
            for (int i = 0; i < kBatch; ++i) fn();
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        double w, r;
        if (rawFirst) {
            r = timeBatch(raw);
            w = timeBatch(wrapped);
        } else {
            w = timeBatch(wrapped);
            r = timeBatch(raw);
        }
        rawFirst = !rawFirst;
        wrappedSeconds += w;
        rawSeconds += r;
        calls += kBatch;
        state.SetIterationTime(w);
    }
    state.counters["wrapper_ns"] = 1e9 * wrappedSeconds / static_cast<double>(calls);
    state.counters["raw_fftw_ns"] = 1e9 * rawSeconds / static_cast<double>(calls);
    tw6::bench::noteLoad(state);
    state.counters["ratio"] = wrappedSeconds / rawSeconds;
    state.counters["goal"] = 1.1;
    state.SetItemsProcessed(calls);
}

// Fft::forward (copy in, execute, unpack bins) against the same raw steps.
void BM_FftForward(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const std::vector<float> x = noise<float>(n);
    std::vector<std::complex<float>> bins(n / 2 + 1);

    tw6::dsp::Fft fft;
    fft.prepare(order);

    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    std::vector<std::complex<float>> rawBins(n / 2 + 1);

    compare(
        state,
        [&] {
            fft.forward(x, bins);
            benchmark::DoNotOptimize(bins.data());
        },
        [&] {
            std::memcpy(in, x.data(), n * sizeof(float));
            fftwf_execute(plan);
            std::memcpy(static_cast<void*>(rawBins.data()), out, rawBins.size() * sizeof(fftwf_complex));
            benchmark::DoNotOptimize(rawBins.data());
        });
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftForward)->ArgName("order")->Arg(10)->Arg(11)->Arg(12)->UseManualTime();

// Fft::magnitude against raw execute plus hypotf over the bins.
void BM_FftMagnitude(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const std::vector<float> x = noise<float>(n);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    std::vector<float> mags(n / 2 + 1);

    tw6::dsp::Fft fft;
    fft.prepare(order);

    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    std::vector<std::complex<float>> rawBins(n / 2 + 1);
    std::vector<float> rawMags(n / 2 + 1);

    compare(
        state,
        [&] {
            fft.magnitude(x, mags, bins);
            benchmark::DoNotOptimize(mags.data());
        },
        [&] {
            std::memcpy(in, x.data(), n * sizeof(float));
            fftwf_execute(plan);
            std::memcpy(static_cast<void*>(rawBins.data()), out, rawBins.size() * sizeof(fftwf_complex));
            for (std::size_t k = 0; k < rawMags.size(); ++k) rawMags[k] = std::hypot(out[k][0], out[k][1]);
            benchmark::DoNotOptimize(rawMags.data());
        });
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftMagnitude)->ArgName("order")->Arg(10)->Arg(11)->Arg(12)->UseManualTime();

// AnalysisFft::forward (zero-padded copy in, execute, bins returned in a new
// vector) against the raw steps that also hand back a new vector.
void BM_AnalysisForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const std::vector<double> x = noise<double>(un);
    tw6::dsp::FftWorkspace ws(std::vector<tw6::dsp::AnalysisTransform>{{n, false}});
    const tw6::dsp::AnalysisFft& fft = ws.transform(n);

    double* in = fftw_alloc_real(un);
    fftw_complex* out = fftw_alloc_complex(un / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);

    compare(
        state,
        [&] {
            auto bins = fft.forward(x, ws);
            benchmark::DoNotOptimize(bins.data());
        },
        [&] {
            std::memcpy(in, x.data(), un * sizeof(double));
            fftw_execute(plan);
            std::vector<std::complex<double>> bins(un / 2 + 1);
            std::memcpy(static_cast<void*>(bins.data()), out, bins.size() * sizeof(fftw_complex));
            benchmark::DoNotOptimize(bins.data());
        });
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_AnalysisForward)->ArgName("n")->Arg(256)->Arg(2048)->Arg(4410)->Arg(8192)->Arg(65536)->UseManualTime();

// AnalysisFft::inverse (copy of the bins, execute, scaled copy out) against the
// raw steps a caller would need for the same result.
void BM_AnalysisInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    tw6::dsp::FftWorkspace ws(std::vector<tw6::dsp::AnalysisTransform>{{n, true}});
    const tw6::dsp::AnalysisFft& fft = ws.transform(n);
    const std::vector<std::complex<double>> bins = fft.forward(noise<double>(un), ws);

    double* real = fftw_alloc_real(un);
    fftw_complex* spectrum = fftw_alloc_complex(un / 2 + 1);
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);

    compare(
        state,
        [&] {
            auto values = fft.inverse(bins, ws);
            benchmark::DoNotOptimize(values.data());
        },
        [&] {
            std::memcpy(static_cast<void*>(spectrum), bins.data(), bins.size() * sizeof(fftw_complex));
            fftw_execute(plan);
            std::vector<double> values(real, real + n);
            const double scale = 1.0 / n;
            for (double& v : values) v *= scale;
            benchmark::DoNotOptimize(values.data());
        });
    fftw_destroy_plan(plan);
    fftw_free(real);
    fftw_free(spectrum);
}
BENCHMARK(BM_AnalysisInverse)->ArgName("n")->Arg(256)->Arg(2048)->Arg(4410)->Arg(8192)->Arg(65536)->UseManualTime();

// One strike on the calling thread: its wall time and the page faults this
// thread took for it.
struct StrikeCost {
    double seconds = 0;
    long faults = 0;
};

long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

StrikeCost timedStrike(std::span<const double> x, tw6::dsp::FftWorkspace& ws) {
    const long faults = threadFaults();
    const auto t0 = std::chrono::steady_clock::now();
    const auto out = std::make_unique<tw6::physical::Strike>(tw6::physical::strike(x, ws));
    benchmark::DoNotOptimize(out.get());
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), threadFaults() - faults};
}

// A worker thread that lives across strikes, as the reference: it runs
// whatever it is handed and waits for the next.
class LastingWorker {
public:
    LastingWorker() : thread_([this] { loop(); }) {}
    ~LastingWorker() {
        run({});
        thread_.join();
    }
    // Runs task on the worker and returns once it has run; an empty task
    // ends the worker.
    void run(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return pending_; });
            std::function<void()> task = std::move(task_);
            lock.unlock();
            if (task) task();
            lock.lock();
            pending_ = false;
            changed_.notify_all();
            if (!task) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

// The strike of an 88,200-sample hit as a card job runs it: the job makes the
// workspace, then starts a worker that strikes in it and ends with the job.
// Beside it, in the same iterations and in alternating order, the same strike
// on a worker that lives on with its workspace (warmed by one strike first).
void BM_StrikeOnWorker(benchmark::State& state) {
    const std::vector<double> x =
        tw6::physical::normalized(tw6::test::syntheticHit(tw6::physical::kMaxHitSamples, 120.0, 1));
    const std::vector<tw6::dsp::AnalysisTransform> transforms = tw6::physical::strikeTransforms(x.size());
    LastingWorker lasting;
    tw6::dsp::FftWorkspace kept(transforms);
    StrikeCost last;
    lasting.run([&] { last = timedStrike(x, kept); });

    double jobSeconds = 0, reusedSeconds = 0;
    long jobFaults = 0, reusedFaults = 0;
    bool reusedFirst = false;
    for (auto _ : state) {
        const auto job = [&] {
            tw6::dsp::FftWorkspace ws(transforms);
            StrikeCost cost;
            std::thread([&] { cost = timedStrike(x, ws); }).join();
            jobSeconds += cost.seconds;
            jobFaults += cost.faults;
            return cost.seconds;
        };
        const auto reused = [&] {
            lasting.run([&] { last = timedStrike(x, kept); });
            reusedSeconds += last.seconds;
            reusedFaults += last.faults;
        };
        double seconds = 0;
        if (reusedFirst) {
            reused();
            seconds = job();
        } else {
            seconds = job();
            reused();
        }
        reusedFirst = !reusedFirst;
        state.SetIterationTime(seconds);
    }
    const auto strikes = static_cast<double>(state.iterations());
    state.counters["job_ms"] = 1e3 * jobSeconds / strikes;
    state.counters["reused_ms"] = 1e3 * reusedSeconds / strikes;
    state.counters["job_faults"] = static_cast<double>(jobFaults) / strikes;
    state.counters["reused_faults"] = static_cast<double>(reusedFaults) / strikes;
    tw6::bench::noteLoad(state);
    state.counters["ratio"] = jobSeconds / reusedSeconds;
    state.counters["goal"] = 1.2;
}
BENCHMARK(BM_StrikeOnWorker)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

}  // namespace

// The programs run with one malloc arena (so that workers do not reserve
// address space of their own); the worker strikes are timed as they run there.
[[maybe_unused]] const bool kOneMallocArena = (tw6::fmt::useOneMallocArena(), true);

BENCHMARK_MAIN();
