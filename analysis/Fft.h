// Real-input FFTs of the hit analysis, as thin wrappers over FFTW3.
//
// `Fft` is the single-precision transform of a power-of-two size that the hit
// extractor and the classic descriptor run; `AnalysisFft` is the
// double-precision transform of any size, with its inverse, that the physical
// card analysis runs. Both return the n/2 + 1 non-negative-frequency bins
// X_k = sum_j x_j e^(-2 pi i j k / n) without normalisation.
//
// Plans are made with FFTW_ESTIMATE only and no wisdom is ever loaded: the same
// hit analysed twice must give identical bits, and measured planning may pick
// a different algorithm from one run to the next.
//
// FFTW's planner ends the process (an assertion, SIGABRT) when an allocation
// of its own fails, so a plan is never made where memory can run out: every
// plan the analysis runs is made once per process, for a fixed set of sizes,
// by prepareAnalysisPlans before the work, and shared read-only by every
// thread after that.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct fftw_plan_s;  // FFTW's double-precision plan, kept out of this header

namespace tw6::dsp {

// FFTW's planner and plan destruction are not thread-safe (only execution is):
// every plan made or destroyed in this process, float or double, is made or
// destroyed under this one lock. It is never destroyed, so a caller's own
// AnalysisFft destroyed late in the process still finds it.
std::mutex& fftwPlannerMutex();

// The sizes planned once for the whole process: single precision 2^1 to 2^12
// (the analysis runs 2^10 to 2^12), double precision 2^8 to 2^16, forward and
// inverse.
inline constexpr int kMinPlannedFloatOrder = 1;
inline constexpr int kMaxPlannedFloatOrder = 12;
inline constexpr int kMinPlannedDoubleOrder = 8;
inline constexpr int kMaxPlannedDoubleOrder = 16;

// Makes every plan of the fixed set the first time it is called, on the
// calling thread, and does nothing after that. First it makes sure that the
// address space the planner needs is there (with room to spare) and throws
// std::bad_alloc, having made no plan, when it is not; a later call tries
// again. The programs call it at start, before any work; the analysis entry
// points call it on their own thread before they start workers, so that
// nothing is planned on a worker.
void prepareAnalysisPlans();

class AnalysisFft;

// The process's double-precision transform of size n (prepareAnalysisPlans
// first). Throws std::invalid_argument "Analysis FFT size" for a size outside
// the set: nothing is planned here.
const AnalysisFft& plannedAnalysisFft(int n);

// Buffers from fftw_malloc / fftwf_malloc, so that every buffer has the
// alignment the plans were made for and a plan may run on any of them.
struct FftwFreeFloat {
    void operator()(float* p) const noexcept;
};
struct FftwFreeDouble {
    void operator()(double* p) const noexcept;
};
using FloatBuffer = std::unique_ptr<float[], FftwFreeFloat>;
using DoubleBuffer = std::unique_ptr<double[], FftwFreeDouble>;

namespace detail {
struct FloatPlan;  // one FFTW single-precision r2c plan, never destroyed
}

// Single-precision forward transform of size 2^order. Every Fft of one size
// shares the process's immutable plan; each has buffers of its own, so Ffts
// may run on different threads at once.
class Fft {
public:
    Fft() = default;
    Fft(const Fft& other);
    Fft& operator=(const Fft& other);
    // A moved-from Fft is unprepared (size 0) until prepared again.
    Fft(Fft&& other) noexcept;
    Fft& operator=(Fft&& other) noexcept;
    ~Fft() = default;

    // n = 2^order; takes the process's plan of that size (planned by
    // prepareAnalysisPlans, never here) and zeroed buffers. Throws
    // std::invalid_argument "FFT order" for an order outside the set, and
    // std::bad_alloc (leaving the Fft as it was) when the buffers or the plans
    // cannot be had. Callers use orders 10 to 12.
    void prepare(int order);

    std::uint64_t size() const { return size_; }
    std::uint64_t binCount() const { return binCount_; }

    // Forward transform of in[0, n) (in holds at least n values) into
    // bins[0, n/2 + 1). Bins 0 and n/2 have imaginary part 0.
    void forward(std::span<const float> in, std::span<std::complex<float>> bins);

    // forward(), then magnitudes[k] = hypotf(Re, Im) for k = 0 .. n/2.
    void magnitude(std::span<const float> in, std::span<float> magnitudes,
                   std::span<std::complex<float>> bins);

private:
    std::uint64_t size_ = 0;
    std::uint64_t binCount_ = 0;
    const detail::FloatPlan* plan_ = nullptr;
    FloatBuffer work_;     // n real inputs
    FloatBuffer scratch_;  // n/2 + 1 interleaved complex outputs (n + 2 floats)
};

// Double-precision forward and inverse transform of one fixed size n >= 1.
// Not copyable: it owns its plans, which are immutable; each call works in
// buffers of its own, so one AnalysisFft serves any number of threads at
// once. The analysis takes the process's (plannedAnalysisFft); making one
// plans on the spot.
class AnalysisFft {
public:
    explicit AnalysisFft(int n);
    ~AnalysisFft();
    AnalysisFft(const AnalysisFft&) = delete;
    AnalysisFft& operator=(const AnalysisFft&) = delete;

    int size() const { return n_; }
    int binCount() const { return n_ / 2 + 1; }

    // The n/2 + 1 bins of x zero-padded to n. Throws std::invalid_argument
    // "Analysis FFT input length" when x holds more than n values.
    std::vector<std::complex<double>> forward(std::span<const double> x) const;

    // The n real values whose forward transform is bins, scaled by 1/n. The
    // imaginary parts of bin 0 and, for even n, bin n/2 are ignored. Throws
    // std::invalid_argument "Analysis FFT bin count" unless bins holds exactly
    // n/2 + 1 values.
    std::vector<double> inverse(std::span<const std::complex<double>> bins) const;

private:
    int n_;
    // Made on buffers from fftw_malloc, out of place, and run only on such
    // buffers: n real values and n/2 + 1 interleaved complex values.
    fftw_plan_s* forwardPlan_ = nullptr;  // r2c
    fftw_plan_s* inversePlan_ = nullptr;  // c2r
};

}  // namespace tw6::dsp
