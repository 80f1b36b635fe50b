/*
 * Turns one or more prepared hits into the bytes of a physical profile card. cardFromHits
 * normalises the hits, then runs three kinds of job in parallel: a time-frequency picture
 * (rawPicture), the spectra and levels of growing prefixes of the hit (fillStrikePrefix), and the
 * analyses of its leading windows (fillStrikeWindow). The jobs share the read-only normalised
 * hits, write to separate parts of the results and use one FFT workspace per worker. Once they
 * have all ended, finishStrike makes the prefix values relative, combine merges the pictures, and
 * encodeCard builds the card. NaN marks a value the hit was too short to give, and it has to
 * survive every step up to the encoder.
 */
#include "analysis/CardKernels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "analysis/CardCoding.h"
#include "analysis/PhysicalGeometry.h"
#include "analysis/PhysicalTransform.h"
#include "analysis/WindowAnalysis.h"
#include "format/FirstFailureRun.h"
#include "format/Result.h"

namespace tw6::physical {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kRate = geometry::kAnalysisRate;

// Picture frames: 512 points every 64 samples; hits shorter than one hop
// are padded to it.
constexpr std::size_t kPictureFrame = 512;
constexpr std::size_t kPictureHop = 64;
constexpr double kPictureFloorDb = -66.0;
// Slots 0..2 (up to 9 ms) carry the attack that sets the reference power.
constexpr int kReferenceSlots = 3;
// Envelope blocks of 255 samples (5.8 ms).
constexpr std::size_t kEnvelopeBlock = 255;
// The spread of a band with no value to compare.
constexpr double kUnknownSpread = 3.0;

// Prefixes of the strike: 6, 12, 24, 48, 96, 192, 384, 768 ms and 1.2 s.
constexpr std::array<std::size_t, kStrikePrefixes> kSpectrumFrames = {265, 529, 1058, 2117, 4234,
                                                                     8467, 16934, 33869, 52920};
// The strike's three windows: the whole hit, its first 2304 and 1058 samples.
constexpr std::array<std::size_t, kWindowsPerStrike> kWindowLengths = {kMaxHitSamples, 2304, 1058};
// The shortest prefix, 265 samples, already rounds up to 512, so this floor takes effect only if a
// prefix of 256 samples or fewer is added.
constexpr std::size_t kMinStrikeFft = 512;

// Values on the card's quarter-dB grid; NaN and infinities pass unchanged.
float quarter(double v) {
    // 0.3 becomes 1.2, rounds to 1 and gives 0.25. Multiples of a quarter are exact in single
    // precision, which matters because the table writer refuses a value that does not equal its
    // code times the scale.
    const auto f = static_cast<float>(v);
    return std::isfinite(f) ? std::rint(f * 4.0f) * 0.25f : f;
}

// 265 gives 512 and 529 gives 1024; 0 and 1 both give 1.
int powerOfTwoAtLeast(std::size_t n) {
    int p = 1;
    while (static_cast<std::size_t>(p) < n) p *= 2;
    return p;
}

// Median of finite values (sorted here: never given NaN).
double median(std::vector<double>& list) {
    // Sorts the caller's list in place, and the list must not be empty: with no elements, list[k -
    // 1] would read out of bounds. An even count takes the mean of the two middle values, so 1, 2,
    // 3, 10 gives 2.5.
    std::sort(list.begin(), list.end());
    const std::size_t k = list.size() / 2;
    return list.size() % 2 ? list[k] : (list[k - 1] + list[k]) * 0.5;
}

// Relative to the largest finite value, on the quarter grid.
template <typename Row>
void relativeToTop(std::span<Row> rows) {
    // One top serves all rows, so level differences between rows survive. With a top of -3, a
    // value of -12.1 becomes -9.1 and is rounded to -9. If nothing is finite the top stays at
    // minus infinity and NaN entries remain NaN.
    float top = -std::numeric_limits<float>::infinity();
    for (const auto& row : rows)
        for (float v : row)
            if (std::isfinite(v)) top = std::max(top, v);
    for (auto& row : rows)
        for (float& v : row) {
            const float d = v - top;
            v = std::isfinite(d) ? std::rint(d * 4.0f) * 0.25f : d;
        }
}

}  // namespace

