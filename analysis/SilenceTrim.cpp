#include "analysis/SilenceTrim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tw6::lib::trim {
namespace {

// The threshold is rounded to float once and samples are compared in float,
// so a sample exactly at a choice's amplitude counts as audible. A NaN
// compares false and is never audible.
bool frameReaches(const float* frame, std::int32_t channels, float threshold) {
    for (std::int32_t c = 0; c < channels; ++c)
        if (std::fabs(frame[c]) >= threshold) return true;
    return false;
}

}  // namespace

TrimRange trimSilenceEnds(const SampleSource& source, double startDb, double endDb) {
    const std::int64_t frames = source.frames;
    const std::int32_t channels = source.channels;
    if (frames < 1 || channels < 1 || source.data == nullptr) return {0, frames};

    const float startThreshold = static_cast<float>(std::pow(10.0, startDb / 20.0));
    const float endThreshold = static_cast<float>(std::pow(10.0, endDb / 20.0));

    const float* data = source.data;
    std::int64_t start = 0;
    while (start < frames && !frameReaches(data + start * channels, channels, startThreshold)) ++start;
    if (start == frames) return {0, frames};

    // The start frame itself is never tested against the end threshold: it
    // already passed the stricter one.
    std::int64_t end = start + 1;
    for (std::int64_t f = frames - 1; f > start; --f) {
        if (frameReaches(data + f * channels, channels, endThreshold)) {
            end = f + 1;
            break;
        }
    }
    const std::int64_t tail = std::llround(static_cast<double>(source.rate) * kTailSeconds);
    end = std::min(end + tail, frames);
    if (end <= start) end = start + 1;
    return {start, end};
}

TrimRange trimSilence(const SampleSource& source, double thresholdDb) {
    const std::int64_t frames = source.frames;
    const std::int32_t channels = source.channels;
    if (frames < 1 || channels < 1 || source.data == nullptr) return {0, frames};

    const float threshold = static_cast<float>(std::pow(10.0, thresholdDb / 20.0));
    const float* data = source.data;
    std::int64_t first = 0;
    while (first < frames && !frameReaches(data + first * channels, channels, threshold)) ++first;
    if (first == frames) return {0, frames};
    std::int64_t last = frames - 1;
    while (last > first && !frameReaches(data + last * channels, channels, threshold)) --last;

    const std::int64_t tail = std::llround(static_cast<double>(source.rate) * kTailSeconds);
    const std::int64_t end = std::min(last + 1 + tail, frames);
    if (end > first) return {first, end};
    return {first, std::min(first + 1, frames)};
}

std::string choiceLabel(int db) {
    std::string label;
    if (db < 0) label = "\xE2\x88\x92";  // U+2212 MINUS SIGN
    // Widened before negating so that the most negative int has a magnitude.
    label += std::to_string(std::llabs(static_cast<long long>(db)));
    label += " dB";
    return label;
}

}  // namespace tw6::lib::trim
