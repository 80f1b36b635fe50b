/*
 * Reduces one hit to a fixed array of descriptor values that cover its attack, decay, spectral
 * shape, band balance, cepstrum and low resonance. physicalClassic first trims and scales the hit,
 * and the later steps read that conditioned copy. The block envelope yields values 0 to 7; the
 * frames from analyzeFrames go through spectralRow for values 8 to 27, and their mean power
 * spectrum yields values 28 to 52. computeDescriptor then runs its own longer transforms on the
 * conditioned hit for values 53 to 56. Slots are addressed by fixed index, and a slot whose energy
 * test fails keeps its initial value.
 */
#include "analysis/ClassicDescriptor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "analysis/Fft.h"

namespace tw6::lib {

namespace {

// Every time and frequency below assumes the prepared hit's rate.
constexpr double kRate = 44100.0;

// Envelope blocks and frame hop: 256 samples.
constexpr std::size_t kBlock = 256;
constexpr double kBlockSeconds = 256.0 / kRate;  // dt, 0.005804988662131519 s

// Short-time spectra: 1024-point frames every 256 samples, 513 bins.
constexpr int kFrameOrder = 10;
constexpr std::size_t kFrameSize = 1024;
constexpr std::size_t kBins = 513;

// Attack window: 50 ms and 5 ms at 44100 Hz.
constexpr std::size_t kAttackSamples = 2205;
// 5 ms is 220.5 samples, rounded down.
constexpr std::size_t kEarlySamples = 220;

// The first frames of a hit hold its attack: 9 frames = 2304 samples (52 ms).
constexpr std::size_t kEarlyFrames = 9;

// Resonance spectra: 4096 and 2048 points from 15 ms after the onset, and
// 2048 points from right after the first 2048-point frame.
constexpr std::size_t kResonanceStart = 661;
// 2709 samples, about 61 ms after the start of the conditioned hit, so the two 2048-point frames
// touch without overlapping.
constexpr std::size_t kLateStart = kResonanceStart + 2048;
constexpr double kBin4k = kRate / 4096.0;  // 10.7666015625 Hz

// Mel filter bank: 28 edges from 30 Hz (47.293... mel) to 16000 Hz (3527.626...
// mel above it), 26 triangles; 13 cepstral coefficients.
constexpr int kMelEdges = 28;
constexpr int kMelBands = 26;
constexpr int kCepstra = 13;
constexpr double kMelSpan = 3527.6264206153955;
constexpr double kMel30Hz = 47.29340817558667;
constexpr double kCepstrumScale = 0.2773500981126146;  // sqrt(2/26)

// Low resonance search: bins 1 .. 23 of the 1024-point spectrum (43 Hz to 990 Hz).
constexpr std::size_t kLowFirst = 1;
constexpr std::size_t kLowLast = 23;

// Serves both as the threshold below which an energy counts as silence and as the term that keeps
// logarithms and divisions finite. It is an absolute amount, so it relies on the hit being scaled
// to a peak of 1.
constexpr double kEps = 1e-12;

struct DrumParams {
    std::size_t window;  // W: analysis window in samples
    double low;          // drum range [low, high) in Hz
    double high;
};

// The switch works on the integer value, so a type outside 0 to 4 lands in the default and is
// analysed with the snare's window and range.
DrumParams paramsFor(DrumType type) {
    switch (static_cast<std::uint8_t>(type)) {
        case 0: return {26460, 40.0, 250.0};   // kick: 600 ms
        case 1: return {17640, 100.0, 600.0};  // snare: 400 ms
        case 2: return {52920, 100.0, 600.0};  // hi-hat: 1200 ms
        case 3: return {26460, 60.0, 400.0};   // tom: 600 ms
        case 4: return {52920, 100.0, 600.0};  // cymbal: 1200 ms
        default: return {17640, 100.0, 600.0};
    }
}

// Compresses a frequency to octaves while mapping 0 Hz to 0: 1000 Hz gives log2(1001), about 9.97.
// Negative input is clamped to 0 first, so the logarithm's argument stays at 1 or above.
double log2p(double v) { return std::log2(std::max(v, 0.0) + 1.0); }

// Valid for the 1024-point frames alone, whose bins lie 43.07 Hz apart and end at 22050 Hz for bin
// 512. The longer resonance spectra use their own spacing.
double binHz(std::size_t k) { return static_cast<double>(k) * kRate / static_cast<double>(kFrameSize); }

// Half-sample offset of a spectral peak from a parabola through its neighbours.
double parabolicOffset(double left, double centre, double right) {
    // The second difference, negative at a peak. Powers 1, 4, 3 give d = -4 and an offset of 0.5 *
    // (1 - 3) / -4 = 0.25, towards the larger right neighbour.
    const double d = left - 2.0 * centre + right;
    // Three values on a straight line have no vertex, so the bin centre is kept instead of
    // dividing by zero.
    if (std::fabs(d) <= kEps) return 0.0;
    return 0.5 * (left - right) / d;
}

// Element at floor(N / 2) of the values in ascending order.
double middleOf(std::vector<double> values) {
    // The list must not be empty. For an even count this picks the upper of the two middle values:
    // with 4 values it is index 2, the third smallest. The vector is taken by value because
    // nth_element reorders it.
    const std::size_t index = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// Short-time magnitude spectra of a hit.
struct FrameSpectra {
    std::vector<std::vector<double>> frames;  // kBins magnitudes each
    std::size_t bins = kBins;
};

// The order fixes the descriptor layout: the mean of a field goes to slot 8 + field and its
// deviation to slot 16 + field. It must match the array in SpectralRow::field, and kFieldCount
// must stay last.
enum SpectralField { Centroid, SpectralSpread, Skewness, Kurtosis, Rolloff85, Rolloff95, Flatness, Slope, kFieldCount };

// The spectral shape of one frame.
struct SpectralRow {
    // The centroid, spread and both rolloffs are stored as log2p of Hz, not as Hz. A silent frame
    // keeps zeros throughout.
    double centroid = 0;
    double spectralSpread = 0;
    double skewness = 0;
    double kurtosis = 0;
    double rolloff85 = 0;
    double rolloff95 = 0;
    double flatness = 0;
    double slope = 0;

    // Lets physicalClassic loop over the fields by number; i must lie in 0 to kFieldCount - 1.
    double field(int i) const {
        const double values[kFieldCount] = {centroid, spectralSpread, skewness, kurtosis,
                                            rolloff85, rolloff95, flatness, slope};
        return values[i];
    }
};

FrameSpectra analyzeFrames(std::span<const float> x, std::size_t length) {
    // The transform and window belong to the call, not to the thread: a
    // thread-local object with a destructor would have the C library register
    // it on a worker, which ends the process when memory runs out. The plan
    // itself is the process's.
    dsp::Fft fft;
    fft.prepare(kFrameOrder);
    std::vector<float> hann(kFrameSize);
    for (std::size_t i = 0; i < kFrameSize; ++i) {
        // Dividing by 1024 rather than 1023 makes this the periodic form of the Hann window.
        hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 1024.0));
    }
    const std::size_t L = std::min(length, x.size());
    // At least one frame comes back, zero-filled if need be, so callers can divide by the frame
    // count even for an empty hit. Longer input gets whole frames alone: 17640 samples give 16616
    // / 256 + 1 = 65 frames, the last ending at sample 17408, and the remaining 232 samples are
    // left out.
    const std::size_t count = L <= kFrameSize ? 1 : (L - kFrameSize) / kBlock + 1;

