// Real-input FFTs of the hit analysis, as thin wrappers over FFTW3.
//
// `Fft` is the single-precision transform of a power-of-two size that the hit
// extractor and the classic descriptor run; `AnalysisFft` is the
// double-precision transform of any size, with its inverse, that the physical
// card analysis keeps one of per size and thread. Both return the n/2 + 1
// non-negative-frequency bins X_k = sum_j x_j e^(-2 pi i j k / n) without
// normalisation.
//
// Plans are made with FFTW_ESTIMATE only and no wisdom is ever loaded: the same
// hit analysed twice must give identical bits, and measured planning may pick
// a different algorithm from one run to the next.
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
// destroyed under this one lock. It is never destroyed, so plans released by
// thread-exit destructors late in the process still find it.
std::mutex& fftwPlannerMutex();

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

// Single-precision forward transform of size 2^order. Copies share one
// immutable plan; each copy has buffers of its own, so copies may run on
// different threads at once.
class Fft {
public:
    Fft() = default;
    Fft(const Fft& other);
    Fft& operator=(const Fft& other);
    // A moved-from Fft is unprepared (size 0) until prepared again.
    Fft(Fft&& other) noexcept;
    Fft& operator=(Fft&& other) noexcept;
    ~Fft() = default;

    // n = 2^order; replaces any earlier plan and zeroes both buffers.
    // Callers use orders 10 to 12.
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
    struct Plan;  // one FFTW single-precision r2c plan, destroyed under the lock

    std::uint64_t size_ = 0;
    std::uint64_t binCount_ = 0;
    std::shared_ptr<const Plan> plan_;
    FloatBuffer work_;     // n real inputs
    FloatBuffer scratch_;  // n/2 + 1 interleaved complex outputs (n + 2 floats)
};

// Double-precision forward and inverse transform of one fixed size n >= 1.
// Not copyable: it owns its plans. One thread uses it at a time.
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
    std::vector<std::complex<double>> forward(std::span<const double> x);

    // The n real values whose forward transform is bins, scaled by 1/n. The
    // imaginary parts of bin 0 and, for even n, bin n/2 are ignored. Throws
    // std::invalid_argument "Analysis FFT bin count" unless bins holds exactly
    // n/2 + 1 values.
    std::vector<double> inverse(std::span<const std::complex<double>> bins);

private:
    int n_;
    DoubleBuffer input_;     // n real values: forward input, inverse output
    DoubleBuffer spectrum_;  // n/2 + 1 interleaved complex values
    fftw_plan_s* forwardPlan_ = nullptr;  // r2c, input_ -> spectrum_
    fftw_plan_s* inversePlan_ = nullptr;  // c2r, spectrum_ -> input_
};

}  // namespace tw6::dsp
