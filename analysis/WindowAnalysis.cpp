/*
 * Fills three groups of tables from the start of a hit, each reset to NaN first and then written
 * only where enough signal exists. The timbre pass works on the 44.1 kHz samples directly, while
 * the correlation and resonance passes first make a slower copy and cut frames of rising length
 * from its start. Results are rounded to fixed grids before they are stored. The passes share one
 * FFT workspace and no results, so it must be planned for every size they request:
 * windowTransforms has to follow the same frame lists and the same fit test as the tables.
 */
#include "analysis/WindowAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

#include "analysis/PhysicalGeometry.h"
#include "analysis/PhysicalTransform.h"

namespace tw6::physical {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Timbre frames are summarised up to 1.2 s; later frames add only noise floor.
constexpr std::size_t kTimbreSpan = 52920;
// Upper ends in seconds of the first three time classes (24, 96, 384 ms).
constexpr double kTimeClassEnds[3] = {0.024, 0.096, 0.384};
// The floor lies 254 steps below 0 dB (70 / (35/127)), so a level takes one of 255 grid values;
// the resonance step and floor give the same count.
constexpr float kTimbreStepDb = 0.27559054f;     // 35/127 dB
constexpr float kTimbreFloorDb = -70.0f;
constexpr float kMaxTimbreSpreadDb = 63.5f;      // the largest code, 254 quarters
constexpr float kCorrelationStep = 0.007874016f; // 1/127
constexpr float kResonanceStepDb = 0.23622048f;  // 30/127 dB
constexpr float kResonanceFloorDb = -60.0f;
// A lag needs a quarter of the frame left over to correlate against.
constexpr double kMaxLagFraction = 0.75;
// Ridge added to the zero-lag autocorrelation so the recursion stays stable.
constexpr double kLpcWhiteNoise = 1.005;
constexpr double kResonanceRate = 8000.0;
// Frames at or above this RMS are divided by it; quieter ones are left as NaN.
constexpr double kMinResonanceRms = 1e-10;

// Frame lengths of the correlation (at 16 kHz, 6 ms to 1.2 s) and of the
// resonance rows (at 8 kHz, 12 ms to 768 ms).
constexpr std::array<int, 9> kPeriodFrames = {96, 192, 384, 768, 1536, 3072, 6144, 12288, 19200};
constexpr std::array<int, 7> kResonanceFrames = {96, 192, 384, 768, 1536, 3072, 6144};
// LPC orders read from the recursion, and the largest.
constexpr std::array<int, 3> kLpcOrders = {12, 24, 48};

// 128 frequencies in equal ratios from 35 Hz (k = 0) to 3500 Hz (k = 127). The top stays below the
// 4000 Hz half rate, which the interpolation in resonanceTable relies on to read bin i + 1.
const std::array<double, 128>& resonanceFrequencies() {
    static const auto table = [] {
        std::array<double, 128> f{};
        for (int k = 0; k < 128; ++k) f[k] = 35.0 * std::pow(100.0, k / 127.0);
        return f;
    }();
    return table;
}

// Returns n itself when it is a power of two: 192 gives 256, 256 gives 256, and 0 or 1 gives 1.
int powerOfTwoAtLeast(std::size_t n) {
    int p = 1;
    while (static_cast<std::size_t>(p) < n) p *= 2;
    return p;
}

// ceil(a / b) and floor(a / b) for b > 0, a of either sign.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// Integer division truncates toward zero, so negative numerators need their own branch:
// floorDiv(-7, 160) is -1, where -7 / 160 would give 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The length of n samples at 44.1 kHz brought to `up`/441 of the rate.
std::size_t resampledLength(std::size_t n, std::int64_t up) {
    // Rounds up, so a last partial step still yields an output: 441 samples at up = 160 give 160,
    // 442 give 161, and 0 give 0.
    return static_cast<std::size_t>((up * static_cast<std::int64_t>(n) + 440) / 441);
}

// 44.1 kHz to `up`/441 of it: output t gathers the inputs within the
// prototype's reach, each weighted by the prototype tap scaled by the
// up factor so that the passband keeps unity gain.
std::vector<double> resample(std::span<const double> x, std::int64_t up) {
    const auto& h = geometry::resample441();
    const auto n = static_cast<std::int64_t>(x.size());
    const auto length = static_cast<std::int64_t>(resampledLength(x.size(), up));
    std::vector<double> y(static_cast<std::size_t>(length));
    const double gain = static_cast<double>(up);
    for (std::int64_t t = 0; t < length; ++t) {
        // These bounds keep the tap index 441 t + centre - up i between 0 and twice the centre.
        // Clamping to the input as well makes samples before the start and after the end count as
        // zero.
        const std::int64_t lo = std::max<std::int64_t>(0, ceilDiv(441 * t - geometry::kResampleCentre, up));
        const std::int64_t hi = std::min<std::int64_t>(n - 1, floorDiv(441 * t + geometry::kResampleCentre, up));
        double acc = 0.0;
        for (std::int64_t i = lo; i <= hi; ++i)
            acc += (h[static_cast<std::size_t>(441 * t + geometry::kResampleCentre - up * i)] * gain) * x[i];
        y[static_cast<std::size_t>(t)] = acc;
    }
    return y;
}

// y[t] = gain (b0 u[t] + b1 u[t-1] + b2 u[t-2]) + a1 y[t-1] + a2 y[t-2].
struct Section {
    // The feedback terms are added, so a1 and a2 carry the opposite sign to a denominator written
    // 1 + a1 z^-1 + a2 z^-2. The gain scales the input side only.
    double gain, b0, b1, b2, a1, a2;
};

// Filters in place with its history cleared on entry, so calling it for one section after another
// on the same vector forms a cascade.
void runSection(std::vector<double>& signal, const Section& s) {
    double u1 = 0, u2 = 0, y1 = 0, y2 = 0;
    for (double& v : signal) {
        const double u0 = v;
        const double y0 = s.gain * (s.b0 * u0 + s.b1 * u1 + s.b2 * u2) + s.a1 * y1 + s.a2 * y2;
        u2 = u1;
        u1 = u0;
        y2 = y1;
        y1 = y0;
        v = y0;
    }
}

// Single-precision quantisation onto a grid step, with a floor and 0 dB top.
float onGrid(float value, float floor, float step) {
    // A NaN would come out of this clamp as the floor, which is why normaliseRows skips NaN before
    // calling. On the timbre grid, -1.0 dB is 3.63 steps down and becomes 4 steps, about -1.10 dB.
    const float c = std::min(0.0f, std::max(floor, value));
    return std::rint(c / step) * step;
}

// Rows normalised to their largest finite value; NaN stays NaN.
template <std::size_t Cols>
void normaliseRows(std::span<std::array<float, Cols>> rows, float floor, float step) {
    // The peak is taken over all rows passed together, so level differences between them survive.
    // With nothing but NaN it stays at minus infinity and is never used.
    float top = -std::numeric_limits<float>::infinity();
    for (const auto& row : rows)
        for (float v : row)
            if (std::isfinite(v)) top = std::max(top, v);
    for (auto& row : rows)
        for (float& v : row)
            if (!std::isnan(v)) v = onGrid(v - top, floor, step);
}

// Rows come in groups of four per FFT size: row 4 z + h holds time class h of bank z. A class that
// no frame falls into keeps its NaN rows.
void timbreTables(std::span<const double> x, Window& out, dsp::FftWorkspace& ws) {
    for (auto& row : out.timbreLevel) row.fill(kNaN);
    for (auto& row : out.timbreSpread) row.fill(kNaN);
    const std::size_t length = std::min(x.size(), kTimbreSpan);

    for (int z = 0; z < 3; ++z) {
        const geometry::TimbreBank& bank = geometry::timbreBank(z);
        const int n = bank.fftSize;
        const std::size_t hop = static_cast<std::size_t>(n / 4);

        // Per time class, the band energies e and relative levels r of every frame.
        std::array<std::vector<std::array<double, 96>>, 4> energies, relatives;
        std::vector<double> frame(static_cast<std::size_t>(n));
        // Frames are centred on c and a quarter of their length apart, so the first one has its
        // left half before the hit and zero filled.
        for (std::size_t c = 0; c < length; c += hop) {
            const double seconds = static_cast<double>(c) / geometry::kAnalysisRate;
            // Counting down lets the earliest matching class win: 0.05 s passes the 0.384 and
            // 0.096 tests but not 0.024, and ends in class 1.
            int timeClass = 3;
            for (int k = 2; k >= 0; --k)
                if (seconds < kTimeClassEnds[k]) timeClass = k;
            for (int q = 0; q < n; ++q) {
                // Signed arithmetic, because the index is negative for early frames. Samples past
                // the summarised span are taken as zero even if the hit goes on.
                const auto at = static_cast<std::int64_t>(c) - n / 2 + q;
                frame[q] = at >= 0 && at < static_cast<std::int64_t>(length) ? x[at] * bank.hann[q] : 0.0;
            }
            const std::vector<double> p = power(frame, n, ws);
            std::array<double, 96> e{}, d{}, r{};
            for (int b = 0; b < 96; ++b) {
                double acc = 0.0;
                // The bank is stored sparsely: entries offset[b] up to offset[b + 1] name the bins
                // of band b and their weights.
                for (int i = bank.offset[b]; i < bank.offset[b + 1]; ++i) acc += p[bank.bin[i]] * bank.weight[i];
                e[b] = acc;
                d[b] = 10.0 * std::log10(std::max(1e-12, acc));
            }
            // Subtracting the mean over the bands removes the frame's loudness, so the spread
            // measures changes of spectral shape and not the decay of the hit.
            const double mean = sum(d.data(), 96) / 96.0;
            for (int b = 0; b < 96; ++b) r[b] = d[b] - mean;
            energies[timeClass].push_back(e);
            relatives[timeClass].push_back(r);
        }

        for (int h = 0; h < 4; ++h) {
            const auto m = static_cast<double>(energies[h].size());
            if (energies[h].empty()) continue;
            for (int b = 0; b < 96; ++b) {
                double eSum = 0.0, rSum = 0.0;
                for (std::size_t f = 0; f < energies[h].size(); ++f) {
                    eSum += energies[h][f][b];
                    rSum += relatives[h][f][b];
                }
                const double mu = rSum / m;
                double var = 0.0;
                for (const auto& r : relatives[h]) var += (r[b] - mu) * (r[b] - mu);
                // Energies are averaged before the logarithm, so loud frames dominate: 1 and 0.01
                // give about -3 dB, where averaging their decibels would give -10.
                out.timbreLevel[4 * z + h][b] = static_cast<float>(10.0 * std::log10(std::max(1e-12, eSum / m)));
                // The deviation divides by m, not m - 1, so a class with a single frame gets a
                // spread of 0.
                out.timbreSpread[4 * z + h][b] = static_cast<float>(std::sqrt(var / m));
            }
        }
        // All four time classes share one peak, which keeps the decay from class to class visible
        // within each FFT size.
        normaliseRows(std::span(out.timbreLevel).subspan(4 * z, 4), kTimbreFloorDb, kTimbreStepDb);
    }
    for (auto& row : out.timbreSpread)
        for (float& v : row)
            if (std::isfinite(v)) v = std::rint(4.0f * std::min(kMaxTimbreSpreadDb, std::max(0.0f, v))) * 0.25f;
}

// sum_i s_i s_{i+k} for every k: the inverse transform of the power spectrum
// over at least twice the frame, so that no lag wraps around.
std::vector<double> autocorrelation(std::span<const double> s, int fftSize, dsp::FftWorkspace& ws) {
    const std::vector<double> q = power(s, fftSize, ws);
    std::vector<std::complex<double>> bins(q.size());
    for (std::size_t k = 0; k < q.size(); ++k) bins[k] = {q[k], 0.0};
    return ws.transform(fftSize).inverse(bins, ws);
}

// Takes the first n samples and removes their own mean; a constant offset would otherwise raise
// the correlation at every lag. n must be above zero and no larger than z, which the callers
// check.
std::vector<double> withoutMean(std::span<const double> z, std::size_t n) {
    std::vector<double> s(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(n));
    const double mean = sum(s.data(), static_cast<int>(n)) / static_cast<double>(n);
    for (double& v : s) v -= mean;
    return s;
}

void correlationTable(std::span<const double> x, Window& out, dsp::FftWorkspace& ws) {
    for (auto& row : out.correlation) row.fill(kNaN);
    const std::vector<double> y = resampleTo16k(x);
    const auto& lagTable = geometry::lags();
    for (int variant = 0; variant < 3; ++variant) {
        const std::vector<double> z = correlationFilter(y, variant);
        for (int l = 0; l < static_cast<int>(kPeriodFrames.size()); ++l) {
            const auto n = static_cast<std::size_t>(kPeriodFrames[l]);
            // A frame longer than the copy leaves its row NaN; it is not padded.
            if (n > z.size()) continue;
            const std::vector<double> s = withoutMean(z, n);
            const std::vector<double> r = autocorrelation(s, powerOfTwoAtLeast(2 * n), ws);
            // ecum[i] is the energy of the first i samples, which gives the energy of any stretch
            // by one subtraction.
            std::vector<double> ecum(n + 1, 0.0);
            for (std::size_t i = 0; i < n; ++i) ecum[i + 1] = ecum[i] + s[i] * s[i];
            for (int g = 0; g < kLagCount; ++g) {
                const auto lag = static_cast<std::size_t>(lagTable[g]);
                // For a 96-sample frame the limit is 72: lag 71 is filled, lag 72 stays NaN.
                if (static_cast<double>(lag) >= kMaxLagFraction * static_cast<double>(n)) continue;
                // The energies of the two overlapping stretches, s[lag..n-1] and s[0..n-lag-1].
                // Dividing by their geometric mean bounds the result to -1..1 apart from rounding,
                // and a long lag is not penalised for its shorter overlap.
                const double norm = std::sqrt((ecum[n] - ecum[lag]) * ecum[n - lag]);
                float c = static_cast<float>(r[lag] / std::max(1e-12, norm));
                if (std::isfinite(c)) c = c < -1.0f ? -1.0f : std::rint(std::min(1.0f, c) / kCorrelationStep) * kCorrelationStep;
                out.correlation[9 * variant + l][g] = c;
            }
        }
    }
}

// Row l holds the spectrum of frame length l; rows 7 + l, 14 + l and 21 + l hold the envelopes of
// orders 12, 24 and 48.
void resonanceTable(std::span<const double> x, Window& out, dsp::FftWorkspace& ws) {
    for (auto& row : out.resonance) row.fill(kNaN);
    const std::vector<double> y = resampleTo8k(x);
    const auto& freq = resonanceFrequencies();
    for (int l = 0; l < static_cast<int>(kResonanceFrames.size()); ++l) {
        const auto n = static_cast<std::size_t>(kResonanceFrames[l]);
        if (n > y.size()) continue;
        std::vector<double> s = withoutMean(y, n);
        std::vector<double> squares(n);
        for (std::size_t j = 0; j < n; ++j) squares[j] = s[j] * s[j];
        const double rho = std::sqrt(sum(squares.data(), static_cast<int>(n)) / static_cast<double>(n));
        if (rho < kMinResonanceRms) continue;
        // With unit RMS, the fixed floors used below act relative to the frame's level and not to
        // how loud the hit is.
        for (double& v : s) v /= rho;
        const int fftSize = powerOfTwoAtLeast(2 * n);

        std::vector<double> tapered(n);
        for (std::size_t j = 0; j < n; ++j)
            tapered[j] = std::sin((static_cast<double>(j) + 0.5) * kPi / static_cast<double>(n)) * s[j];
        const std::vector<double> p = power(tapered, fftSize, ws);
        for (int k = 0; k < kResonanceFrequencies; ++k) {
            // Falls between two bins, whose powers are mixed linearly: 35 Hz at size 256 is
            // position 1.12, so bin 2 weighs 0.12.
            const double pos = freq[k] * fftSize / kResonanceRate;
            const auto i = static_cast<std::size_t>(pos);
            const double v = p[i] + (pos - static_cast<double>(i)) * (p[i + 1] - p[i]);
            out.resonance[l][k] = static_cast<float>(10.0 * std::log10(std::max(1e-10, v)));
        }

        // Uses the untapered frame; the half-sine taper serves only the spectrum above.
        std::vector<double> r = autocorrelation(s, fftSize, ws);
        r.resize(kLpcOrders.back() + 1);
        for (int j = 1; j <= kLpcOrders.back(); ++j) r[j] /= static_cast<double>(n);
        // Unit RMS makes the scaled zero lag about 1, so it enters the recursion as about 1.005.
        r[0] = (r[0] / static_cast<double>(n)) * kLpcWhiteNoise;
        // Called for every order from 1 to 48, but only the three listed orders are stored. Order
        // 24 with l = 3 goes to row 7 * 2 + 3 = 17.
        levinsonDurbin(r, kLpcOrders.back(), [&](int m, std::span<const double> a) {
            const auto q = std::find(kLpcOrders.begin(), kLpcOrders.end(), m);
            if (q == kLpcOrders.end()) return;
            const int row = 7 * static_cast<int>(q - kLpcOrders.begin() + 1) + l;
            for (int k = 0; k < kResonanceFrequencies; ++k) {
                const double step = -2.0 * kPi * freq[k];
                double re = 0.0, im = 0.0;
                for (int j = 1; j <= m; ++j) {
                    const double angle = j * step / kResonanceRate;
                    re += a[j] * std::cos(angle);
                    im += a[j] * std::sin(angle);
                }
                // The magnitude of the prediction-error filter, 1 minus the predictor's response.
                // The envelope is its reciprocal, hence the minus sign before the logarithm; the
                // 1e-6 floor caps a peak at 120 dB.
                const double magnitude = std::hypot(1.0 - re, 0.0 - im);
                out.resonance[row][k] = static_cast<float>(-20.0 * std::log10(std::max(1e-6, magnitude)));
            }
        });
    }
    // Unlike the timbre levels, each row is scaled to its own peak.
    for (auto& row : out.resonance) normaliseRows(std::span(&row, 1), kResonanceFloorDb, kResonanceStepDb);
}

}  // namespace

