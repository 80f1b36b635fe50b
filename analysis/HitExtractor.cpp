#include "analysis/HitExtractor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

#include "analysis/Fft.h"
#include "analysis/HitLocation.h"

namespace tw6::detect {

namespace {

using Index = std::int64_t;

// Below this many samples there is not enough signal for the onset analysis
// (two 2048-point frames either side of a candidate).
constexpr std::size_t kMinSamples = 4096;

// Rates outside this band are not audio this system records (as the hit
// measurement bounds them); they also keep every length below, in samples,
// frames or bins, a number an index holds.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;

// Onset analysis: 2048-point frames every 256 samples, in 96 log bands.
constexpr int kFrameOrder = 11;
constexpr Index kFrameSize = 2048;
constexpr Index kFrameHop = 256;
constexpr int kNoveltyBands = 96;

// Noise and attack spectra: 1024-point frames, 513 bins.
constexpr int kSpectrumOrder = 10;
constexpr Index kSpectrumSize = 1024;
constexpr std::size_t kSpectrumBins = 513;

constexpr float kMinus10Db = 0.31622776f;      // amplitude ratio of -10 dB
constexpr float kMinus1Db = 0.8912509f;        // amplitude ratio of -1 dB
constexpr float kPlus10Db = 3.1622777f;        // amplitude ratio of +10 dB
constexpr float kPlus3Db = 1.4125376f;         // amplitude ratio of +3 dB
constexpr float kMinus54Db = 0.0019952623f;    // amplitude ratio of -54 dB
constexpr float kMinus45Dbfs = 0.0056234132f;  // quietest peak a hit may have
constexpr double kPlus6DbPower = 3.9810717;    // power ratio of +6 dB
constexpr float kTiny = 1e-7f;                 // keeps ratios and logs finite on silence

// Element at index floor(q * (N - 1)) of the sorted values; 0 for none.
template <typename T>
T percentile(std::vector<T> values, double q) {
    if (values.empty()) return T(0);
    const auto index = static_cast<std::size_t>(std::floor(q * static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// Element at index floor(N / 2) of the sorted values: the upper of the two
// middle values for an even count. Callers never pass an empty list.
template <typename T>
T upperMedian(std::vector<T> values) {
    const std::size_t index = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

std::vector<float> hann(Index size, double denominator) {
    std::vector<float> w(static_cast<std::size_t>(size));
    for (Index m = 0; m < size; ++m) {
        w[static_cast<std::size_t>(m)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / denominator));
    }
    return w;
}

// The transforms, windows and frame buffers of one extract call. They belong
// to the call, not to the thread: a thread-local object with a destructor
// would have the C library register it on whatever thread first runs an
// extraction, which ends the process when memory runs out there.
struct Workspace {
    dsp::Fft frameFft;
    dsp::Fft spectrumFft;
    std::vector<float> frameWindow = hann(kFrameSize, 2047.0);
    std::vector<float> spectrumWindow = hann(kSpectrumSize, 1023.0);
    std::vector<float> frame;
    std::vector<float> magnitudes;
    std::vector<std::complex<float>> bins;

    Workspace() {
        frameFft.prepare(kFrameOrder);
        spectrumFft.prepare(kSpectrumOrder);
    }

    // Magnitudes of the 2048 samples of x from `first`, Hann-windowed;
    // samples outside x count as 0.
    const std::vector<float>& frameMagnitudes(const std::vector<float>& x, Index first) {
        return windowedMagnitudes(frameFft, frameWindow, x, first);
    }

    // The same over 1024 samples.
    const std::vector<float>& spectrumMagnitudes(const std::vector<float>& x, Index first) {
        return windowedMagnitudes(spectrumFft, spectrumWindow, x, first);
    }

private:
    const std::vector<float>& windowedMagnitudes(dsp::Fft& fft, const std::vector<float>& window,
                                                 const std::vector<float>& x, Index first) {
        const Index size = static_cast<Index>(fft.size());
        const Index n = static_cast<Index>(x.size());
        frame.assign(static_cast<std::size_t>(size), 0.0f);
        for (Index m = std::max<Index>(0, -first); m < size && first + m < n; ++m) {
            frame[static_cast<std::size_t>(m)] = x[static_cast<std::size_t>(first + m)] * window[static_cast<std::size_t>(m)];
        }
        magnitudes.resize(fft.binCount());
        bins.resize(fft.binCount());
        fft.magnitude(frame, magnitudes, bins);
        return magnitudes;
    }
};

Index truncIndex(double v) { return static_cast<Index>(std::trunc(v)); }

// Everything one extract call derives from the signal, shared by its steps.
struct Analysis {
    std::vector<float> x;  // the samples, non-finite ones as 0
    Index n = 0;
    double rate = 0;
    Index hop = 1;    // H: envelope hop, 0.5 ms
    Index block = 1;  // B: RMS block, 5 ms
    Index nEnv = 0;
    Index nBlk = 0;
    std::vector<float> env;
    std::vector<float> blockRms;
    float noiseFloor = 0;  // L
};

void buildEnvelope(Analysis& a) {
    const float release = static_cast<float>(std::exp(-1.0 / (0.025 * a.rate)));
    a.env.assign(static_cast<std::size_t>(a.nEnv), 0.0f);
    float state = 0.0f;
    for (Index i = 0; i < a.n; ++i) {
        const float v = std::fabs(a.x[static_cast<std::size_t>(i)]);
        state = v > state ? v : state * release;
        float& slot = a.env[static_cast<std::size_t>(i / a.hop)];
        slot = std::max(slot, state);
    }
}

void buildBlockRms(Analysis& a) {
    a.blockRms.assign(static_cast<std::size_t>(a.nBlk), 0.0f);
    for (Index b = 0; b < a.nBlk; ++b) {
        const Index first = b * a.block;
        const Index last = std::min(first + a.block, a.n);
        double energy = 0;
        for (Index i = first; i < last; ++i) {
            const double v = a.x[static_cast<std::size_t>(i)];
            energy += v * v;
        }
        a.blockRms[static_cast<std::size_t>(b)] = static_cast<float>(std::sqrt(energy / static_cast<double>(last - first)));
    }
    a.noiseFloor = percentile(a.blockRms, 0.05);
}

// The combined novelty c of every 256-sample frame and its threshold T.
std::vector<float> combinedNovelty(const Analysis& a, Workspace& ws, float& threshold) {
    const Index frames = (a.n + kFrameHop - 1) / kFrameHop;

    int edges[kNoveltyBands + 1];
    const double fmax = std::min(0.45 * a.rate, 16000.0);
    for (int i = 0; i <= kNoveltyBands; ++i) {
        const double f = 30.0 * std::pow(fmax / 30.0, static_cast<double>(i) / kNoveltyBands);
        const long bin = std::lround(f / a.rate * static_cast<double>(kFrameSize));
        edges[i] = static_cast<int>(std::clamp<long>(bin, 1, kFrameSize / 2));
    }

    // One row of 96 band values per frame, kept until the novelty is known.
    std::vector<float> bands(static_cast<std::size_t>(frames) * kNoveltyBands);
    for (Index k = 0; k < frames; ++k) {
        const std::vector<float>& mag = ws.frameMagnitudes(a.x, kFrameHop * k - kFrameSize / 2);
        float* row = &bands[static_cast<std::size_t>(k) * kNoveltyBands];
        for (int b = 0; b < kNoveltyBands; ++b) {
            const int lo = edges[b];
            const int hi = std::max(edges[b + 1], lo + 1);
            float total = 0.0f;
            for (int bin = lo; bin < hi; ++bin) total += mag[static_cast<std::size_t>(bin)];
            row[b] = std::log10(1.0f + 10.0f * total / static_cast<float>(hi - lo));
        }
    }

    std::vector<float> spectral(static_cast<std::size_t>(frames), 0.0f);
    std::vector<float> envelope(static_cast<std::size_t>(frames), 0.0f);
    for (Index k = 2; k < frames; ++k) {
        const float* row = &bands[static_cast<std::size_t>(k) * kNoveltyBands];
        const float* earlier = &bands[static_cast<std::size_t>(k - 2) * kNoveltyBands];
        float total = 0.0f;
        for (int b = 0; b < kNoveltyBands; ++b) {
            float ref = earlier[b];
            if (b > 0) ref = std::max(ref, earlier[b - 1]);
            if (b + 1 < kNoveltyBands) ref = std::max(ref, earlier[b + 1]);
            total += std::max(0.0f, row[b] - ref);
        }
        spectral[static_cast<std::size_t>(k)] = total / kNoveltyBands;

        const float cur = a.env[static_cast<std::size_t>(std::min(kFrameHop * k / a.hop, a.nEnv - 1))];
        const float prev = a.env[static_cast<std::size_t>(std::min(kFrameHop * (k - 2) / a.hop, a.nEnv - 1))];
        envelope[static_cast<std::size_t>(k)] = std::max(0.0f, std::log10(1.0f + 50.0f * cur) - std::log10(1.0f + 50.0f * prev));
    }

    const float pe = std::max(percentile(envelope, 0.95), 1e-6f);
    const float ps = std::max(percentile(spectral, 0.95), 1e-6f);
    std::vector<float> combined(static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < combined.size(); ++k) combined[k] = envelope[k] / pe + spectral[k] / ps;
    threshold = 0.12f * percentile(combined, 0.95);
    return combined;
}

// Onset samples, in order: local maxima of the novelty that stand T above
// their neighbourhood's mean, at least about 12 ms apart.
std::vector<Index> pickOnsets(const std::vector<float>& c, float threshold, double rate) {
    std::vector<Index> onsets;
    const Index frames = static_cast<Index>(c.size());
    if (frames < 7) return onsets;
    const Index gap = truncIndex(std::max(1.0, 0.012 * rate / static_cast<double>(kFrameHop)));
    Index previous = -1;
    for (Index k = 3; k <= frames - 4; ++k) {
        const float v = c[static_cast<std::size_t>(k)];
        if (!(v > 0.0f) || v < c[static_cast<std::size_t>(k - 1)] || v < c[static_cast<std::size_t>(k + 1)]) continue;
        const Index lo = std::max<Index>(0, k - 10);
        const Index hi = std::min(frames - 1, k + 3);
        float total = 0.0f;
        for (Index j = lo; j <= hi; ++j) total += c[static_cast<std::size_t>(j)];
        if (v < total / static_cast<float>(hi - lo + 1) + threshold) continue;
        if (previous >= 0 && k - previous < gap) continue;
        previous = k;
        onsets.push_back(kFrameHop * k + kFrameHop / 2);
    }
    return onsets;
}

// Mean magnitude spectrum of the quietest tenth of the 1024-sample blocks.
std::vector<float> measureNoiseSpectrum(const Analysis& a, Workspace& ws) {
    const Index blocks = a.n / kSpectrumSize;
    std::vector<float> rms(static_cast<std::size_t>(blocks));
    for (Index b = 0; b < blocks; ++b) {
        double energy = 0;
        for (Index i = b * kSpectrumSize; i < (b + 1) * kSpectrumSize; ++i) {
            const double v = a.x[static_cast<std::size_t>(i)];
            energy += v * v;
        }
        rms[static_cast<std::size_t>(b)] = static_cast<float>(std::sqrt(energy / kSpectrumSize));
    }
    const float limit = percentile(rms, 0.10);
    std::vector<float> sum(kSpectrumBins, 0.0f);
    int used = 0;
    for (Index b = 0; b < blocks; ++b) {
        if (rms[static_cast<std::size_t>(b)] > limit) continue;
        const std::vector<float>& mag = ws.spectrumMagnitudes(a.x, b * kSpectrumSize);
        for (std::size_t k = 0; k < kSpectrumBins; ++k) sum[k] += mag[k];
        ++used;
    }
    for (float& v : sum) v /= static_cast<float>(std::max(used, 1));
    return sum;
}

}  // namespace

LocatedOnset locateOnset(const EnvelopeView& view, Index o, Index prevPeak, Index prevStart) {
    const std::span<const float> env = view.env;
    const std::span<const float> x = view.samples;
    auto e = [&](Index j) { return env[static_cast<std::size_t>(j)]; };
    const double rate = view.rate;
    const Index H = view.hop;
    const Index n = static_cast<Index>(x.size());
    const Index nEnv = static_cast<Index>(env.size());

    // 1. Window around the onset, never reaching back into the previous hit.
    const Index a0 = std::max((o - truncIndex(0.016 * rate)) / H, prevPeak + 1);
    const Index a1 = std::min((o + truncIndex(0.04 * rate)) / H, nEnv - 1);
    if (a1 <= a0 + 1) return {};

    // 2. Envelope peak; stop once the envelope has fallen 10 dB after the onset.
    Index p = a0;
    float v = e(a0);
    for (Index j = a0; j <= a1; ++j) {
        if (j * H > o && e(j) < kMinus10Db * v) break;
        if (e(j) > v) {
            v = e(j);
            p = j;
        }
    }

    // 3. What the envelope looked like before the attack.
    Index r0 = (o - truncIndex(0.08 * rate)) / H;
    if (r0 < 1) r0 = 0;
    const Index r1 = std::min(std::max((o - truncIndex(0.01 * rate)) / H, r0 + 1), nEnv);
    float floor = kTiny * kPlus3Db;
    float med = 0.0f;
    if (r1 > r0) {
        const std::vector<float> pre(env.begin() + r0, env.begin() + r1);
        floor = std::max(percentile(pre, 0.10), kTiny) * kPlus3Db;
        med = percentile(pre, 0.5);
    }
    float snr = 20.0f * std::log10(std::max(v, kTiny) / std::max(med, kTiny));

    // 4. Back from the peak to the floor; failing that, to the window's minimum.
    Index s = p;
    while (s > a0 && e(s) > floor) --s;
    if (e(s) > floor) {
        s = static_cast<Index>(std::min_element(env.begin() + a0, env.begin() + p + 1) - env.begin());
        snr = 20.0f * std::log10(std::max(v, kTiny) / std::max(e(s), kTiny));
        if (snr < 10.0f) snr = 0.0f;
    }

    // 5. A flam or grace note before the main stroke: start at the dip before
    // an attack at least 10 dB above the first one.
    if (s < p) {
        const Index minDip = std::max<Index>(1, truncIndex(0.008 * rate / static_cast<double>(H)));
        float top = e(s);
        float first = 0.0f;
        Index dip = -1;
        float dipValue = 0.0f;
        Index candidate = -1;
        for (Index j = s + 1; j <= p; ++j) {
            const float x = e(j);
            if (dip < 0) {
                if (x > top) {
                    top = x;
                } else if (x <= kMinus1Db * top) {
                    dip = j;
                    dipValue = x;
                    first = top;
                }
            } else if (x < dipValue) {
                dip = j;
                dipValue = x;
            } else if (x >= kPlus10Db * first) {
                if (dip - s >= minDip) candidate = dip;
                dip = -1;
                top = x;
            }
        }
        if (candidate >= 0) s = candidate;
    }

    // 6. The first point that rises steeply and keeps rising.
    const float r = std::pow(10.0f, std::min(10.0f * std::log10(v / floor), 4.0f) / 20.0f);
    const Index riseLen = std::max<Index>(1, truncIndex(0.003 * rate / static_cast<double>(H)));
    const Index holdLen = std::max<Index>(1, truncIndex(0.006 * rate / static_cast<double>(H)));
    auto stepBack = [&] {
        while (s > a0 && e(s) > e(s - 1)) --s;
    };
    stepBack();
    Index accepted = -1;
    for (Index c = s; c < p && accepted < 0; ++c) {
        Index j = -1;
        for (Index i = c + 1; i <= std::min(c + riseLen, p); ++i) {
            if (e(i) >= r * e(c)) {
                j = i;
                break;
            }
        }
        if (j < 0) continue;
        bool keepsRising = j >= p;
        for (Index i = j + 1; !keepsRising && i <= std::min(j + holdLen, p); ++i) keepsRising = e(i) > e(i - 1);
        if (keepsRising) accepted = c;
    }
    s = accepted >= 0 ? accepted : p;
    stepBack();

    // 7. Back to the zero crossing just before the attack point.
    const Index t = s * H;
    Index lower = t - truncIndex(0.0004 * rate);
    if (lower < 2) lower = 1;
    Index start = t;
    for (Index i = t; i > lower; --i) {
        if ((x[static_cast<std::size_t>(i)] > 0.0f) != (x[static_cast<std::size_t>(i - 1)] > 0.0f)) {
            start = i;
            break;
        }
    }
    start = std::clamp<Index>(start, 0, n - 1);

    // 8. Acceptance.
    if (prevPeak >= 0 && o / H <= prevPeak) return {};
    if (snr < 6.0f) return {};
    if (prevStart >= 0 && start - prevStart < truncIndex(0.012 * rate)) return {};
    return {start, p};
}

namespace {

// Energy in dB of 12 attack bands from 60 Hz to 12 kHz (edge f_X = 60 * 200^(X/12)).
double bandEdgeHz(int x) { return 60.0 * std::pow(200.0, static_cast<double>(x) / kHitBandCount); }

}  // namespace

std::vector<ExtractedHit> HitExtractor::extract(std::span<const float> samples, double sampleRate) {
    if (samples.size() < kMinSamples || !(sampleRate >= kMinRate && sampleRate <= kMaxRate)) return {};
    rate = sampleRate;

    Workspace ws;
    Analysis a;
    // A NaN would poison every percentile and maximum below; an infinity every
    // sum. Neither is sound, so both count as silence.
    a.x.assign(samples.begin(), samples.end());
    for (float& v : a.x) {
        if (!std::isfinite(v)) v = 0.0f;
    }
    a.n = static_cast<Index>(a.x.size());
    a.rate = rate;
    a.hop = std::lround(0.0005 * rate);
    if (a.hop < 2) a.hop = 1;
    a.block = std::lround(0.005 * rate);
    if (a.block < 2) a.block = 1;
    a.nEnv = (a.n + a.hop - 1) / a.hop;
    a.nBlk = (a.n + a.block - 1) / a.block;

    buildEnvelope(a);
    buildBlockRms(a);
    float threshold = 0.0f;
    const std::vector<float> novelty = combinedNovelty(a, ws, threshold);
    const std::vector<Index> onsets = pickOnsets(novelty, threshold, rate);
    noiseSpectrum = measureNoiseSpectrum(a, ws);

    std::vector<ExtractedHit> hits;
    Index prevPeak = -1;
    Index prevStart = -1;
    for (Index o : onsets) {
        const LocatedOnset found = locateOnset({a.x, a.env, a.hop, a.rate}, o, prevPeak, prevStart);
        if (found.start < 0) continue;
        ExtractedHit hit;
        hit.start = found.start;
        hits.push_back(std::move(hit));
        prevPeak = found.peak;
        prevStart = found.start;
    }

    // Describe: the end where the decay has sunk into the noise, peak, RMS and
    // the attack bands. Run again after rejection, so that each end is bounded
    // by the next hit that remains.
    auto describe = [&](std::vector<ExtractedHit>& list) {
        const Index W = truncIndex(0.06 * rate / static_cast<double>(a.block));
        const Index run = std::max<Index>(1, W);
        const float L = a.noiseFloor;
        for (std::size_t h = 0; h < list.size(); ++h) {
            ExtractedHit& hit = list[h];
            const Index start = hit.start;
            const Index next = h + 1 < list.size() ? list[h + 1].start : a.n;

            const Index b0 = start / a.block;
            const Index b1 = std::min(b0 + W + 1, a.nBlk);
            const Index bp = static_cast<Index>(std::max_element(a.blockRms.begin() + b0, a.blockRms.begin() + b1) -
                                                a.blockRms.begin());
            float pk = 0.0f;
            for (Index i = start; i < std::min(b1 * a.block, a.n); ++i) pk = std::max(pk, std::fabs(a.x[static_cast<std::size_t>(i)]));
            const float quiet = std::max(pk * kMinus54Db, 2.0f * L);
            const Index limit = std::min({start + truncIndex(6.0 * rate), next - truncIndex(0.001 * rate), a.n});

            Index end = -1;
            Index quietCount = 0;
            for (Index q = bp + 1; q < a.nBlk && q * a.block < limit; ++q) {
                const float rms = a.blockRms[static_cast<std::size_t>(q)];
                const bool isQuiet = std::sqrt(std::max(0.0f, rms * rms - L * L)) < quiet;
                quietCount = isQuiet ? quietCount + 1 : 0;
                if (quietCount == run) {
                    end = std::min((q - run + 2) * a.block, limit);
                    break;
                }
            }
            if (end < 0) end = std::max(limit, start + 1);
            hit.end = end;

            float peak = 0.0f;
            double energy = 0.0;
            for (Index i = start; i < end; ++i) {
                const float v = a.x[static_cast<std::size_t>(i)];
                peak = std::max(peak, std::fabs(v));
                energy += static_cast<double>(v) * v;
            }
            hit.peak = peak;
            hit.rms = static_cast<float>(std::sqrt(energy / static_cast<double>(std::max<Index>(1, end - start))));

            const std::vector<float> pre = ws.spectrumMagnitudes(a.x, start - kSpectrumSize);
            const std::vector<float>& post = ws.spectrumMagnitudes(a.x, start);
            bandFloor.assign(kHitBandCount, 0.0f);
            hit.bands.assign(kHitBandCount, 0.0f);
            for (int X = 0; X < kHitBandCount; ++X) {
                const Index lo = std::max<Index>(1, truncIndex(bandEdgeHz(X) * kSpectrumSize / rate));
                const Index hi = std::min<Index>(truncIndex(bandEdgeHz(X + 1) * kSpectrumSize / rate) + 1, kSpectrumBins);
                double P = 0.0;
                double Q = 0.0;
                for (Index k = lo; k < hi; ++k) {
                    const double po = post[static_cast<std::size_t>(k)];
                    const double pr = pre[static_cast<std::size_t>(k)];
                    const double no = static_cast<std::size_t>(k) < noiseSpectrum.size() ? noiseSpectrum[static_cast<std::size_t>(k)] : 0.0;
                    P += po * po;
                    Q += std::max(pr * pr, no * no);
                }
                bandFloor[static_cast<std::size_t>(X)] = static_cast<float>(10.0 * std::log10(kPlus6DbPower * Q + 1e-20));
                hit.bands[static_cast<std::size_t>(X)] = (lo < hi && P > kPlus6DbPower * Q)
                                                             ? static_cast<float>(10.0 * std::log10(P + 1e-20))
                                                             : std::numeric_limits<float>::quiet_NaN();
            }
            hit.floors = bandFloor;
        }
    };

    describe(hits);
    std::erase_if(hits, [&](const ExtractedHit& h) {
        return !(h.end > h.start && static_cast<double>(h.end - h.start) >= 0.015 * rate && h.peak >= kMinus45Dbfs);
    });
    if (hits.size() > 5) hits = rejectForeign(std::move(hits));
    describe(hits);
    return hits;
}

namespace {

using Spectrum = std::vector<double>;  // 12 band values in dB, NaN where undefined

Spectrum referenceSpectrum(const std::vector<ExtractedHit>& hits, const std::vector<std::size_t>& set) {
    Spectrum ref(kHitBandCount, std::numeric_limits<double>::quiet_NaN());
    for (int X = 0; X < kHitBandCount; ++X) {
        std::vector<double> values;
        for (std::size_t i : set) {
            const float b = hits[i].bands[static_cast<std::size_t>(X)];
            if (!std::isnan(b)) values.push_back(b);
        }
        if (2 * values.size() < set.size() || values.empty()) continue;
        ref[static_cast<std::size_t>(X)] = upperMedian(values);
    }
    return ref;
}

// Spectral distance in dB of a hit to a reference, after matching levels; -1
// when fewer than two bands can be compared.
double distance(const ExtractedHit& h, const Spectrum& ref) {
    std::vector<double> diffs;
    for (int X = 0; X < kHitBandCount; ++X) {
        const double hb = h.bands[static_cast<std::size_t>(X)];
        const double rb = ref[static_cast<std::size_t>(X)];
        if (!std::isnan(hb) && !std::isnan(rb)) diffs.push_back(hb - rb);
    }
    if (diffs.size() < 2) return -1.0;
    const double offset = upperMedian(diffs);
    double sum = 0.0;
    int counted = 0;
    for (int X = 0; X < kHitBandCount; ++X) {
        const double hb = h.bands[static_cast<std::size_t>(X)];
        const double rb = ref[static_cast<std::size_t>(X)];
        if (std::isnan(rb)) continue;
        if (!std::isnan(hb)) {
            sum += (hb - rb - offset) * (hb - rb - offset);
            ++counted;
        } else if (rb + offset > h.floors[static_cast<std::size_t>(X)] + 6.0) {
            // The reference expects energy here that the hit lacks.
            const double missing = rb + offset - h.floors[static_cast<std::size_t>(X)];
            sum += missing * missing;
            ++counted;
        }
    }
    return std::sqrt(sum / std::max(1, counted));
}

double nearest(const ExtractedHit& h, const std::vector<Spectrum>& refs) {
    double best = -1.0;
    for (const Spectrum& ref : refs) {
        const double d = distance(h, ref);
        if (d >= 0.0 && (best < 0.0 || d < best)) best = d;
    }
    return best;
}

}  // namespace

std::vector<ExtractedHit> HitExtractor::rejectForeign(std::vector<ExtractedHit> hits) const {
    const std::size_t count = hits.size();
    if (count <= 5) return hits;

    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hits[a].peak > hits[b].peak; });
    const std::size_t R = static_cast<std::size_t>(std::max(3L, std::lround(0.3 * static_cast<double>(count))));
    const std::vector<std::size_t> referenceSet(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(R));

    std::vector<double> level(count);
    for (std::size_t i = 0; i < count; ++i) level[i] = 20.0 * std::log10(static_cast<double>(hits[i].peak) + 1e-9);

    std::vector<Spectrum> references{referenceSpectrum(hits, referenceSet)};

    std::vector<double> referenceLevels;
    for (std::size_t i : referenceSet) referenceLevels.push_back(level[i]);
    const double loudLimit = upperMedian(referenceLevels) - 12.0;
    std::vector<std::size_t> loud;
    for (std::size_t i : order) {
        if (level[i] < loudLimit) break;
        loud.push_back(i);
    }

    // Loud hits of a second (or third) kind, e.g. the other articulation of a
    // two-headed recording, become references of their own.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::size_t> collected;
        for (std::size_t i : loud) {
            if (nearest(hits[i], references) >= 6.0) collected.push_back(i);
        }
        if (collected.size() < 3) break;
        references.push_back(referenceSpectrum(hits, collected));
    }

