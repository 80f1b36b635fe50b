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
// of its own fails, so plans are made only where that cannot happen. A plan
// is made the first time its size is asked for, by the entry point of an
// analysis on its own thread and before that analysis starts any worker
// (`Fft::prepare`, or the making of an `FftWorkspace`), under one lock and
// after a check that the address space the planner needs is there. Once made
// it is shared read-only by every thread and never destroyed. A worker only
// runs plans made before it started: a size that was not planned is refused,
// never planned on the spot. A run that analyses nothing plans nothing.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct fftw_plan_s;  // FFTW's double-precision plan, kept out of this header

namespace tw6::dsp {

// FFTW's planner is not thread-safe (only execution is): every plan made in
// this process, float or double, is made under this one lock, which also
// guards the set of plans made.
std::mutex& fftwPlannerMutex();

// The sizes that may be planned: single precision 2^1 to 2^12 (the analysis
// runs 2^10 to 2^12), double precision 1 to 65,536 points (the analysis runs
// powers of two from 256).
inline constexpr int kMinFloatOrder = 1;
inline constexpr int kMaxFloatOrder = 12;
inline constexpr int kMaxAnalysisFftSize = 65536;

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
struct PlanSet;    // every plan this process has made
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

    // n = 2^order; takes the process's plan of that size, planning it the
    // first time (so call it where a plan may be made: see above), and
    // zeroed buffers. Throws std::invalid_argument "FFT order" for an order
    // outside kMinFloatOrder to kMaxFloatOrder, and std::bad_alloc (leaving
    // the Fft as it was) when the buffers or the room to plan cannot be had.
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

// One double-precision transform an analysis runs: its size, and whether it
// runs the inverse as well as the forward transform.
struct AnalysisTransform {
    int size = 0;
    bool inverse = false;
};

// The address space that planning `transforms` may take at its peak, where
// none of them is planned yet: what the planner asks to find free before it
// plans them, with a margin over what FFTW was measured to take (stated in
// Fft.cpp). A single-precision plan of n points asks what {n} asks.
std::size_t planningRoom(std::span<const AnalysisTransform> transforms);

class AnalysisFft;

// The working memory of double-precision transforms, and the transforms it
// may run. An analysis job makes one per worker before its workers start and
// hands each worker its own: no transform allocates its working memory, and
// no thread keeps any after the job. One thread uses a workspace at a time.
class FftWorkspace {
public:
    // Plans every transform of `transforms` this process has not planned yet
    // (see above; std::bad_alloc, having planned nothing, when the room is
    // not there) and takes buffers for the largest. Throws
    // std::invalid_argument "Analysis FFT size" for a size outside 1 to
    // kMaxAnalysisFftSize.
    explicit FftWorkspace(std::span<const AnalysisTransform> transforms);
    // The same transforms, with buffers of its own (plans nothing).
    FftWorkspace(const FftWorkspace& other);
    FftWorkspace& operator=(const FftWorkspace&) = delete;
    FftWorkspace(FftWorkspace&&) noexcept = default;
    FftWorkspace& operator=(FftWorkspace&&) noexcept = default;
    ~FftWorkspace() = default;

    // The process's transform of size n. Throws std::invalid_argument
    // "Analysis FFT size" unless this workspace was made for that size.
    const AnalysisFft& transform(int n) const;

private:
    friend class AnalysisFft;
    struct Entry {
        const AnalysisFft* fft;
        bool inverse;
    };
    const Entry& entry(int n) const;
    void faultIn();

    std::vector<Entry> entries_;
    int capacity_ = 0;     // the largest size
    DoubleBuffer real_;    // capacity_ real values
    DoubleBuffer complex_; // capacity_/2 + 1 interleaved complex values
};

// Double-precision forward and inverse transform of one fixed size n, made
// only by the process's plan set (through FftWorkspace) and never destroyed.
// Its plans are immutable and it holds no buffers: each call works in the
// caller's workspace, so one AnalysisFft serves any number of threads at
// once.
class AnalysisFft {
public:
    AnalysisFft(const AnalysisFft&) = delete;
    AnalysisFft& operator=(const AnalysisFft&) = delete;

    int size() const { return n_; }
    int binCount() const { return n_ / 2 + 1; }

    // The n/2 + 1 bins of x zero-padded to n, worked out in `workspace`.
    // Throws std::invalid_argument "Analysis FFT input length" when x holds
    // more than n values, "Analysis FFT size" when the workspace was not made
    // for this transform.
    std::vector<std::complex<double>> forward(std::span<const double> x, FftWorkspace& workspace) const;

    // The n real values whose forward transform is bins, scaled by 1/n. The
    // imaginary parts of bin 0 and, for even n, bin n/2 are ignored. Throws
    // std::invalid_argument "Analysis FFT bin count" unless bins holds exactly
    // n/2 + 1 values, "Analysis FFT size" when the workspace was not made for
    // this inverse transform.
    std::vector<double> inverse(std::span<const std::complex<double>> bins, FftWorkspace& workspace) const;

private:
    friend struct detail::PlanSet;
    explicit AnalysisFft(int n);  // under the planner lock, as planInverse
    void planInverse();
    // Made on buffers from fftw_malloc, out of place, and run only on such
    // buffers: n real values and n/2 + 1 interleaved complex values. The
    // inverse is planned the first time a workspace asks for it.
    int n_;
    fftw_plan_s* forwardPlan_ = nullptr;  // r2c
    fftw_plan_s* inversePlan_ = nullptr;  // c2r
};

}  // namespace tw6::dsp