// Scales the hit to a peak of 1, so the card does not depend on how loud the hit was recorded. An
// empty or overlong hit throws E8219 and a NaN or infinity E8220. A peak of 1e-9 or less leaves
// the samples as they are, which avoids dividing by zero or blowing up residue.
std::vector<double> normalized(std::span<const float> hit) {
    if (hit.empty() || hit.size() > kMaxHitSamples)
        throw std::invalid_argument(tw6::fmt::errdetail::coded(8219));
    float peak = 0.0f;
    for (float v : hit) {
        if (!std::isfinite(v)) throw std::invalid_argument(tw6::fmt::errdetail::coded(8220));
        peak = std::max(peak, std::fabs(v));
    }
    std::vector<double> out(hit.size());
    for (std::size_t i = 0; i < hit.size(); ++i) out[i] = peak > 1e-9 ? hit[i] / peak : hit[i];
    return out;
}

RawPicture rawPicture(std::span<const double> input, int kind, dsp::FftWorkspace& workspace) {
    std::vector<double> x(input.begin(), input.end());
    if (x.size() < kPictureHop) x.resize(kPictureHop, 0.0);
    const std::size_t n = x.size();
    // Upper edges of the time slots in milliseconds; a kind outside 0..4 uses the edges of kind 3.
    const auto& edges = geometry::pictureTimes()[kind >= 0 && kind < 5 ? kind : 3];
    // The small addition lets a slot that ends exactly where the hit ends still count as covered.
    const double duration = static_cast<double>(n) * 1000.0 / kRate + 1e-6;
    const auto& hann = geometry::pictureHann();
    const auto& bands = geometry::pictureBins();

    RawPicture pic;
    pic.tail.fill(kNaN);
    std::array<int, kPictureSlots> counts{};
    // Rounds up, so that the last samples are covered by a zero-padded frame: 512 samples give one
    // frame, 513 to 576 give two.
    const std::size_t frames = 1 + (std::max(n, kPictureFrame) - 449) / kPictureHop;
    std::vector<double> frame(kPictureFrame);
    for (std::size_t j = 0; j < frames; ++j) {
        const std::size_t start = kPictureHop * j;
        const double t = (static_cast<double>(start + kPictureFrame / 2) / kRate) * 1000.0;
        const auto slotIt = std::find_if(edges.begin(), edges.end(), [&](double edge) { return t < edge; });
        // A frame belongs to the slot that holds its centre. Slots that end after the hit are left
        // unfilled instead of being averaged from the part that exists, so a short hit shows NaN
        // there and not a false decay.
        if (slotIt == edges.end() || *slotIt > duration) continue;
        const auto a = static_cast<std::size_t>(slotIt - edges.begin());
        for (std::size_t i = 0; i < kPictureFrame; ++i) frame[i] = start + i < n ? x[start + i] * hann[i] : 0.0;
        const std::vector<std::complex<double>> spectrum =
            workspace.transform(static_cast<int>(kPictureFrame)).forward(frame, workspace);
        std::array<double, kPictureFrame / 2 + 1> p{};
        for (std::size_t k = 0; k < p.size(); ++k) {
            const double m = std::hypot(spectrum[k].real() / 256.0, spectrum[k].imag() / 256.0);
            p[k] = m * m;
        }
        for (int m = 0; m < kPictureBands; ++m) {
            // Bins lo up to but not including hi; the band value is their mean power, so wide
            // bands do not read louder just for having more bins.
            const auto [lo, hi] = bands[m];
            double acc = 0.0;
            for (int k = lo; k < hi; ++k) acc += p[k] / (hi - lo);
            pic.cells[m][a] += acc;
        }
        ++counts[a];
    }
    for (int s = 0; s < kPictureSlots; ++s) {
        pic.filled[s] = counts[s] > 0;
        if (pic.filled[s])
            for (int m = 0; m < kPictureBands; ++m) pic.cells[m][s] /= counts[s];
    }

    // The attack's loudest band sets the reference; without an attack, the
    // loudest cell of all; a silent hit measures against full scale.
    double g = 0.0;
    // Averaging is done in power and the step to dB comes afterwards. Cells are relative to the
    // attack, so a later slot with four times its power reads about +6 dB; only the lower side is
    // limited, at -66.
    bool attack = false;
    for (int s = 0; s < kReferenceSlots; ++s)
        if (pic.filled[s]) {
            attack = true;
            for (int m = 0; m < kPictureBands; ++m) g = std::max(g, pic.cells[m][s]);
        }
    if (!attack || g <= 0.0) {
        for (const auto& band : pic.cells)
            for (double v : band) g = std::max(g, v);
        if (g <= 0.0) g = 1.0;
    }
    for (int s = 0; s < kPictureSlots; ++s)
        for (int m = 0; m < kPictureBands; ++m)
            pic.cells[m][s] = pic.filled[s] ? std::max(kPictureFloorDb, 10.0 * std::log10(std::max(1e-20, pic.cells[m][s]) / g))
                                            : kNaN;

    // A last partial block is ignored, unless the hit is shorter than one block and forms the only
    // one.
    const std::size_t blocks = std::max<std::size_t>(1, n / kEnvelopeBlock);
    std::vector<double> block(blocks, 0.0);
    for (std::size_t u = 0; u < blocks; ++u)
        for (std::size_t i = kEnvelopeBlock * u; i < std::min(kEnvelopeBlock * u + kEnvelopeBlock, n); ++i)
            block[u] = std::max(block[u], std::fabs(x[i]));
    const double top = *std::max_element(block.begin(), block.end());
    // A silent hit has no envelope to measure against: its tail stays NaN, which also avoids a
    // division by zero below.
    if (top <= 0.0) return pic;
    // Only the last kTailSlots slots get a tail level: the mean dB of the blocks whose centre
    // falls in the slot, relative to the loudest block. A slot that holds no centre stays NaN.
    for (int s = kPictureSlots - kTailSlots; s < kPictureSlots; ++s) {
        std::vector<double> levels;
        for (std::size_t u = 0; u < blocks; ++u) {
            const double centre = (static_cast<double>(u) + 0.5) * (kEnvelopeBlock * 1000.0) / kRate;
            if (centre >= edges[s - 1] && centre < edges[s])
                levels.push_back(20.0 * std::log10(std::max(1e-9, block[u]) / top));
        }
        if (!levels.empty())
            pic.tail[s - (kPictureSlots - kTailSlots)] =
                sum(levels.data(), static_cast<int>(levels.size())) / static_cast<double>(levels.size());
    }
    return pic;
}

