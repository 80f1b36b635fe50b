#include "analysis/Fft.h"
#include "analysis/CardKernels.h"
#include "analysis/PhysicalTransform.h"
#include "format/AddressSpace.h"
#include "support/AddressSpaceLimit.h"

#include <fftw3.h>
#include <malloc.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cmath>
#include <complex>
#include <functional>
#include <cstring>
#include <numbers>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The programs' allocation functions, so that planning meets memory as it
// does in them: what the planner cannot find is handed the room held for it
// (format/HeldMemory.h). Under the sanitizers (where the planning tests,
// which limit the address space, do not run) another file of this program
// replaces operator new, as the sanitized functions would.
#if !defined(__SANITIZE_ADDRESS__)
#include "format/CAllocationFunctions.h"
#endif

namespace {

using tw6::dsp::AnalysisFft;
using tw6::dsp::AnalysisTransform;
using tw6::dsp::Fft;
using tw6::dsp::FftWorkspace;

// The double-precision transform of n points, forward and inverse, through a
// workspace of its own, as an analysis job holds it.
struct Transform {
    explicit Transform(int size) : n(size), ws(std::vector<AnalysisTransform>{{size, true}}) {}
    std::vector<std::complex<double>> forward(std::span<const double> x) { return ws.transform(n).forward(x, ws); }
    std::vector<double> inverse(std::span<const std::complex<double>> bins) { return ws.transform(n).inverse(bins, ws); }
    int n;
    FftWorkspace ws;
};

std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "nothing thrown";
}

// The definition the wrappers must meet: X_k = sum_j x_j e^(-2 pi i j k / n),
// k = 0 .. n/2, x zero-padded to n, in long double with exact phase reduction.
std::vector<std::complex<long double>> directDft(const std::vector<double>& x, int n) {
    std::vector<std::complex<long double>> bins(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<long double> acc = 0;
        for (std::size_t j = 0; j < x.size(); ++j) {
            const long long phase = static_cast<long long>(j) * k % n;
            const long double angle = -2.0L * std::numbers::pi_v<long double> * phase / n;
            acc += static_cast<long double>(x[j]) * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        bins[static_cast<std::size_t>(k)] = acc;
    }
    return bins;
}

std::vector<double> randomSignal(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(count);
    for (double& v : x) v = dist(rng);
    return x;
}

double l1(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += std::fabs(v);
    return s;
}

// The forward transform of n points as a fresh workspace gives it: what
// every other thread must give bit for bit.
std::vector<std::complex<double>> directForward(std::span<const double> x, int n) {
    FftWorkspace ws(std::vector<AnalysisTransform>{{n, false}});
    return ws.transform(n).forward(x, ws);
}

// ---------------------------------------------------------------------------
// Single-precision Fft

TEST(Fft, PrepareSetsSizeAndBinCount) {
    Fft fft;
    EXPECT_EQ(fft.size(), 0u);
    fft.prepare(10);
    EXPECT_EQ(fft.size(), 1024u);
    EXPECT_EQ(fft.binCount(), 513u);
    fft.prepare(12);  // a second prepare changes the size
    EXPECT_EQ(fft.size(), 4096u);
    EXPECT_EQ(fft.binCount(), 2049u);
    // Only the orders that may be planned.
    for (int order : {0, 13, -1}) {
        try {
            fft.prepare(order);
            FAIL() << "order " << order;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "FFT order");
        }
    }
    EXPECT_EQ(fft.size(), 4096u);  // a refused order leaves the Fft as it was
}

