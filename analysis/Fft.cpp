#include "analysis/Fft.h"

#include <fftw3.h>

#include "format/AddressSpace.h"
#include "format/HeldMemory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tw6::dsp {

std::mutex& fftwPlannerMutex() {
    // Leaked on purpose, like the plans it guards: a detached thread may
    // still prepare after static destructors of the main thread have run.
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
    return buffer;
}

// The r2c output of n points: n/2 + 1 complex values, two floats each.
std::size_t complexFloats(std::uint64_t n) { return 2 * (n / 2 + 1); }

// What planning takes of the address space, as measured with the FFTW of
// Debian 12 (3.3.10, FFTW_ESTIMATE) in a fresh process, every plan, twiddle
// table and planning buffer at their peak (FftTest.cpp measures it again):
// - the planner itself, made with the first plan of each precision: 170 KB;
// - a transform of n points, forward and inverse, with the two buffers each
//   is planned on: for n a power of two, a few KB and 26 bytes a point
//   (1.8 MB at 65,536); for any other n, whose algorithms keep tables of
//   their own, up to 53 KB at small sizes and 78 bytes a point (5.3 MB at
//   the prime 65,521).
// Sizes planned together share their twiddle tables, so a set takes less
// than its sizes one by one: every transform the analysis of the longest hit
// runs, 256 to 65,536 points, takes 2.9 MB at once (and asks for 5.6 MB).
// The room asked is the sum of the bounds below, each at least 1.5 times
// what was measured: a margin for another build of FFTW and for the heap's
// growth by whole pages.
constexpr std::size_t kPlannerBytes = std::size_t{256} << 10;
constexpr std::size_t kPowerOfTwoPlanBytes = std::size_t{16} << 10;
constexpr std::size_t kPowerOfTwoPointBytes = 40;
constexpr std::size_t kOtherPlanBytes = std::size_t{80} << 10;
constexpr std::size_t kOtherPointBytes = 128;

std::size_t transformRoom(std::uint64_t n) {
    const bool powerOfTwo = (n & (n - 1)) == 0;
    return powerOfTwo ? kPowerOfTwoPlanBytes + kPowerOfTwoPointBytes * n : kOtherPlanBytes + kOtherPointBytes * n;
}

}  // namespace

namespace detail {

struct FloatPlan {
    fftwf_plan plan = nullptr;
    std::uint64_t n = 0;

    // Called under the planner lock.
    explicit FloatPlan(std::uint64_t size) : n(size) {
        // Planned on buffers from the allocator every later buffer comes
        // from, so that each has the alignment the plan assumes.
        FloatBuffer in = allocFloats(n);
        FloatBuffer out = allocFloats(complexFloats(n));
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in.get(), reinterpret_cast<fftwf_complex*>(out.get()),
                                     FFTW_ESTIMATE);
        if (!plan) throw std::runtime_error("FFT plan");
    }
    FloatPlan(const FloatPlan&) = delete;
    FloatPlan& operator=(const FloatPlan&) = delete;
};

// Every plan this process has made, each made on first request and kept
// until the process ends (never destroyed: every thread reads them, and a
// static destructor could run while a detached thread still transforms).
// Touched only under the planner lock; workers reach plans through the
// pointers their Fft or FftWorkspace took before they started.
struct PlanSet {
    std::array<const FloatPlan*, kMaxFloatOrder + 1> single{};
    std::map<int, AnalysisFft*> analysis;

    // The planner asserts where an allocation fails, ending the process: it
    // plans only on the room planning takes (see planningRoom), held for it
    // before anything is planned, or std::bad_alloc with nothing planned (a
    // later call tries again).
    const FloatPlan& floatPlan(int order) {
        const FloatPlan*& slot = single[static_cast<std::size_t>(order)];
        if (!slot) {
            const fmt::HeldMemory held(kPlannerBytes + transformRoom(std::uint64_t{1} << order));
            slot = new FloatPlan(std::uint64_t{1} << order);
        }
        return *slot;
    }

    // The transforms of `wanted`, made or completed (an inverse added) where
    // missing. The room is held once, before the first plan of the call,
    // for every plan it makes.
    std::vector<const AnalysisFft*> analysisFfts(std::span<const AnalysisTransform> wanted) {
        const auto missing = [&](const AnalysisTransform& t) {
            const auto it = analysis.find(t.size);
            return it == analysis.end() || (t.inverse && !it->second->inversePlan_);
        };
        std::vector<AnalysisTransform> unplanned;
        std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(unplanned), missing);
        std::optional<fmt::HeldMemory> held;
        if (!unplanned.empty()) held.emplace(planningRoom(unplanned));
        std::vector<const AnalysisFft*> out;
        out.reserve(wanted.size());
        for (const AnalysisTransform& t : wanted) {
            auto it = analysis.find(t.size);
            if (it == analysis.end()) {
                std::unique_ptr<AnalysisFft> made(new AnalysisFft(t.size));
                it = analysis.emplace(t.size, made.get()).first;
                made.release();
            }
            if (t.inverse && !it->second->inversePlan_) it->second->planInverse();
            out.push_back(it->second);
        }
        return out;
    }
};

PlanSet& planSet() {
    static PlanSet* const set = new PlanSet;  // leaked on purpose, as above
    return *set;
}

}  // namespace detail

std::size_t planningRoom(std::span<const AnalysisTransform> transforms) {
    std::size_t bytes = kPlannerBytes;
    for (const AnalysisTransform& t : transforms)
        bytes = fmt::sumOrMax(bytes, transformRoom(static_cast<std::uint64_t>(std::max(t.size, 1))));
    return bytes;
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
    if (order < kMinFloatOrder || order > kMaxFloatOrder) throw std::invalid_argument("FFT order");
    const detail::FloatPlan* planned = nullptr;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        planned = &detail::planSet().floatPlan(order);
    }
    const detail::FloatPlan& plan = *planned;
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
// AnalysisFft and its workspace