// Merges the raw pictures of one or two hits; second is null for a single hit. Where both hits
// have a value the mean is taken, where one has it that value stands alone, and the result is
// rounded only at the end.
Picture combine(const RawPicture& first, const RawPicture* second) {
    Picture out;
    for (int m = 0; m < kPictureBands; ++m)
        for (int s = 0; s < kPictureSlots; ++s) {
            double v = first.cells[m][s];
            if (second) {
                const double b = second->cells[m][s];
                if (std::isfinite(v) && std::isfinite(b))
                    v = (v + b) * 0.5;
                else if (!std::isfinite(v))
                    v = b;
            }
            out.cells[m][s] = quarter(v);
        }
    for (int s = 0; s < kPictureSlots; ++s) out.filled[s] = first.filled[s] || (second && second->filled[s]);
    for (int i = 0; i < kTailSlots; ++i) {
        double a = first.tail[i];
        if (second) {
            const double b = second->tail[i];
            if (!std::isfinite(a))
                a = b;
            else if (std::isfinite(b))
                a = (a + b) * 0.5;
        }
        out.tail[i] = quarter(a);
        out.tailFinite[i] = std::isfinite(out.tail[i]);
    }

    // The spread says how far the hits differ, per band and separately for slots 0..15 and 16..31.
    // It uses the unrounded cells, so rounding does not show up as a difference.
    std::vector<double> list;
    for (int m = 0; m < kPictureBands; ++m)
        for (int row = 0; row < 2; ++row) {
            list.clear();
            for (int s = 16 * row; s < 16 * row + 16; ++s) {
                const double a = first.cells[m][s];
                if (second) {
                    const double b = second->cells[m][s];
                    // With -10 and -14 the mean is -12 and both deviate by 2, so the cell adds 2.
                    // A cell only one hit has is compared with itself and adds 0.
                    const double e = !std::isfinite(a) ? b : !std::isfinite(b) ? a : (a + b) * 0.5;
                    const double da = std::fabs(a - e), db = std::fabs(b - e);
                    const double d = std::isfinite(da) && std::isfinite(db) ? (da + db) * 0.5
                                     : std::isfinite(da)                     ? da
                                                                             : db;
                    if (std::isfinite(d)) list.push_back(d);
                } else if (std::isfinite(a - a)) {
                    // Adds 0 for a finite cell and nothing for NaN. A single hit therefore has
                    // spread 0 where it has data and kUnknownSpread where it has none.
                    list.push_back(a - a);
                }
            }
            out.spread[row][m] = quarter(list.empty() ? kUnknownSpread : median(list));
        }
    return out;
}