TEST(Fft, MatchesDirectDftForEveryOrder) {
    for (int order : {1, 2, 3, 5, 10, 11, 12}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const int n = 1 << order;
        const std::vector<double> x = randomSignal(static_cast<std::size_t>(n), 7u + static_cast<unsigned>(order));
        std::vector<float> xf(x.begin(), x.end());
        const std::vector<double> xr(xf.begin(), xf.end());  // what the float transform actually sees
        const auto expected = directDft(xr, n);

        Fft fft;
        fft.prepare(order);
        std::vector<std::complex<float>> bins(fft.binCount());
        std::vector<float> mags(fft.binCount());
        fft.magnitude(xf, mags, bins);

        const double tol = 1e-6 * l1(xr) * (order + 1);
        for (int k = 0; k <= n / 2; ++k) {
            const auto e = expected[static_cast<std::size_t>(k)];
            EXPECT_NEAR(bins[static_cast<std::size_t>(k)].real(), static_cast<double>(e.real()), tol) << k;
            EXPECT_NEAR(bins[static_cast<std::size_t>(k)].imag(), static_cast<double>(e.imag()), tol) << k;
            EXPECT_NEAR(mags[static_cast<std::size_t>(k)], static_cast<double>(std::abs(e)), tol) << k;
        }
        EXPECT_EQ(bins.front().imag(), 0.0f);
        EXPECT_EQ(bins.back().imag(), 0.0f);
    }
}

TEST(Fft, UnitImpulseGivesUnitMagnitudes) {
    Fft fft;
    fft.prepare(10);
    std::vector<float> x(1024, 0.0f);
    x[0] = 1.0f;
    std::vector<std::complex<float>> bins(513);
    std::vector<float> mags(513);
    fft.magnitude(x, mags, bins);
    for (float m : mags) EXPECT_EQ(m, 1.0f);
}

TEST(Fft, ConstantInputIsUnnormalised) {
    Fft fft;
    fft.prepare(11);
    const std::vector<float> x(2048, 0.5f);
    std::vector<std::complex<float>> bins(1025);
    fft.forward(x, bins);
    EXPECT_FLOAT_EQ(bins[0].real(), 1024.0f);
    for (std::size_t k = 1; k < bins.size(); ++k) {
        EXPECT_NEAR(std::abs(bins[k]), 0.0, 1e-3) << k;
    }
}

TEST(Fft, ReadsOnlyTheFirstNValues) {
    Fft fft;
    fft.prepare(3);
    std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 1000, -1000};
    std::vector<std::complex<float>> bins(5);
    fft.forward(x, bins);
    EXPECT_FLOAT_EQ(bins[0].real(), 36.0f);
}

TEST(Fft, CopiesShareThePlanButNotTheBuffers) {
    Fft a;
    a.prepare(10);
    Fft b = a;
    const std::vector<double> xd = randomSignal(1024, 3);
    const std::vector<float> x(xd.begin(), xd.end());
    std::vector<std::complex<float>> ba(513), bb(513);
    a.forward(x, ba);
    {
        Fft c = b;  // dropping one copy leaves the others usable
        std::vector<std::complex<float>> bc(513);
        c.forward(x, bc);
        EXPECT_EQ(0, std::memcmp(ba.data(), bc.data(), sizeof(float) * 2 * 513));
    }
    b.forward(x, bb);
    EXPECT_EQ(0, std::memcmp(ba.data(), bb.data(), sizeof(float) * 2 * 513));

    Fft empty;
    Fft emptyCopy = empty;
    EXPECT_EQ(emptyCopy.size(), 0u);
    emptyCopy = a;  // copy assignment over an unprepared one
    EXPECT_EQ(emptyCopy.size(), 1024u);

    Fft moved = std::move(emptyCopy);
    EXPECT_EQ(moved.size(), 1024u);
    EXPECT_EQ(emptyCopy.size(), 0u);  // NOLINT(bugprone-use-after-move): unprepared by contract
    std::vector<std::complex<float>> bm(513);
    moved.forward(x, bm);
    EXPECT_EQ(0, std::memcmp(ba.data(), bm.data(), sizeof(float) * 2 * 513));
}

// ---------------------------------------------------------------------------
// Double-precision AnalysisFft

