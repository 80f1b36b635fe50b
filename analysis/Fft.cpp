#include "analysis/Fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace tw6::dsp {

std::mutex& fftwPlannerMutex() {
    // Leaked on purpose: thread_local plan caches are destroyed at thread exit,
    // possibly after static destructors of the main thread have run.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

void FftwFreeFloat::operator()(float* p) const noexcept { fftwf_free(p); }
void FftwFreeDouble::operator()(double* p) const noexcept { fftw_free(p); }

namespace {

FloatBuffer allocFloats(std::size_t count) {
    FloatBuffer buffer(fftwf_alloc_real(count));
    if (!buffer) throw std::bad_alloc();
    std::memset(buffer.get(), 0, count * sizeof(float));
    return buffer;
}

DoubleBuffer allocDoubles(std::size_t count) {
    DoubleBuffer buffer(fftw_alloc_real(count));
    if (!buffer) throw std::bad_alloc();
    std::memset(buffer.get(), 0, count * sizeof(double));
    return buffer;
}

// The r2c output of n points: n/2 + 1 complex values, two floats each.
std::size_t complexFloats(std::uint64_t n) { return 2 * (n / 2 + 1); }

}  // namespace

// ---------------------------------------------------------------------------
// Fft

struct Fft::Plan {
    fftwf_plan plan = nullptr;

    Plan(int n, float* in, float* out) {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        plan = fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), FFTW_ESTIMATE);
        if (!plan) throw std::runtime_error("FFT plan");
    }
    ~Plan() {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftwf_destroy_plan(plan);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

Fft::Fft(const Fft& other)
    : size_(other.size_), binCount_(other.binCount_), plan_(other.plan_) {
    if (other.work_) {
        work_ = allocFloats(size_);
        std::memcpy(work_.get(), other.work_.get(), size_ * sizeof(float));
    }
    if (other.scratch_) {
        scratch_ = allocFloats(complexFloats(size_));
        std::memcpy(scratch_.get(), other.scratch_.get(), complexFloats(size_) * sizeof(float));
    }
}

Fft::Fft(Fft&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      binCount_(std::exchange(other.binCount_, 0)),
      plan_(std::move(other.plan_)),
      work_(std::move(other.work_)),
      scratch_(std::move(other.scratch_)) {}

Fft& Fft::operator=(Fft&& other) noexcept {
    if (this != &other) {
        size_ = std::exchange(other.size_, 0);
        binCount_ = std::exchange(other.binCount_, 0);
        plan_ = std::move(other.plan_);
        work_ = std::move(other.work_);
        scratch_ = std::move(other.scratch_);
    }
    return *this;
}

Fft& Fft::operator=(const Fft& other) {
    if (this != &other) {
        Fft copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Fft::prepare(int order) {
    const std::uint64_t n = std::uint64_t{1} << order;
    // Buffers first: the plan is made on them, and every later buffer comes
    // from the same allocator and so has the alignment the plan assumes.
    FloatBuffer work = allocFloats(n);
    FloatBuffer scratch = allocFloats(complexFloats(n));
    auto plan = std::make_shared<const Plan>(static_cast<int>(n), work.get(), scratch.get());
    size_ = n;
    binCount_ = n / 2 + 1;
    plan_ = std::move(plan);
    work_ = std::move(work);
    scratch_ = std::move(scratch);
}

void Fft::forward(std::span<const float> in, std::span<std::complex<float>> bins) {
    std::memcpy(work_.get(), in.data(), size_ * sizeof(float));
    fftwf_execute_dft_r2c(plan_->plan, work_.get(), reinterpret_cast<fftwf_complex*>(scratch_.get()));
    // std::complex<float> is layout-compatible with float[2].
    std::memcpy(static_cast<void*>(bins.data()), scratch_.get(), binCount_ * 2 * sizeof(float));
    bins[0].imag(0.0f);
    bins[binCount_ - 1].imag(0.0f);  // n is a power of two: the last bin is Nyquist
}

void Fft::magnitude(std::span<const float> in, std::span<float> magnitudes,
                    std::span<std::complex<float>> bins) {
    forward(in, bins);
    for (std::uint64_t k = 0; k < binCount_; ++k) {
        magnitudes[k] = std::hypot(bins[k].real(), bins[k].imag());
    }
}

// ---------------------------------------------------------------------------
// AnalysisFft

AnalysisFft::AnalysisFft(int n) : n_(n) {
    if (n < 1) throw std::invalid_argument("Analysis FFT size");
    input_ = allocDoubles(static_cast<std::size_t>(n));
    spectrum_ = allocDoubles(complexFloats(static_cast<std::uint64_t>(n)));
    auto* spectrum = reinterpret_cast<fftw_complex*>(spectrum_.get());
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    forwardPlan_ = fftw_plan_dft_r2c_1d(n, input_.get(), spectrum, FFTW_ESTIMATE);
    inversePlan_ = fftw_plan_dft_c2r_1d(n, spectrum, input_.get(), FFTW_ESTIMATE);
    if (!forwardPlan_ || !inversePlan_) {
        if (forwardPlan_) fftw_destroy_plan(forwardPlan_);
        if (inversePlan_) fftw_destroy_plan(inversePlan_);
        throw std::runtime_error("Analysis FFT plan");
    }
}

AnalysisFft::~AnalysisFft() {
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftw_destroy_plan(forwardPlan_);
    fftw_destroy_plan(inversePlan_);
}

std::vector<std::complex<double>> AnalysisFft::forward(std::span<const double> x) {
    if (x.size() > static_cast<std::size_t>(n_)) {
        throw std::invalid_argument("Analysis FFT input length");
    }
    double* in = input_.get();
    if (!x.empty()) std::memcpy(in, x.data(), x.size() * sizeof(double));
    std::memset(in + x.size(), 0, (static_cast<std::size_t>(n_) - x.size()) * sizeof(double));
    fftw_execute(forwardPlan_);
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(binCount()));
    std::memcpy(static_cast<void*>(bins.data()), spectrum_.get(), bins.size() * 2 * sizeof(double));
    bins[0].imag(0.0);
    if (n_ % 2 == 0) bins.back().imag(0.0);
    return bins;
}

std::vector<double> AnalysisFft::inverse(std::span<const std::complex<double>> bins) {
    if (bins.size() != static_cast<std::size_t>(binCount())) {
        throw std::invalid_argument("Analysis FFT bin count");
    }
    // The c2r transform destroys its input, so it runs on this copy, never on
    // the caller's bins; the imaginary parts it must ignore are zeroed here.
    double* spectrum = spectrum_.get();
    std::memcpy(spectrum, static_cast<const void*>(bins.data()), bins.size() * 2 * sizeof(double));
    spectrum[1] = 0.0;
    if (n_ % 2 == 0) spectrum[2 * (bins.size() - 1) + 1] = 0.0;
    fftw_execute(inversePlan_);
    const double scale = 1.0 / static_cast<double>(n_);
    std::vector<double> out(input_.get(), input_.get() + n_);
    for (double& v : out) v *= scale;
    return out;
}

}  // namespace tw6::dsp
