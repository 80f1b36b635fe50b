/*
 * Turns a decoded recording into a sample ready for the library, or refuses it with a message and
 * a failure kind. Format and values are checked first, then the playback range is set, and the hit
 * is measured last because it is taken over that range. The audio values are only read.
 */
#include "editing/SamplePreparation.h"

#include "analysis/SilenceTrim.h"
#include "editing/AudioValues.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace tw6::maker {

namespace {

using core::usertext::MakerFileFailure;
using fmt::ErrorCode;

// The kind is optional for the caller; the error code and message are returned either way.
fmt::Result<Sample> refuse(MakerFileFailure* failure, MakerFileFailure kind, const char* message) {
    if (failure) *failure = kind;
    return {ErrorCode::ModelInvalid, message};
}

}  // namespace

fmt::Result<Sample> prepareSample(Sample sample, const ImportSettings& settings,
                                  const lib::hitsort::CancelCheck& cancel, MakerFileFailure* failure) {
    const std::uint32_t channels = sample.channels;
    const std::uint32_t rate = sample.rate;
    const std::size_t values = sample.pcm.size();
    // The channel count is tested first, so the remainder is never taken by zero. Five values in
    // stereo are refused, as the last frame would lack a channel.
    if ((channels != 1 && channels != 2) || rate < kMinImportRate || rate > kMaxImportRate || values == 0 ||
        values % channels != 0)
        return refuse(failure, MakerFileFailure::WrongFormat,
                      "Use a nonempty mono or stereo audio sample at 8\u2013384 kHz.");

    // The finite test comes before the silence test: a damaged value among
    // silent ones is damage, not silence. Values too large to store are
    // refused here too, as no save could write them.
    double peak = 0.0;
    for (const float v : sample.pcm) {
        if (!std::isfinite(v))
            return refuse(failure, MakerFileFailure::Damaged, "The sample contains invalid audio values.");
        const double magnitude = std::fabs(static_cast<double>(v));
        if (magnitude > kLargestStorableValue)
            return refuse(failure, MakerFileFailure::TooLoud, "The sample's audio values are too large to store.");
        if (magnitude > peak) peak = magnitude;
    }
    if (peak < kSilentPeak) return refuse(failure, MakerFileFailure::Silent, "The file is silent.");

    // A frame is one value per channel: 96000 stereo values make 48000 frames. Without trimming
    // the range stays 0 to 48000.
    const std::uint64_t frames = values / channels;
    sample.playbackStart = 0;
    sample.playbackEnd = frames;
    if (settings.trimSilence) {
        lib::trim::SampleSource source;
        source.data = sample.pcm.data();
        source.frames = static_cast<std::int64_t>(frames);
        source.channels = static_cast<std::int32_t>(channels);
        source.rate = static_cast<std::int32_t>(rate);
        const lib::trim::TrimRange range = lib::trim::trimSilenceEnds(source, settings.startDb, settings.endDb);
        sample.playbackStart = static_cast<std::uint64_t>(range.start);
        sample.playbackEnd = static_cast<std::uint64_t>(range.end);
    }

    // The level covers the whole recording, every channel, not only the
    // playback range: it describes what was recorded.
    double sumSquares = 0.0;
    // Summed in double to limit rounding over long recordings. Values 0.5 and -0.5 give 0.5, a
    // mean of 0.25 and a level of 0.5.
    for (const float v : sample.pcm) sumSquares += static_cast<double>(v) * static_cast<double>(v);
    sample.rms = std::sqrt(sumSquares / static_cast<double>(values));
    sample.peak = peak;

    sample.measurement = lib::hitsort::measure(sample.pcm, channels, static_cast<double>(rate), sample.playbackStart,
                                               sample.playbackEnd, cancel);
    // Checked before success, so a sample whose measurement was broken off is not handed on.
    if (sample.measurement.cancelled) return {ErrorCode::ModelInvalid, "Import canceled."};
    return fmt::Result<Sample>::success(std::move(sample));
}

}  // namespace tw6::maker