    FrameSpectra out;
    out.frames.reserve(count);
    std::vector<float> frame(kFrameSize);
    std::vector<float> magnitudes(kBins);
    std::vector<std::complex<float>> bins(kBins);
    for (std::size_t f = 0; f < count; ++f) {
        for (std::size_t i = 0; i < kFrameSize; ++i) {
            const std::size_t at = kBlock * f + i;
            frame[i] = at < L ? x[at] * hann[i] : 0.0f;
        }
        fft.forward(frame, bins);
        std::vector<double> m(kBins);
        for (std::size_t k = 0; k < kBins; ++k) {
            m[k] = std::hypot(static_cast<double>(bins[k].real()), static_cast<double>(bins[k].imag()));
        }
        out.frames.push_back(std::move(m));
    }
    return out;
}

// Treats the magnitudes, divided by their sum, as a distribution over frequency and takes its
// moments. Magnitudes are used here, not powers, which gives weak partials more say than in the
// averaged spectrum later on.
SpectralRow spectralRow(const std::vector<double>& m) {
    SpectralRow row;
    double A = 0;
    for (double v : m) A += v;
    if (A <= kEps) return row;

    double c = 0;
    for (std::size_t k = 0; k < kBins; ++k) c += binHz(k) * m[k];
    c /= A;
    double var = 0, third = 0, fourth = 0;
    for (std::size_t k = 0; k < kBins; ++k) {
        const double w = m[k] / A;
        const double d = binHz(k) - c;
        var += w * d * d;
        third += w * d * d * d;
        fourth += w * d * d * d * d;
    }
    // The floor on the variance keeps s at 1e-6 or more, so a frame with all its energy in one bin
    // does not divide by zero below.
    const double s = std::sqrt(std::max(kEps, var));
    row.centroid = log2p(c);
    row.spectralSpread = log2p(s);
    // Skewness and kurtosis use the spread in Hz, before log2p. Kurtosis has no 3 subtracted, so a
    // normal distribution would give 3.
    row.skewness = third / (s * s * s);
    row.kurtosis = fourth / (s * s * s * s);

    // Finds the first bin at which the running sum reaches the given share of the total magnitude;
    // the result is a bin frequency without interpolation.
    auto rolloff = [&](double fraction) {
        double running = 0;
        for (std::size_t k = 0; k < kBins; ++k) {
            running += m[k];
            if (running >= fraction * A) return log2p(binHz(k));
        }
        return log2p(binHz(kBins - 1));
    };
    row.rolloff85 = rolloff(0.85);
    row.rolloff95 = rolloff(0.95);

    // Flatness is the geometric mean over the arithmetic mean: 1 for equal bins, near 0 for a few
    // strong ones. The small term is added to both sums so that an empty bin does not produce
    // log(0).
    double total = 0, logs = 0;
    for (double v : m) {
        total += v + kEps;
        logs += std::log(v + kEps);
    }
    const double N = static_cast<double>(kBins);
    const double mean = total / N;
    row.flatness = std::exp(logs / N) / mean;
    double cross = 0, squares = 0;
    for (std::size_t k = 0; k < kBins; ++k) {
        // 256 is the mean of the bin numbers 0 to 512, so the least-squares slope needs no further
        // centring. Dividing by the mean level afterwards makes it independent of the frame's
        // loudness.
        const double d = static_cast<double>(k) - 256.0;
        cross += d * (m[k] + kEps - mean);
        squares += d * d;
    }
    row.slope = (cross / std::max(kEps, squares)) / std::max(kEps, mean);
    return row;
}

// Values 53 to 56: the low resonance and band balance from windowed power
// spectra of the conditioned hit.
void computeDescriptor(const std::vector<float>& y, const DrumParams& p, ClassicDescriptor& d) {
    dsp::Fft fft4k;
    fft4k.prepare(12);
    dsp::Fft fft2k;
    fft2k.prepare(11);

    // Power of one Hann-windowed frame of size n from sample s0, y taken as 0
    // beyond its end.
    auto powerSpectrum = [&y](dsp::Fft& fft, std::size_t s0, std::size_t n, std::vector<double>& out) {
        std::vector<float> frame(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float w = 0.5f - 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
            frame[i] = s0 + i < y.size() ? w * y[s0 + i] : 0.0f;
        }
        std::vector<std::complex<float>> bins(n / 2 + 1);
        fft.forward(frame, bins);
        out.resize(n / 2 + 1);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double re = bins[k].real();
            const double im = bins[k].imag();
            out[k] = re * re + im * im;
        }
    };
    std::vector<double> P4, Pa, Pb;
    powerSpectrum(fft4k, kResonanceStart, 4096, P4);
    powerSpectrum(fft2k, kResonanceStart, 2048, Pa);
    powerSpectrum(fft2k, kLateStart, 2048, Pb);