TEST(AnalysisFft, MatchesDirectDftForManySizes) {
    for (int n : {1, 2, 3, 5, 8, 12, 17, 64, 100, 256, 1000, 1024, 1031}) {
        SCOPED_TRACE("n " + std::to_string(n));
        for (std::size_t len : {static_cast<std::size_t>(n), static_cast<std::size_t>(n) / 3}) {
            const std::vector<double> x = randomSignal(len, static_cast<unsigned>(n * 31 + len));
            const auto expected = directDft(x, n);
            Transform fft(n);
            const auto bins = fft.forward(x);
            ASSERT_EQ(bins.size(), static_cast<std::size_t>(n / 2 + 1));
            const double tol = 1e-14 * (l1(x) + 1) * std::log2(n + 1.0) * 4;
            for (std::size_t k = 0; k < bins.size(); ++k) {
                EXPECT_NEAR(bins[k].real(), static_cast<double>(expected[k].real()), tol) << k;
                EXPECT_NEAR(bins[k].imag(), static_cast<double>(expected[k].imag()), tol) << k;
            }
        }
    }
}

TEST(AnalysisFft, ZeroPadsShortInputAndRefusesLongInput) {
    Transform fft(8);
    const std::vector<double> x = {0.25, -1.5, 2.0};
    const auto bins = fft.forward(x);
    ASSERT_EQ(bins.size(), 5u);
    const auto expected = directDft(x, 8);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(bins[k].real(), static_cast<double>(expected[k].real()), 1e-15);
        EXPECT_NEAR(bins[k].imag(), static_cast<double>(expected[k].imag()), 1e-15);
    }
    const std::vector<double> nine(9, 1.0);
    try {
        fft.forward(nine);
        FAIL() << "nine values on a plan of eight";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Analysis FFT input length");
    }
    // The earlier padding does not leak into a later call.
    const auto again = fft.forward(x);
    EXPECT_EQ(0, std::memcmp(again.data(), bins.data(), sizeof(double) * 10));
}

TEST(AnalysisFft, ConstantAndOddSizes) {
    Transform eight(8);
    const auto bins = eight.forward(std::vector<double>(8, 1.0));
    EXPECT_EQ(bins[0], std::complex<double>(8.0, 0.0));
    for (std::size_t k = 1; k < bins.size(); ++k) EXPECT_EQ(std::abs(bins[k]), 0.0) << k;

    Transform five(5);
    EXPECT_EQ(five.forward(std::vector<double>{1, 2, 3, 4, 5}).size(), 3u);  // no Nyquist bin
}

TEST(AnalysisFft, InverseRoundTripsWithItsOwnScale) {
    for (int n : {1, 2, 5, 8, 9, 100, 1024, 65536}) {
        SCOPED_TRACE("n " + std::to_string(n));
        Transform fft(n);
        const std::vector<double> x = randomSignal(static_cast<std::size_t>(n) / 2 + 1, static_cast<unsigned>(n));
        const auto bins = fft.forward(x);
        const auto back = fft.inverse(bins);
        ASSERT_EQ(back.size(), static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < back.size(); ++i) {
            const double want = i < x.size() ? x[i] : 0.0;
            EXPECT_NEAR(back[i], want, 1e-13) << i;
        }
    }
}

TEST(AnalysisFft, InverseIgnoresImaginaryPartsOfDcAndNyquistOnly) {
    for (int n : {8, 9}) {
        SCOPED_TRACE("n " + std::to_string(n));
        Transform fft(n);
        const std::vector<double> x = randomSignal(static_cast<std::size_t>(n), 11);
        const auto clean = fft.forward(x);
        auto noisy = clean;
        noisy.front().imag(123.0);
        if (n % 2 == 0) noisy.back().imag(-77.0);
        const auto noisyCopy = noisy;
        const auto a = fft.inverse(clean);
        const auto b = fft.inverse(noisy);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(double) * a.size()));
        EXPECT_EQ(0, std::memcmp(noisy.data(), noisyCopy.data(), sizeof(double) * 2 * noisy.size()))
            << "the caller's bins must not be touched";
        if (n % 2 == 1) {
            // For odd n the last bin is an ordinary one: its imaginary part counts.
            auto moved = clean;
            moved.back().imag(moved.back().imag() + 1.0);
            EXPECT_NE(0, std::memcmp(a.data(), fft.inverse(moved).data(), sizeof(double) * a.size()));
        }
    }
}