namespace {

// A strike is about 100 KB: it is filled where it will live, never built on
// the stack of a worker thread and copied. Its prefixes and windows are
// independent of each other, so each is a job of its own; `resetStrike`
// comes before them and `finishStrike` after all of them.
void resetStrike(Strike& out) {
    // Prefixes longer than the hit are never written, so NaN has to be in place before the jobs
    // run.
    for (auto& row : out.spectrum) row.fill(kNaNf);
    out.level.fill(kNaNf);
}

void fillStrikePrefix(std::span<const double> x, int l, Strike& out, dsp::FftWorkspace& ws) {
    const std::size_t n = x.size();
    const auto& edges = geometry::spectrumEdges();
    const std::size_t frame = kSpectrumFrames[static_cast<std::size_t>(l)];
    // A 1000-sample hit fills the prefixes of 265 and 529 samples and leaves the others NaN.
    if (n < frame) return;
    const double len = static_cast<double>(frame);
    std::vector<double> sine(frame), squares(frame);
    for (std::size_t j = 0; j < frame; ++j) {
        sine[j] = std::sin((static_cast<double>(j) + 0.5) * kPi / len);
        squares[j] = sine[j] * sine[j];
    }
    const double energy = sum(squares.data(), static_cast<int>(frame));
    // Rectangular and unit-energy sine tapers, averaged: the sine taper
    // tames leakage, the rectangle keeps the attack's first samples.
    std::vector<double> a(frame), b(frame), c(frame);
    for (std::size_t j = 0; j < frame; ++j) {
        a[j] = x[j] / std::sqrt(len);
        b[j] = (sine[j] / std::sqrt(energy)) * x[j];
        c[j] = x[j] * x[j];
    }
    const int fftSize = std::max(static_cast<int>(kMinStrikeFft), powerOfTwoAtLeast(frame));
    const std::vector<double> p1 = power(a, fftSize, ws), p2 = power(b, fftSize, ws);
    const double width = kRate / fftSize;
    const std::size_t half = static_cast<std::size_t>(fftSize / 2);
    // Entry k is the power of all bins below k, so a band's power is one subtraction. The extra
    // entry lets cum read i + 1 at the last bin.
    std::vector<double> cumulative(half + 2, 0.0);
    for (std::size_t k = 0; k <= half; ++k) cumulative[k + 1] = cumulative[k] + (p1[k] + p2[k]) * 0.5;
    // Integrates the spectrum up to frequency f, with bin k spanning half a bin width either side
    // of its centre. At f = 2 * width, pos is 2.5: bins 0 and 1 count whole and bin 2 by half.
    // This gives even bands narrower than one bin a usable value.
    auto cum = [&](double f) {
        const double pos = (f + width * 0.5) / width;
        const auto i = static_cast<std::size_t>(std::clamp(std::trunc(pos), 0.0, static_cast<double>(half)));
        const double lo = width * cumulative[i], hi = width * cumulative[i + 1];
        return lo + (pos - static_cast<double>(i)) * (hi - lo);
    };
    for (int m = 0; m < kStrikeBands; ++m) {
        // Dividing by the bandwidth in Hz makes wide and narrow bands comparable; the floor of
        // 1e-12 keeps silence at -120 dB instead of minus infinity.
        const double density = (cum(edges[m + 1]) - cum(edges[m])) / (edges[m + 1] - edges[m]);
        out.spectrum[l][m] = static_cast<float>(10.0 * std::log10(std::max(1e-12, density)));
    }
    out.level[l] = static_cast<float>(10.0 * std::log10(std::max(1e-12, sum(c.data(), static_cast<int>(frame)) / len)));
}

void fillStrikeWindow(std::span<const double> x, int w, Strike& out, dsp::FftWorkspace& ws) {
    // A hit shorter than a window is used whole, so a 1000-sample hit gives the same samples to
    // all three windows.
    window(x.first(std::min(x.size(), kWindowLengths[static_cast<std::size_t>(w)])),
           out.windows[static_cast<std::size_t>(w)], ws);
}

void finishStrike(Strike& out) {
    // Needs every prefix filled first, because the top is sought over all of them. The level array
    // is passed as a single row, so it gets a top of its own. The windows are not touched.
    relativeToTop<std::array<float, kStrikeBands>>(out.spectrum);
    relativeToTop<std::array<float, kStrikePrefixes>>(std::span(&out.level, 1));
}

void fillStrike(std::span<const double> x, Strike& out, dsp::FftWorkspace& ws) {
    resetStrike(out);
    for (int l = 0; l < kStrikePrefixes; ++l) fillStrikePrefix(x, l, out, ws);
    finishStrike(out);
    for (int w = 0; w < kWindowsPerStrike; ++w) fillStrikeWindow(x, w, out, ws);
}

}  // namespace

std::vector<dsp::AnalysisTransform> pictureTransforms() { return {{static_cast<int>(kPictureFrame), false}}; }