    // Rounding inwards keeps the searched bins inside the drum's range. For the kick, 40 / 10.77 =
    // 3.7 becomes 4 and 250 / 10.77 = 23.2 becomes 23, so bins 4 to 23 are searched.
    const auto kl = static_cast<std::size_t>(std::ceil(p.low / kBin4k));
    const auto kh = static_cast<std::size_t>(std::floor(p.high / kBin4k));
    std::size_t kr = kl;
    double R = P4[kl];
    double X = 0, C = 0;
    std::vector<double> listed;
    for (std::size_t k = kl; k <= kh; ++k) {
        if (P4[k] > R) {
            R = P4[k];
            kr = k;
        }
        X += P4[k];
        C += static_cast<double>(k) * kBin4k * P4[k];
        listed.push_back(P4[k]);
    }
    // The maximum must lie strictly inside the range, since one on the border may be the flank of
    // a peak outside it. Otherwise the power-weighted mean frequency stands in for value 53, and
    // value 54 keeps its initial value.
    if (kl < kr && kr < kh && R > kEps) {
        const double delta = parabolicOffset(P4[kr - 1], P4[kr], P4[kr + 1]);
        d[53] = log2p((static_cast<double>(kr) + delta) * kBin4k);
        // Height of the peak over the middle power of the range: 100 times that power reads as 20
        // dB.
        d[54] = 10.0 * std::log10((R + kEps) / (middleOf(listed) + kEps));
    } else if (X > kEps) {
        d[53] = log2p(C / X);
    }

