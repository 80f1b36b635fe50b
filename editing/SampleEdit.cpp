#include "editing/SampleEdit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::lib::trim::SampleSource;

bool renderable(const SampleEdit& edit, const SampleSource& source) {
    return source.channels >= 1 && source.data != nullptr && edit.end > edit.start;
}

// end - start without signed overflow: the region may span the whole int64 range.
std::uint64_t regionFrames(const SampleEdit& edit) {
    return static_cast<std::uint64_t>(edit.end) - static_cast<std::uint64_t>(edit.start);
}

// How region frames map to source frames, and the arrangement applied to each.
class RegionReader {
public:
    RegionReader(const SampleEdit& edit, const SampleSource& source)
        : edit_(edit), source_(source), channels_(static_cast<std::size_t>(source.channels)) {
        if (edit.removeDc) computeMeans();
    }

    // Source frame that output frame i reads, or -1 outside the source.
    std::int64_t sourceFrame(std::uint64_t i) const {
        // Both stay within [start, end), so neither overflows.
        const std::int64_t pos = edit_.reverse ? edit_.end - 1 - static_cast<std::int64_t>(i)
                                               : edit_.start + static_cast<std::int64_t>(i);
        return (pos < 0 || pos >= source_.frames) ? -1 : pos;
    }

    // The first and one-past-last output frames that read inside the source;
    // every other output frame is silence.
    std::pair<std::uint64_t, std::uint64_t> insideSpan(std::uint64_t n) const {
        const std::int64_t lo = std::max<std::int64_t>(edit_.start, 0);
        const std::int64_t hi = std::min<std::int64_t>(edit_.end, source_.frames);
        if (lo >= hi) return {0, 0};
        if (!edit_.reverse) {
            return {static_cast<std::uint64_t>(lo) - static_cast<std::uint64_t>(edit_.start),
                    std::min(n, static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(edit_.start))};
        }
        // Output frame i reads end - 1 - i.
        return {static_cast<std::uint64_t>(edit_.end) - static_cast<std::uint64_t>(hi),
                std::min(n, static_cast<std::uint64_t>(edit_.end) - static_cast<std::uint64_t>(lo))};
    }

    // Channel values of source frame r after DC removal and arrangement.
    void frame(std::int64_t r, float* out) const {
        const float* x = source_.data + static_cast<std::size_t>(r) * channels_;
        const auto centred = [&](std::size_t c) { return static_cast<double>(x[c]) - mean(c); };
        if (edit_.channelMode == kChannelsMono && channels_ >= 2) {
            double sum = 0.0;
            for (std::size_t k = 0; k < channels_; ++k) sum += centred(k);
            const float v = static_cast<float>(sum / static_cast<double>(channels_));
            std::fill(out, out + channels_, v);
            return;
        }
        const bool swap = edit_.channelMode == kChannelsSwap && channels_ >= 2;
        for (std::size_t c = 0; c < channels_; ++c) {
            const std::size_t from = (swap && c < 2) ? 1 - c : c;
            out[c] = static_cast<float>(centred(from));
        }
    }

    std::size_t channels() const { return channels_; }

private:
    double mean(std::size_t c) const { return c < means_.size() ? means_[c] : 0.0; }

    void computeMeans() {
        const std::int64_t lo = std::max<std::int64_t>(edit_.start, 0);
        const std::int64_t hi = std::min<std::int64_t>(edit_.end, source_.frames);
        if (lo >= hi) return;
        const std::size_t corrected = std::min<std::size_t>(channels_, kDcChannels);
        means_.assign(corrected, 0.0);
        for (std::int64_t r = lo; r < hi; ++r) {
            const float* x = source_.data + static_cast<std::size_t>(r) * channels_;
            for (std::size_t c = 0; c < corrected; ++c) means_[c] += x[c];
        }
        const double count = static_cast<double>(hi - lo);
        for (double& m : means_) m /= count;
    }

    const SampleEdit& edit_;
    const SampleSource& source_;
    std::size_t channels_;
    std::vector<double> means_;  // empty: no DC removal
};

double curve(std::uint32_t shape, double t) {
    if (shape == kFadeLinear) return t;
    if (shape == kFadeExponential) return t * t;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * t);
}

// Fade length in frames, never more than half the region. Written so that a
// NaN or huge length cannot reach llround, whose result would be unspecified.
std::uint64_t fadeFrames(double ms, double rate, std::uint64_t n) {
    const std::uint64_t half = n / 2;
    const double want = ms * 0.001 * rate;
    if (!(want > 0.0)) return 0;
    if (want >= static_cast<double>(half)) return half;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(want)), half);
}

}  // namespace

void regionLevels(const SampleEdit& edit, const SampleSource& source, float& peak, double& rms) {
    peak = 0.0f;
    rms = 0.0;
    if (!renderable(edit, source)) return;
    const std::uint64_t n = regionFrames(edit);
    const RegionReader reader(edit, source);
    const std::size_t c = reader.channels();

    // Frames outside the source add nothing to the peak or the sum but count
    // in the mean, so only the inside is walked: a region far outside a short
    // sample costs nothing.
    std::vector<float> values(c);
    double sum = 0.0;
    const auto [first, last] = reader.insideSpan(n);
    for (std::uint64_t i = first; i < last; ++i) {
        reader.frame(reader.sourceFrame(i), values.data());
        for (float v : values) {
            peak = std::max(peak, std::fabs(v));
            sum += static_cast<double>(v) * static_cast<double>(v);
        }
    }
    const double count = static_cast<double>(n) * static_cast<double>(c);
    rms = std::sqrt(sum / count);
}

std::vector<float> renderEdit(const SampleEdit& edit, const SampleSource& source) {
    std::vector<float> out;
    if (!renderable(edit, source)) return out;
    const std::uint64_t n = regionFrames(edit);
    if (n > kMaxRenderFrames) return out;

    const RegionReader reader(edit, source);
    const std::size_t c = reader.channels();
    out.assign(static_cast<std::size_t>(n) * c, 0.0f);

    double gain = std::pow(10.0, edit.gainDb / 20.0);
    if (edit.normalize) {
        float peak = 0.0f;
        double rms = 0.0;
        regionLevels(edit, source, peak, rms);
        if (peak > kNormalizePeakFloor) gain = kNormalizeTargetPeak / static_cast<double>(peak);
    }

    const double rate = static_cast<double>(source.rate);
    const std::uint64_t fi = fadeFrames(edit.fadeInMs, rate, n);
    const std::uint64_t fo = fadeFrames(edit.fadeOutMs, rate, n);

    std::vector<float> values(c);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t r = reader.sourceFrame(i);
        if (r < 0) continue;  // silence stays 0 whatever the gain
        double g = gain;
        if (i < fi) {
            const double t = std::min(1.0, static_cast<double>(i + 1) / static_cast<double>(fi + 1));
            g = curve(edit.fadeShape, t) * gain;
        }
        if (n - 1 - i < fo) {
            const double t = std::clamp(static_cast<double>(n - i) / static_cast<double>(fo + 1), 0.0, 1.0);
            g *= curve(edit.fadeShape, t);
        }
        reader.frame(r, values.data());
        float* dst = out.data() + static_cast<std::size_t>(i) * c;
        for (std::size_t k = 0; k < c; ++k) dst[k] = static_cast<float>(static_cast<double>(values[k]) * g);
    }
    return out;
}

}  // namespace tw6::ui::zovedit::logic