TEST(AnalysisFft, InverseRefusesAWrongBinCount) {
    Transform fft(8);
    const std::vector<std::complex<double>> four(4);
    try {
        fft.inverse(four);
        FAIL() << "n/2 bins";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Analysis FFT bin count");
    }
}

// ---------------------------------------------------------------------------
// Workspaces: the only way to the process's double-precision plans

TEST(FftWorkspace, EverySizeIsPlannedOnceAndSharedByTheWholeProcess) {
    const std::vector<AnalysisTransform> wanted = {{256, false}, {512, true}};
    FftWorkspace ws(wanted);
    const AnalysisFft& a = ws.transform(256);
    EXPECT_EQ(a.size(), 256);
    EXPECT_NE(&a, &ws.transform(512));
    // Another workspace, a copy and another thread's workspace run the same
    // plan: it is made once, whoever asks first.
    EXPECT_EQ(&FftWorkspace(wanted).transform(256), &a);
    EXPECT_EQ(&FftWorkspace(ws).transform(256), &a);
    const AnalysisFft* other = nullptr;
    std::thread([&] { other = &FftWorkspace(wanted).transform(256); }).join();
    EXPECT_EQ(other, &a);
}

// A workspace runs each size it was made for forward, the inverse only where
// a request for that size asked for it, and nothing else, in either
// direction: not before another workspace has had the process plan it, nor
// after.
TEST(FftWorkspace, RefusesTransformsItWasNotMadeFor) {
    // 1000 forward only, 4096 both ways, 512 asked for both ways and then
    // forward only.
    const std::vector<AnalysisTransform> made = {{1000, false}, {4096, true}, {512, true}, {512, false}};
    FftWorkspace ws(made);
    const std::vector<double> x = randomSignal(1000, 3);
    // The inverse of a size asked for forward only, before this process has
    // planned that inverse for anyone.
    const auto bins1000 = ws.transform(1000).forward(x, ws);
    EXPECT_EQ(thrown([&] { (void)ws.transform(1000).inverse(bins1000, ws); }), "Analysis FFT size");
    // A size it was not made for, whether or not the process planned it.
    for (int n : {128, 256, 65536, 131072})
        EXPECT_EQ(thrown([&] { (void)ws.transform(n); }), "Analysis FFT size") << n;

    // Every size below, both ways, planned for another workspace: a refusal
    // is then the workspace's own. A transform that runs gives what it gives
    // in that workspace.
    FftWorkspace everything(
        std::vector<AnalysisTransform>{{256, true}, {512, true}, {1000, true}, {4096, true}, {8192, true}});
    const struct {
        int n;
        bool inverse;
        bool runs;
    } cases[] = {
        {1000, false, true}, {1000, true, false},  // forward only
        {4096, false, true}, {4096, true, true},   // both ways
        {512, false, true},  {512, true, true},    // both ways, whichever request came last
        {256, false, false}, {256, true, false},   // smaller than its largest, not made for it
        {8192, false, false}, {8192, true, false}, // larger than its largest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.inverse ? " inverse" : " forward"));
        const AnalysisFft& fft = everything.transform(c.n);
        const std::vector<double> in = randomSignal(static_cast<std::size_t>(c.n), 5);
        const auto bins = fft.forward(in, everything);
        if (c.inverse) {
            if (c.runs) EXPECT_EQ(fft.inverse(bins, ws), fft.inverse(bins, everything));
            else EXPECT_EQ(thrown([&] { (void)fft.inverse(bins, ws); }), "Analysis FFT size");
        } else {
            if (c.runs) EXPECT_EQ(fft.forward(in, ws), bins);
            else EXPECT_EQ(thrown([&] { (void)fft.forward(in, ws); }), "Analysis FFT size");
        }
    }
    // Sizes that are never planned.
    for (int n : {0, -8, 65537})
        EXPECT_EQ(thrown([&] { FftWorkspace bad(std::vector<AnalysisTransform>{{n, false}}); }), "Analysis FFT size") << n;
}

