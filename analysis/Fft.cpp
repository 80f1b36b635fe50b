#include "analysis/Fft.h"

#include <fftw3.h>

#include "format/AddressSpace.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace tw6::dsp {

std::mutex& fftwPlannerMutex() {
    // Leaked on purpose: an AnalysisFft of a caller's own may be destroyed
    // late, after static destructors of the main thread have run.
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

// The whole set takes about 6 MB of plans, twiddle tables and planning
// scratch; this is several times that, so that planning cannot be the
// allocation that fails.
constexpr std::size_t kPlanningReserveBytes = std::size_t{32} << 20;

}  // namespace

namespace detail {

struct FloatPlan {
    fftwf_plan plan = nullptr;
    std::uint64_t n = 0;

    explicit FloatPlan(std::uint64_t size) : n(size) {
        // Planned on buffers from the allocator every later buffer comes
        // from, so that each has the alignment the plan assumes.
        FloatBuffer in = allocFloats(n);
        FloatBuffer out = allocFloats(complexFloats(n));
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in.get(), reinterpret_cast<fftwf_complex*>(out.get()),
                                     FFTW_ESTIMATE);
        if (!plan) throw std::runtime_error("FFT plan");
    }
    ~FloatPlan() {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftwf_destroy_plan(plan);
    }
    FloatPlan(const FloatPlan&) = delete;
    FloatPlan& operator=(const FloatPlan&) = delete;
};

}  // namespace detail

namespace {

constexpr std::size_t kFloatPlans = kMaxPlannedFloatOrder - kMinPlannedFloatOrder + 1;
constexpr std::size_t kDoublePlans = kMaxPlannedDoubleOrder - kMinPlannedDoubleOrder + 1;

// Every plan of the fixed set. A set that could not be made whole is
// destroyed again; a whole one lives until the process ends (it is never
// destroyed: every thread reads it, and a static destructor could run while
// a detached thread still transforms).
struct PlanSet {
    std::array<std::unique_ptr<const detail::FloatPlan>, kFloatPlans> single;
    std::array<std::unique_ptr<const AnalysisFft>, kDoublePlans> analysis;

    PlanSet() {
        for (std::size_t i = 0; i < kFloatPlans; ++i)
            single[i] = std::make_unique<const detail::FloatPlan>(std::uint64_t{1} << (kMinPlannedFloatOrder + i));
        for (std::size_t i = 0; i < kDoublePlans; ++i)
            analysis[i] = std::make_unique<const AnalysisFft>(1 << (kMinPlannedDoubleOrder + static_cast<int>(i)));
    }
};

const PlanSet& planSet() {
    // Made by the first caller; a throw leaves it unmade, and the next call
    // tries again.
    static const PlanSet* const set = [] {
        fmt::requireAddressSpace(kPlanningReserveBytes);
        return new PlanSet;
    }();
    return *set;
}

}  // namespace

void prepareAnalysisPlans() { (void)planSet(); }

const AnalysisFft& plannedAnalysisFft(int n) {
    for (std::size_t i = 0; i < kDoublePlans; ++i)
        if (n == 1 << (kMinPlannedDoubleOrder + static_cast<int>(i))) return *planSet().analysis[i];
    throw std::invalid_argument("Analysis FFT size");
}

// ---------------------------------------------------------------------------
// Fft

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
      plan_(std::exchange(other.plan_, nullptr)),
      work_(std::move(other.work_)),
      scratch_(std::move(other.scratch_)) {}

Fft& Fft::operator=(Fft&& other) noexcept {
    if (this != &other) {
        size_ = std::exchange(other.size_, 0);
        binCount_ = std::exchange(other.binCount_, 0);
        plan_ = std::exchange(other.plan_, nullptr);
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
    if (order < kMinPlannedFloatOrder || order > kMaxPlannedFloatOrder) throw std::invalid_argument("FFT order");
    const detail::FloatPlan& plan = *planSet().single[static_cast<std::size_t>(order - kMinPlannedFloatOrder)];
    FloatBuffer work = allocFloats(plan.n);
    FloatBuffer scratch = allocFloats(complexFloats(plan.n));
    size_ = plan.n;
    binCount_ = plan.n / 2 + 1;
    plan_ = &plan;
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
    // Planned on buffers from fftw_malloc, as every call's buffers are.
    DoubleBuffer input = allocDoubles(static_cast<std::size_t>(n));
    DoubleBuffer spectrum = allocDoubles(complexFloats(static_cast<std::uint64_t>(n)));
    auto* bins = reinterpret_cast<fftw_complex*>(spectrum.get());
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    forwardPlan_ = fftw_plan_dft_r2c_1d(n, input.get(), bins, FFTW_ESTIMATE);
    inversePlan_ = fftw_plan_dft_c2r_1d(n, bins, input.get(), FFTW_ESTIMATE);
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

std::vector<std::complex<double>> AnalysisFft::forward(std::span<const double> x) const {
    if (x.size() > static_cast<std::size_t>(n_)) {
        throw std::invalid_argument("Analysis FFT input length");
    }
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(binCount()));
    DoubleBuffer input = allocDoubles(static_cast<std::size_t>(n_));  // zeroed: the padding
    DoubleBuffer spectrum = allocDoubles(complexFloats(static_cast<std::uint64_t>(n_)));
    if (!x.empty()) std::memcpy(input.get(), x.data(), x.size() * sizeof(double));
    fftw_execute_dft_r2c(forwardPlan_, input.get(), reinterpret_cast<fftw_complex*>(spectrum.get()));
    std::memcpy(static_cast<void*>(bins.data()), spectrum.get(), bins.size() * 2 * sizeof(double));
    bins[0].imag(0.0);
    if (n_ % 2 == 0) bins.back().imag(0.0);
    return bins;
}

std::vector<double> AnalysisFft::inverse(std::span<const std::complex<double>> bins) const {
    if (bins.size() != static_cast<std::size_t>(binCount())) {
        throw std::invalid_argument("Analysis FFT bin count");
    }
    std::vector<double> out(static_cast<std::size_t>(n_));
    // The c2r transform destroys its input, so it runs on this copy, never on
    // the caller's bins; the imaginary parts it must ignore are zeroed here.
    DoubleBuffer spectrum = allocDoubles(complexFloats(static_cast<std::uint64_t>(n_)));
    DoubleBuffer output = allocDoubles(static_cast<std::size_t>(n_));
    double* s = spectrum.get();
    std::memcpy(s, static_cast<const void*>(bins.data()), bins.size() * 2 * sizeof(double));
    s[1] = 0.0;
    if (n_ % 2 == 0) s[2 * (bins.size() - 1) + 1] = 0.0;
    fftw_execute_dft_c2r(inversePlan_, reinterpret_cast<fftw_complex*>(s), output.get());
    const double scale = 1.0 / static_cast<double>(n_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = output[i] * scale;
    return out;
}

}  // namespace tw6::dsp