// Lists the FFT sizes a hit of n samples needs. The size formula and the length limits must stay
// in step with fillStrikePrefix and fillStrikeWindow, or the workspace is prepared for other
// transforms than those that run.
std::vector<dsp::AnalysisTransform> strikeTransforms(std::size_t n) {
    std::vector<dsp::AnalysisTransform> out;
    for (std::size_t frame : kSpectrumFrames)
        if (n >= frame) out.push_back({std::max(static_cast<int>(kMinStrikeFft), powerOfTwoAtLeast(frame)), false});
    for (std::size_t length : kWindowLengths) {
        const std::vector<dsp::AnalysisTransform> w = windowTransforms(std::min(n, length));
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

RawPicture rawPicture(std::span<const double> x, int kind) {
    const std::vector<dsp::AnalysisTransform> transforms = pictureTransforms();
    dsp::FftWorkspace workspace(transforms);
    return rawPicture(x, kind, workspace);
}

Strike strike(std::span<const double> x, dsp::FftWorkspace& workspace) {
    Strike out;
    fillStrike(x, out, workspace);
    return out;
}

Strike strike(std::span<const double> x) {
    const std::vector<dsp::AnalysisTransform> transforms = strikeTransforms(x.size());
    dsp::FftWorkspace workspace(transforms);
    return strike(x, workspace);
}

std::vector<std::uint8_t> cardFromHits(std::uint8_t kind, std::span<const double, kDescriptorValues> descriptor,
                                       std::span<const std::span<const float>> hits) {
    if (hits.empty() || hits.size() > kMaxStrikes) cardcoding::failCard(8215);
    std::vector<Strike> strikes(hits.size());
    std::vector<RawPicture> pictures(hits.size());
    std::vector<std::vector<double>> xs;
    xs.reserve(hits.size());
    std::vector<dsp::AnalysisTransform> transforms = pictureTransforms();
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Normalising here means that a hit of bad length or with non-finite samples throws before
        // any worker starts.
        xs.push_back(normalized(hits[i]));
        resetStrike(strikes[i]);
        const std::vector<dsp::AnalysisTransform> more = strikeTransforms(xs.back().size());
        transforms.insert(transforms.end(), more.begin(), more.end());
    }
    // Here, before the workers start, the plans these hits need are made
    // (never on a worker) and every worker gets working memory of its own,
    // which ends with the job.
    constexpr std::size_t kJobsPerHit = 1 + kStrikePrefixes + kWindowsPerStrike;
    // With 1 picture, 9 prefixes and 3 windows a hit has 13 jobs. For two hits, job 17 is hit 17 /
    // 13 = 1, part 4, which is prefix index 3.
    const std::size_t jobs = hits.size() * kJobsPerHit;
    const std::size_t workers = std::min(fmt::machineWorkerCount(), jobs);
    std::vector<dsp::FftWorkspace> workspaces;
    workspaces.reserve(workers);
    workspaces.emplace_back(transforms);
    while (workspaces.size() < workers) workspaces.push_back(workspaces.front());
    // Every hit's picture, strike prefixes and windows run on every core;
    // each job writes only its own part, so the card is the one a loop over
    // them would build. A job's fault stops the rest, and the first fault in
    // job order is the one thrown, as a loop would throw it.
    std::vector<std::exception_ptr> faults(jobs);
    const std::size_t failed = fmt::runUntilFirstFailure(
        jobs, workers, [&](std::size_t job, std::size_t worker) {
            const std::size_t i = job / kJobsPerHit;
            const auto part = static_cast<int>(job % kJobsPerHit);
            dsp::FftWorkspace& ws = workspaces[worker];
            try {
                if (part == 0) pictures[i] = rawPicture(xs[i], kind, ws);
                else if (part <= kStrikePrefixes) fillStrikePrefix(xs[i], part - 1, strikes[i], ws);
                else fillStrikeWindow(xs[i], part - 1 - kStrikePrefixes, strikes[i], ws);
            } catch (...) {
                // Each job has its own slot, so no lock is needed; returning false reports the
                // failure to the run.
                faults[job] = std::current_exception();
                return false;
            }
            return true;
        });
    if (failed < faults.size()) std::rethrow_exception(faults[failed]);
    // Only now are all prefixes of a strike complete, which the common top requires.
    for (Strike& s : strikes) finishStrike(s);
    const Picture picture = combine(pictures[0], pictures.size() > 1 ? &pictures[1] : nullptr);
    return encodeCard(kind, descriptor, picture, strikes);
}

}  // namespace tw6::physical