// As 44100 / 441 is 100, `up` is the target rate in hundreds of hertz.
std::vector<double> resampleTo16k(std::span<const double> x) { return resample(x, 160); }
std::vector<double> resampleTo8k(std::span<const double> x) { return resample(x, 80); }

std::vector<double> correlationFilter(std::span<const double> y, int variant) {
    // Coefficients of the bilinear-transformed Butterworth designs at 16 kHz.
    static constexpr Section kLowPass[2] = {
        {0.0013092510020546874, 1, 2, 1, 0.7883364345850925, 0},
        {1, 1, 1, 0, 1.7414707091270685, -0.7909549365892021},
    };
    static constexpr Section kBandPass[3] = {
        {0.02048350491442176, 1, 2, 1, 1.1992334689524389, -0.5545126546110956},
        {1, 1, 0, -1, 1.464211736710935, -0.4898949450224771},
        {1, 1, -2, 1, 1.9550565185029272, -0.9573486744385257},
    };
    std::vector<double> z(y.begin(), y.end());
    if (variant == 1)
        for (const Section& s : kLowPass) runSection(z, s);
    if (variant == 2)
        for (const Section& s : kBandPass) runSection(z, s);
    return z;
}

// Needs order + 1 values in r and a nonzero r[0], which is the first divisor. For r = {1, 0.5,
// 0.25}, order 1 gives a[1] = 0.5; at order 2 that already predicts r[2], so a[2] = 0 and a[1]
// stays.
void levinsonDurbin(std::span<const double> r, int order,
                    const std::function<void(int, std::span<const double>)>& visit) {
    std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0);
    std::vector<double> previous = a;
    double ev = r[0];
    for (int m = 1; m <= order; ++m) {
        double acc = 0.0;
        for (int j = 1; j < m; ++j) acc += a[j] * r[m - j];
        const double kappa = (r[m] - acc) / ev;
        // The update reads the old coefficients from both ends, so without this copy the later
        // steps would use values already overwritten.
        previous = a;
        for (int j = 1; j < m; ++j) a[j] = previous[j] - kappa * previous[m - j];
        a[m] = kappa;
        // ev is the prediction error left after order m and divides the next step.
        ev *= 1.0 - kappa * kappa;
        // The span views a, which the next order overwrites: visit must use or copy it before
        // returning.
        visit(m, std::span<const double>(a).first(static_cast<std::size_t>(m) + 1));
    }
}