// ---------------------------------------------------------------------------
// The room planning asks for: what FFTW's planner takes, in a process of its
// own as a program plans, and no more. Asking too little lets the planner
// abort the program where an allocation of its own fails; asking too much
// refuses a save whose analysis would fit.

// What a program plans in one go: the double-precision transforms of one
// workspace, or one single-precision plan.
struct PlanningCase {
    const char* name;
    std::vector<AnalysisTransform> transforms;
    bool single = false;
};

std::vector<PlanningCase> planningCases() {
    // Every transform the analysis of the longest hit runs, as one job asks
    // for them all before its workers start: one entry per size.
    std::vector<AnalysisTransform> analysis = tw6::physical::pictureTransforms();
    for (const AnalysisTransform& t : tw6::physical::strikeTransforms(tw6::physical::kMaxHitSamples)) {
        const auto same = std::find_if(analysis.begin(), analysis.end(),
                                       [&](const AnalysisTransform& a) { return a.size == t.size; });
        if (same == analysis.end()) analysis.push_back(t);
        else same->inverse = same->inverse || t.inverse;
    }
    return {
        {"the analysis of the longest hit", analysis},
        {"the largest size", {{tw6::dsp::kMaxAnalysisFftSize, true}}},
        {"a prime near the largest size, which FFTW plans with tables of its own", {{65521, true}}},
        {"a small prime", {{127, true}}},
        {"a single-precision plan of the largest order", {{1 << tw6::dsp::kMaxFloatOrder, false}}, true},
    };
}

// The allocator set as the programs set it where they keep room free (one
// arena; every block of 128 KiB or more mapped on its own).
void allocateAsThePrograms() {
    tw6::fmt::useOneMallocArena();
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(tw6::fmt::kOwnMappingBytes));
}

// FFTW planning the case as the wrappers plan it: each plan on buffers of
// its own from FFTW's allocator, given back once it is made.
void planAsTheWrappers(const PlanningCase& c) {
    for (const AnalysisTransform& t : c.transforms) {
        const auto n = static_cast<std::size_t>(t.size);
        if (c.single) {
            float* in = fftwf_alloc_real(n);
            fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
            fftwf_plan_dft_r2c_1d(t.size, in, out, FFTW_ESTIMATE);
            fftwf_free(in);
            fftwf_free(out);
            continue;
        }
        for (bool inverse : {false, t.inverse}) {
            double* real = fftw_alloc_real(n);
            fftw_complex* spectrum = fftw_alloc_complex(n / 2 + 1);
            if (inverse) fftw_plan_dft_c2r_1d(t.size, spectrum, real, FFTW_ESTIMATE);
            else fftw_plan_dft_r2c_1d(t.size, real, spectrum, FFTW_ESTIMATE);
            fftw_free(real);
            fftw_free(spectrum);
            if (!t.inverse) break;
        }
    }
}