FftWorkspace::FftWorkspace(std::span<const AnalysisTransform> transforms) {
    // One entry per size, asking for the inverse if any request does.
    std::vector<AnalysisTransform> wanted;
    for (const AnalysisTransform& t : transforms) {
        if (t.size < 1 || t.size > kMaxAnalysisFftSize) throw std::invalid_argument("Analysis FFT size");
        const auto same = std::find_if(wanted.begin(), wanted.end(),
                                       [&](const AnalysisTransform& w) { return w.size == t.size; });
        if (same == wanted.end()) wanted.push_back(t);
        else same->inverse = same->inverse || t.inverse;
    }
    std::vector<const AnalysisFft*> ffts;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        ffts = detail::planSet().analysisFfts(wanted);
    }
    entries_.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        entries_.push_back({ffts[i], wanted[i].inverse});
        capacity_ = std::max(capacity_, wanted[i].size);
    }
    real_ = allocDoubles(static_cast<std::size_t>(capacity_));
    complex_ = allocDoubles(complexFloats(static_cast<std::uint64_t>(capacity_)));
    faultIn();
}

// The buffers are touched once where the workspace is made, before the job's
// workers start, so that no transform on a worker pays for their pages.
void FftWorkspace::faultIn() {
    std::fill_n(real_.get(), capacity_, 0.0);
    std::fill_n(complex_.get(), complexFloats(static_cast<std::uint64_t>(capacity_)), 0.0);
}

FftWorkspace::FftWorkspace(const FftWorkspace& other)
    : entries_(other.entries_),
      capacity_(other.capacity_),
      real_(allocDoubles(static_cast<std::size_t>(other.capacity_))),
      complex_(allocDoubles(complexFloats(static_cast<std::uint64_t>(other.capacity_)))) {
    faultIn();
}

const FftWorkspace::Entry& FftWorkspace::entry(int n) const {
    for (const Entry& e : entries_)
        if (e.fft->size() == n) return e;
    throw std::invalid_argument("Analysis FFT size");
}

const AnalysisFft& FftWorkspace::transform(int n) const { return *entry(n).fft; }

AnalysisFft::AnalysisFft(int n) : n_(n) {
    // Planned on buffers from fftw_malloc, as every workspace's are.
    DoubleBuffer input = allocDoubles(static_cast<std::size_t>(n));
    DoubleBuffer spectrum = allocDoubles(complexFloats(static_cast<std::uint64_t>(n)));
    forwardPlan_ = fftw_plan_dft_r2c_1d(n, input.get(), reinterpret_cast<fftw_complex*>(spectrum.get()), FFTW_ESTIMATE);
    if (!forwardPlan_) throw std::runtime_error("Analysis FFT plan");
}

void AnalysisFft::planInverse() {
    DoubleBuffer output = allocDoubles(static_cast<std::size_t>(n_));
    DoubleBuffer spectrum = allocDoubles(complexFloats(static_cast<std::uint64_t>(n_)));
    inversePlan_ = fftw_plan_dft_c2r_1d(n_, reinterpret_cast<fftw_complex*>(spectrum.get()), output.get(), FFTW_ESTIMATE);
    if (!inversePlan_) throw std::runtime_error("Analysis FFT plan");
}

std::vector<std::complex<double>> AnalysisFft::forward(std::span<const double> x, FftWorkspace& workspace) const {
    if (workspace.entry(n_).fft != this) throw std::invalid_argument("Analysis FFT size");
    if (x.size() > static_cast<std::size_t>(n_)) {
        throw std::invalid_argument("Analysis FFT input length");
    }
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(binCount()));
    double* input = workspace.real_.get();
    if (!x.empty()) std::memcpy(input, x.data(), x.size() * sizeof(double));
    std::memset(input + x.size(), 0, (static_cast<std::size_t>(n_) - x.size()) * sizeof(double));
    double* spectrum = workspace.complex_.get();
    fftw_execute_dft_r2c(forwardPlan_, input, reinterpret_cast<fftw_complex*>(spectrum));
    std::memcpy(static_cast<void*>(bins.data()), spectrum, bins.size() * 2 * sizeof(double));
    bins[0].imag(0.0);
    if (n_ % 2 == 0) bins.back().imag(0.0);
    return bins;
}

std::vector<double> AnalysisFft::inverse(std::span<const std::complex<double>> bins, FftWorkspace& workspace) const {
    const FftWorkspace::Entry& planned = workspace.entry(n_);
    if (planned.fft != this || !planned.inverse) throw std::invalid_argument("Analysis FFT size");
    if (bins.size() != static_cast<std::size_t>(binCount())) {
        throw std::invalid_argument("Analysis FFT bin count");
    }
    std::vector<double> out(static_cast<std::size_t>(n_));
    // The c2r transform destroys its input, so it runs on this copy, never on
    // the caller's bins; the imaginary parts it must ignore are zeroed here.
    double* s = workspace.complex_.get();
    std::memcpy(s, static_cast<const void*>(bins.data()), bins.size() * 2 * sizeof(double));
    s[1] = 0.0;
    if (n_ % 2 == 0) s[2 * (bins.size() - 1) + 1] = 0.0;
    double* output = workspace.real_.get();
    fftw_execute_dft_c2r(inversePlan_, reinterpret_cast<fftw_complex*>(s), output);
    const double scale = 1.0 / static_cast<double>(n_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = output[i] * scale;
    return out;
}

}  // namespace tw6::dsp