    std::vector<double> dist(count);
    for (std::size_t i = 0; i < count; ++i) dist[i] = nearest(hits[i], references);

    std::vector<double> A;
    for (std::size_t i : referenceSet)
        if (dist[i] >= 0.0) A.push_back(dist[i]);
    std::size_t all = 0;
    for (double d : dist)
        if (d >= 0.0) ++all;
    if (all <= 5 || A.size() < 3) return hits;

    const double mA = upperMedian(A);
    std::vector<double> deviations;
    for (double d : A) deviations.push_back(std::fabs(d - mA));
    const double mad = 1.4826 * upperMedian(deviations);
    const double limit = std::max(6.0, mA + 4.0 * std::max(mad, 0.5));
    std::vector<double> typicalLevels;
    for (std::size_t i = 0; i < count; ++i)
        if (dist[i] >= 0.0 && dist[i] < limit) typicalLevels.push_back(level[i]);
    const double typical = typicalLevels.empty() ? -1e9 : upperMedian(typicalLevels);

    std::vector<ExtractedHit> kept;
    for (std::size_t i = 0; i < count; ++i) {
        if (dist[i] >= limit && level[i] < typical) continue;
        kept.push_back(std::move(hits[i]));
    }
    return kept;
}

}  // namespace tw6::detect
