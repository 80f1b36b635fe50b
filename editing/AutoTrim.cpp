/*
 * Turns a recording into new clip bounds with one pass over its interleaved samples, then one of
 * two branches. The pass yields a mono mix for the caller's hit finder and a peak for the silence
 * trim. Hits take precedence; the silence trim runs only when there are none.
 */
#include "editing/AutoTrim.h"

#include <algorithm>
#include <cmath>

namespace tw6::ui::zovedit::logic {

HitFinder defaultHitFinder() {
    return [](std::span<const float> mono, double rate) {
        tw6::detect::HitExtractor extractor;
        return extractor.extract(mono, rate);
    };
}

bool autoTrimApplies(const tw6::lib::trim::SampleSource& source) {
    return source.data != nullptr && source.channels > 0 && source.frames >= kMinAutoTrimFrames;
}

SampleEdit autoTrimmed(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source, const HitFinder& find) {
    if (!autoTrimApplies(source)) return edit;
    const std::size_t frames = static_cast<std::size_t>(source.frames);
    const std::size_t channels = static_cast<std::size_t>(source.channels);
    std::vector<float> mono(frames);
    float peak = 0.0f;
    for (std::size_t f = 0; f < frames; ++f) {
        const float* x = source.data + f * channels;
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += x[c];
            // Taken per channel, not from the mix: +0.5 and -0.5 average to 0 in mono yet still
            // give a peak of 0.5.
            peak = std::max(peak, std::fabs(x[c]));
        }
        mono[f] = sum / static_cast<float>(channels);
    }

    SampleEdit next = edit;
    // An empty finder counts as no hits, since calling an empty std::function would throw.
    const auto hits = find ? find(mono, static_cast<double>(source.rate)) : std::vector<tw6::detect::ExtractedHit>{};
    if (!hits.empty()) {
        // max_element keeps the first of equal peaks.
        const auto loudest = std::max_element(hits.begin(), hits.end(),
                                              [](const auto& a, const auto& b) { return a.peak < b.peak; });
        next.start = loudest->start;
        next.end = loudest->end;
        next.fadeInMs = kAutoTrimFadeInMs;
        next.fadeOutMs = kAutoTrimFadeOutMs;
        return next;
    }
    // A peak of 0.5 is about -6 dB, so the floor is about -66 dB; silence gives -120 - 60 = -180
    // dB.
    const double floorDb =
        20.0 * std::log10(std::max(static_cast<double>(peak), kAutoTrimPeakFloor)) - kAutoTrimFallbackDb;
    const auto range = tw6::lib::trim::trimSilence(source, floorDb);
    next.start = range.start;
    next.end = range.end;
    return next;
}

}  // namespace tw6::ui::zovedit::logic