// In a process of its own: the address space the planner maps at its peak
// for the case, measured beside the room asked for it. Exits 0 where the
// room holds 1.5 times the peak, the margin the bounds keep.
[[noreturn]] void measurePlanning(const PlanningCase& c) {
    allocateAsThePrograms();
    const std::size_t room = tw6::dsp::planningRoom(c.transforms);
    // The peak so far may lie above what is mapped now: a mapping of the
    // difference lifts what is mapped up to it, so that a new peak is the
    // planner's.
    const long below = tw6::test::statusKb("VmPeak") - tw6::test::mappedKb();
    if (below > 0) ::mmap(nullptr, static_cast<std::size_t>(below) << 10, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    const long before = tw6::test::mappedKb();
    planAsTheWrappers(c);
    const long took = tw6::test::statusKb("VmPeak") - before;
    std::fprintf(stderr, "planning took %ld KiB; it asks for %zu KiB\n", took, room >> 10);
    std::_Exit(before > 0 && took >= 0 && 3 * (static_cast<std::size_t>(took) << 10) <= 2 * room ? 0 : 1);
}

// In a process of its own, under a limit of what it maps plus the room
// planning asks for (and `more`): the wrappers plan the case, or refuse it
// with std::bad_alloc, never by the planner's abort.
[[noreturn]] void planUnderTheRoomAskedFor(const PlanningCase& c, std::ptrdiff_t more) {
    allocateAsThePrograms();
    bool refused = false;
    {
        const tw6::test::AddressSpaceLimit limit(tw6::dsp::planningRoom(c.transforms) + more);
        if (!limit.set) std::_Exit(3);
        try {
            if (c.single) Fft().prepare(tw6::dsp::kMaxFloatOrder);
            else FftWorkspace planned(c.transforms);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }
    std::fprintf(stderr, "%s\n", refused ? "refused" : "planned");
    std::_Exit(0);
}

TEST(FftPlanning, TakesLessThanTheRoomItAsksForAndPlansInThatRoom) {
    if (tw6::test::kAddressSpaceSanitized) GTEST_SKIP() << "the sanitizers map address space of their own";
    // Each process starts afresh, with nothing planned.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PlanningCase& c : planningCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(measurePlanning(c), testing::ExitedWithCode(0), "planning took");
        // The room asked, and 256 KiB for the plan set's first use and a
        // growth of the heap around it: planned (the workspace's buffers,
        // taken after, fit in what planning left). A page less than the
        // room asked: refused.
        EXPECT_EXIT(planUnderTheRoomAskedFor(c, 256 << 10), testing::ExitedWithCode(0), "^planned");
        EXPECT_EXIT(planUnderTheRoomAskedFor(c, -4096), testing::ExitedWithCode(0), "^refused");
    }
}

// ---------------------------------------------------------------------------
// Physical helpers

TEST(PhysicalTransform, PowerIsSquaredMagnitude) {
    const std::vector<double> x = randomSignal(300, 5);
    FftWorkspace ws(std::vector<AnalysisTransform>{{256, false}, {512, false}});
    const auto p = tw6::physical::power(x, 512, ws);
    const auto expected = directDft(x, 512);
    ASSERT_EQ(p.size(), 257u);
    for (std::size_t k = 0; k < p.size(); ++k) {
        EXPECT_NEAR(p[k], static_cast<double>(std::norm(expected[k])), 1e-10 * (1 + p[k])) << k;
    }
    EXPECT_EQ(thrown([&] { tw6::physical::power(x, 256, ws); }), "Analysis FFT input length");
    EXPECT_EQ(thrown([&] { tw6::physical::power(x, 1024, ws); }), "Analysis FFT size");
}

// The summation order written out plainly, to hold the blocked one to it.
double referenceSum(const double* v, int count) {
    if (count <= 0) return -0.0;
    if (count < 8) {
        double t = v[0];
        for (int i = 1; i < count; ++i) t = t + v[i];
        return t;
    }
    if (count > 128) {
        int h = count / 2;
        h -= h % 8;
        const double upper = referenceSum(v + h, count - h);
        const double lower = referenceSum(v, h);
        return upper + lower;
    }
    double L[8];
    for (int j = 0; j < 8; ++j) L[j] = v[j];
    const int blocks = count / 8;
    for (int b = 1; b < blocks; ++b)
        for (int j = 0; j < 8; ++j) L[j] = L[j] + v[b * 8 + j];
    double t = ((L[4] + L[5]) + (L[6] + L[7])) + ((L[0] + L[1]) + (L[2] + L[3]));
    for (int i = blocks * 8; i < count; ++i) t = t + v[i];
    return t;
}

TEST(PhysicalTransform, SumKeepsItsFixedOrder) {
    // Values of wildly different sizes, so that any other order of additions
    // gives different bits.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 60);
    std::vector<double> v(1000);
    for (double& x : v) x = std::ldexp(mant(rng), expo(rng));
    for (int count : {1, 2, 7, 8, 9, 15, 16, 17, 127, 128, 129, 136, 300, 1000}) {
        const double got = tw6::physical::sum(v.data(), count);
        const double want = referenceSum(v.data(), count);
        EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << count << ": " << got << " vs " << want;
    }
    const double empty = tw6::physical::sum(v.data(), 0);
    EXPECT_EQ(empty, 0.0);
    EXPECT_TRUE(std::signbit(empty));
    EXPECT_TRUE(std::signbit(tw6::physical::sum(v.data(), -3)));

    // A hand-checked case: lanes absorb the ones that a left-to-right sum
    // would lose against 2^53, then the tail cancels the big value.
    std::vector<double> w = {9007199254740992.0, 1, 1, 1, 1, 1, 1, 1, -9007199254740992.0};
    EXPECT_EQ(tw6::physical::sum(w.data(), 9), 6.0);  // (4 + (2^53 + 2)) - 2^53; 2^53 + 1 rounds to 2^53
}

// ---------------------------------------------------------------------------
// Threads: workspaces are made on many threads at once, planning sizes no
// thread has asked for yet (the planner lock), while transforms of plans
// shared by every thread run concurrently, and every thread's results are
// bit-identical to the main thread's.

TEST(FftThreads, ManyThreadsPlanAndRunSharedPlansInWorkspacesOfTheirOwn) {
    const int sizes[] = {256, 1000, 1024, 4096, 4410};
    const std::vector<double> x = randomSignal(4410, 42);
    const std::vector<float> xf(x.begin(), x.end());

    std::vector<std::vector<std::complex<double>>> wantDouble;
    for (int n : sizes) wantDouble.push_back(directForward(std::span<const double>(x.data(), static_cast<std::size_t>(n)), n));
    std::vector<std::vector<std::complex<float>>> wantFloat;
    for (int order : {10, 11, 12}) {
        Fft fft;
        fft.prepare(order);
        wantFloat.emplace_back(fft.binCount());
        fft.forward(xf, wantFloat.back());
    }
    Fft shared;
    shared.prepare(11);
    Transform mine(1024);
    const FftWorkspace mainWorkspace(std::vector<AnalysisTransform>{{1024, true}, {4410, true}});

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            // A copy of a job's workspace, as each worker of a job gets one.
            FftWorkspace copy = mainWorkspace;
            for (int round = 0; round < 6; ++round) {
                const std::size_t s = static_cast<std::size_t>((t + round) % 5);
                const int n = sizes[s];
                const std::span<const double> input(x.data(), static_cast<std::size_t>(n));
                FftWorkspace own(std::vector<AnalysisTransform>{{n, true}, {n + 7 * t + round, round % 2 == 0}});
                auto a = own.transform(n).forward(input, own);
                if (a != wantDouble[s]) ++mismatches;
                if (n == 1024 || n == 4410) {
                    auto b = copy.transform(n).forward(input, copy);
                    if (b != a) ++mismatches;
                }
                auto back = own.transform(n).inverse(a, own);
                for (int i = 0; i < n; ++i)
                    if (std::fabs(back[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]) > 1e-12) {
                        ++mismatches;
                        break;
                    }
                const int order = 10 + (t + round) % 3;
                Fft fft;
                fft.prepare(order);
                Fft floatCopy = (round % 2 == 0) ? shared : fft;  // copies of a plan shared across threads
                std::vector<std::complex<float>> bins(fft.binCount());
                fft.forward(xf, bins);
                if (bins != wantFloat[static_cast<std::size_t>(order - 10)]) ++mismatches;
                std::vector<std::complex<float>> sharedBins(floatCopy.binCount());
                floatCopy.forward(xf, sharedBins);
                if (sharedBins != wantFloat[static_cast<std::size_t>(floatCopy.size() == 2048 ? 1 : order - 10)])
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The main thread's own transform still gives the same bits.
    EXPECT_EQ(mine.forward(std::span<const double>(x.data(), 1024)), wantDouble[2]);
}

}  // namespace