// Sizes may repeat, since frames of both copies can need the same transform. For n = 4410 the
// copies hold 1600 and 800 samples, so five correlation and four resonance frames fit, making 12
// entries with the timbre sizes.
std::vector<dsp::AnalysisTransform> windowTransforms(std::size_t n) {
    std::vector<dsp::AnalysisTransform> out;
    if (n == 0) return out;
    for (int z = 0; z < 3; ++z) out.push_back({geometry::timbreBank(z).fftSize, false});
    // Every frame that fits its resampled copy, as the tables take them.
    const auto frames = [&](const auto& lengths, std::size_t resampled) {
        for (int frame : lengths)
            if (static_cast<std::size_t>(frame) <= resampled)
                out.push_back({powerOfTwoAtLeast(2 * static_cast<std::size_t>(frame)), true});
    };
    // resample sizes its output with this same function, so the plan and the tables agree on which
    // frames fit.
    frames(kPeriodFrames, resampledLength(n, 160));
    frames(kResonanceFrames, resampledLength(n, 80));
    return out;
}

// The order of the three calls is free: each fills its own tables from x.
void window(std::span<const double> x, Window& out, dsp::FftWorkspace& workspace) {
    timbreTables(x, out, workspace);
    correlationTable(x, out, workspace);
    resonanceTable(x, out, workspace);
}

void window(std::span<const double> x, Window& out) {
    const std::vector<dsp::AnalysisTransform> transforms = windowTransforms(x.size());
    dsp::FftWorkspace workspace(transforms);
    window(x, out, workspace);
}

}  // namespace tw6::physical