    // Both sums start from the same small term, so silence gives a ratio of 1 and 0 dB. A late
    // frame with a tenth of the early power gives -10 dB.
    double Ea = kEps, Eb = kEps;
    for (std::size_t k = 0; k < Pa.size(); ++k) {
        const double f = static_cast<double>(k) * kRate / 2048.0;
        if (f >= p.low && f < p.high) {
            Ea += Pa[k];
            Eb += Pb[k];
        }
    }
    d[55] = 10.0 * std::log10(Eb / Ea);

    double bright = 0, drum = 0;
    for (std::size_t k = 0; k < P4.size(); ++k) {
        const double f = static_cast<double>(k) * kBin4k;
        if (f >= 2000.0 && f < 8000.0) bright += P4[k];
        if (f >= p.low && f < p.high) drum += P4[k];
    }
    d[56] = 10.0 * std::log10((bright + kEps) / (drum + kEps));
}

}  // namespace

// An empty or all-zero hit leaves y empty but still passes through the spectral steps as one zero
// frame. Values with logarithmic floors then report them, for example -6 for the nine band shares.
ClassicDescriptor physicalClassic(std::span<const float> hit, DrumType drumType) {
    ClassicDescriptor d{};
    const DrumParams params = paramsFor(drumType);
    const std::size_t W = params.window;

    // 1. Conditioning: start 32 samples before the first sample within 20 dB
    // of the peak, normalised to a peak of 1.
    std::vector<float> y;
    float peak = 0.0f;
    for (float v : hit) peak = std::max(peak, std::fabs(v));
    if (!hit.empty() && peak > 0.0f) {
        std::size_t t = 0;
        while (t < hit.size() && !(std::fabs(hit[t]) >= 0.1f * peak)) ++t;
        // The lead-in is cut short when the onset comes early: an onset at sample 500 drops 468
        // samples, one at sample 20 drops none.
        const std::size_t drop = t > 32 ? t - 32 : 0;
        y.assign(hit.begin() + static_cast<std::ptrdiff_t>(drop), hit.end());
        float p2 = 0.0f;
        for (float v : y) p2 = std::max(p2, std::fabs(v));
        if (p2 > 0.0f) {
            const float scale = 1.0f / p2;
            for (float& v : y) v *= scale;
        } else {
            y.clear();
        }
    }
    const std::size_t n = y.size();

    // 2. Envelope: peak per 256-sample block, over the analysis window.
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    // The last block may be partial: 300 samples make two blocks, the second holding 44.
    std::vector<double> env(blocks, 0.0);
    for (std::size_t i = 0; i < n; ++i) env[i / kBlock] = std::max(env[i / kBlock], static_cast<double>(std::fabs(y[i])));
    // The window is rounded down to whole blocks, so 17640 samples give 68. K is at least 1 for a
    // non-empty hit, which the read of env[0] below depends on.
    const std::size_t K = std::min(std::max<std::size_t>(1, W / kBlock), blocks);

    // 3. Attack and decay: values 0 to 7.
    if (n > 0) {
        const std::size_t N50 = std::min(n, kAttackSamples);
        double E50 = 0, E5 = 0;
        float pk = 0.0f;
        for (std::size_t i = 0; i < N50; ++i) {
            const double v = y[i];
            E50 += v * v;
            if (i < std::min(N50, kEarlySamples)) E5 += v * v;
            pk = std::max(pk, std::fabs(y[i]));
        }
        const double rms50 = std::sqrt(E50 / static_cast<double>(N50));
        // N50 marks a threshold not yet reached. The thresholds refer to the peak within the first
        // 50 ms, which can be below 1 when the hit swells later.
        std::size_t i10 = N50, i90 = N50;
        for (std::size_t i = 0; i < N50; ++i) {
            if (i10 == N50 && std::fabs(y[i]) >= 0.1f * pk) i10 = i;
            if (i90 == N50 && std::fabs(y[i]) >= 0.9f * pk) i90 = i;
        }
        // Rise time from 10% to 90% of that peak. Indices 32 and 76 give 44 samples, about 1 ms,
        // and a value near -3; when both fall on the same sample the 0.1 ms floor gives -4.
        const double T = (i10 < i90 && i90 < N50) ? static_cast<double>(i90 - i10) / kRate : 1e-4;
        d[0] = std::log10(std::max(1e-4, T));
        d[1] = E50 > kEps ? E5 / E50 : 0.0;
        d[2] = rms50 > kEps ? static_cast<double>(pk) / rms50 : 0.0;

        std::size_t o = 0;
        double S = env[0];
        for (std::size_t j = 1; j < K; ++j) {
            if (env[j] > S) {
                S = env[j];
                o = j;
            }
        }
        if (S > kEps) {
            double weighted = 0, energy = 0;
            for (std::size_t j = 0; j < K; ++j) {
                weighted += static_cast<double>(j) * kBlockSeconds * env[j] * env[j];
                energy += env[j] * env[j];
            }
            d[3] = energy > kEps ? weighted / energy : 0.0;

            std::size_t decayEnd = K;
            // Three blocks in a row must fall below 1% of the peak (-40 dB), so a brief dip does
            // not end the decay. If that does not happen, the end of the analysed blocks counts.
            // The time runs from the start of the conditioned hit, not from the peak.
            for (std::size_t j = o; j + 2 < K; ++j) {
                if (env[j] < 0.01 * S && env[j + 1] < 0.01 * S && env[j + 2] < 0.01 * S) {
                    decayEnd = j;
                    break;
                }
            }
            d[4] = static_cast<double>(decayEnd) * kBlockSeconds;

            std::size_t stop = K;
            for (std::size_t j = o; j < K; ++j) {
                if (env[j] < 0.1 * S) {
                    stop = j;
                    break;
                }
            }
            // The line fit needs at least three blocks. The subtraction cannot wrap, because block
            // o holds the peak itself and so stop is greater than o.
            if (stop - o > 2) {
                const double m = static_cast<double>(stop - o);
                double st = 0, sy = 0, sty = 0, stt = 0;
                for (std::size_t j = o; j < stop; ++j) {
                    const double t = static_cast<double>(j - o) * kBlockSeconds;
                    const double v = 20.0 * std::log10(env[j] + kEps);
                    st += t;
                    sy += v;
                    sty += t * v;
                    stt += t * t;
                }
                // Least-squares line through level in dB against seconds since the peak block. A
                // fall of 20 dB over 10 blocks (58 ms) is a slope of about -345 dB/s; value 6 is
                // the RMS distance from that line in dB.
                const double denominator = m * stt - st * st;
                const double slope = denominator > kEps ? (m * sty - st * sy) / denominator : 0.0;
                const double intercept = (sy - slope * st) / m;
                double residual = 0;
                for (std::size_t j = o; j < stop; ++j) {
                    const double t = static_cast<double>(j - o) * kBlockSeconds;
                    const double e = 20.0 * std::log10(env[j] + kEps) - slope * t - intercept;
                    residual += e * e;
                }
                d[5] = slope;
                d[6] = std::sqrt(residual / m);
            }

            double late = 0, early = 0;
            // The conditional picks which sum to add to. With an odd count the middle block counts
            // as late: for K = 5, blocks 0 and 1 are early and 2 to 4 late.
            for (std::size_t j = 0; j < K; ++j) (j >= K / 2 ? late : early) += env[j] * env[j];
            d[7] = std::log10((late + kEps) / (early + kEps));
        }
    }

    // 4-5. Spectral shape per frame: values 8 to 27.
    const FrameSpectra spectra = analyzeFrames(y, std::min(W, n));
    const std::size_t F = spectra.frames.size();
    std::vector<SpectralRow> rows;
    rows.reserve(F);
    for (const auto& m : spectra.frames) rows.push_back(spectralRow(m));
    for (int field = 0; field < kFieldCount; ++field) {
        double mean = 0;
        for (const SpectralRow& r : rows) mean += r.field(field);
        mean /= static_cast<double>(F);
        double var = 0;
        for (const SpectralRow& r : rows) var += (r.field(field) - mean) * (r.field(field) - mean);
        d[static_cast<std::size_t>(8 + field)] = mean;
        // Population deviation, dividing by F, so a hit with a single frame gives 0.
        d[static_cast<std::size_t>(16 + field)] = std::sqrt(var / static_cast<double>(F));
    }
    auto meanOf = [&](int field, std::size_t first, std::size_t last) {
        double total = 0;
        for (std::size_t f = first; f < last; ++f) total += rows[f].field(field);
        return total / static_cast<double>(last - first);
    };
    const std::size_t early = std::min(F, kEarlyFrames);
    d[24] = meanOf(Centroid, 0, early);
    d[25] = meanOf(Flatness, 0, early);
    // Frames after the attack exist from 3328 samples on (ten frames). Shorter hits repeat the
    // early value, which avoids an empty range in meanOf.
    d[26] = F > kEarlyFrames ? meanOf(Centroid, kEarlyFrames, F) : d[24];
    d[27] = F > kEarlyFrames ? meanOf(Flatness, kEarlyFrames, F) : d[25];

    // 6. Average power spectrum.
    std::vector<double> P(kBins, 0.0);
    for (const auto& m : spectra.frames)
        for (std::size_t k = 0; k < kBins; ++k) P[k] += m[k] * m[k];
    for (double& v : P) v /= static_cast<double>(F);

    // Band balance: values 28 to 36.
    static constexpr double kBandEdges[10] = {30, 80, 150, 300, 600, 1200, 2500, 5000, 10000, 20000};
    double bandEnergy[9] = {};
    for (std::size_t k = 0; k < kBins; ++k) {
        const double f = binHz(k);
        for (int b = 0; b < 9; ++b) {
            // Bands include their lower edge and exclude the upper one, so a bin counts once at
            // most; bins below 30 Hz or from 20 kHz up count in none. The lowest band holds just
            // bin 1, at 43 Hz.
            if (f >= kBandEdges[b] && f < kBandEdges[b + 1]) bandEnergy[b] += P[k];
        }
    }
    double total = kEps;
    for (double e : bandEnergy) total += e;
    // Shares are relative to the nine bands' sum, not the whole spectrum. Half of the energy gives
    // about -0.30, and the added 1e-6 stops an empty band at -6.
    for (int b = 0; b < 9; ++b) d[static_cast<std::size_t>(28 + b)] = std::log10(bandEnergy[b] / total + 1e-6);

    // 7. Mel cepstrum: values 37 to 49.
    double edges[kMelEdges];
    for (int i = 0; i < kMelEdges; ++i) {
        // Edges are equally spaced in mel and converted back to Hz, from 30 Hz at i = 0 to 16000
        // Hz at i = 27.
        edges[i] = 700.0 * (std::pow(10.0, (static_cast<double>(i) * kMelSpan / 27.0 + kMel30Hz) / 2595.0) - 1.0);
    }
    double Lb[kMelBands];
    for (int b = 0; b < kMelBands; ++b) {
        const double lo = edges[b], mid = edges[b + 1], hi = edges[b + 2];
        double acc = 0;
        for (std::size_t k = 0; k < kBins; ++k) {
            const double f = binHz(k);
            double w = 0;
            if (lo < f && f <= mid) {
                w = (f - lo) / std::max(kEps, mid - lo);
            } else if (mid < f && f < hi) {
                w = (hi - f) / std::max(kEps, hi - mid);
            }
            acc += w * P[k];
        }
        Lb[b] = std::log(acc + kEps);
    }
    // A cosine transform of the log band energies. Starting at q = 1 skips the constant term, so
    // the overall level, which shifts all the logarithms alike, cancels out apart from the small
    // floor.
    for (int q = 1; q <= kCepstra; ++q) {
        double c = 0;
        for (int b = 0; b < kMelBands; ++b) {
            c += Lb[b] * std::cos(std::numbers::pi * q * (b + 0.5) / kMelBands);
        }
        d[static_cast<std::size_t>(36 + q)] = kCepstrumScale * c;
    }

    // 8. Low resonance: values 50 to 52.
    std::size_t kp = kLowFirst;
    std::vector<double> low;
    for (std::size_t k = kLowFirst; k <= kLowLast; ++k) {
        if (P[k] > P[kp]) kp = k;
        low.push_back(P[k]);
    }
    // A maximum at the last searched bin is rejected because the power may still be rising beyond
    // it. A maximum at bin 1 is accepted, as bin 0 exists for the interpolation.
    if (kp < kLowLast && P[kp] > kEps) {
        const double fp = (static_cast<double>(kp) + parabolicOffset(P[kp - 1], P[kp], P[kp + 1])) * kRate / 1024.0;
        d[50] = log2p(fp);
        d[51] = 10.0 * std::log10((P[kp] + kEps) / (middleOf(low) + kEps));
        double E = kEps;
        for (std::size_t k = 0; k < kBins; ++k) {
            if (binHz(k) >= 40.0 && binHz(k) <= 4000.0) E += P[k];
        }
        double H = 0;
        // fp is finite for finite input; a NaN sample must not turn into a bin
        // index far outside the spectrum.
        for (int h = 1; h <= 3 && std::isfinite(fp); ++h) {
            // Sums seven bins around each of the first three multiples of the resonance, clipped
            // to the spectrum. At 60 Hz the centres are bins 1, 3 and 4, giving bins 0 to 4, 0 to
            // 6 and 1 to 7.
            const long g = std::lround(h * fp * 1024.0 / kRate);
            const long first = std::max(0L, g - 3);
            const long last = std::min(g + 3, static_cast<long>(kBins) - 1);
            for (long j = first; j <= last; ++j) H += P[static_cast<std::size_t>(j)];
        }
        // Low resonances make these ranges overlap, so shared bins are added more than once, and
        // bin 0 can enter H without being in E. The cap keeps the share at 1 or below.
        d[52] = std::min(1.0, H / E);
    }

    // 9. Resonance spectra: values 53 to 56.
    computeDescriptor(y, params, d);
    return d;
}

}  // namespace tw6::lib
