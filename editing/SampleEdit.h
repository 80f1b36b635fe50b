// One clip edit of a sample, held as settings: a region of the sample, fades
// at both ends, gain or peak normalisation, reversal, DC removal and a channel
// arrangement. Nothing changes in the sample while the user edits; the
// settings are rendered on demand into new float audio, for audition and for
// applying the edit.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/SilenceTrim.h"
#include "format/AudioPayload.h"

namespace tw6::ui::zovedit::logic {

// Fade curves.
inline constexpr std::uint32_t kFadeSmooth = 0;       // raised cosine; also any unknown value
inline constexpr std::uint32_t kFadeLinear = 1;
inline constexpr std::uint32_t kFadeExponential = 2;  // t squared

// Channel arrangements.
inline constexpr std::uint8_t kChannelsAsIs = 0;
inline constexpr std::uint8_t kChannelsSwap = 1;  // the first two channels trade places
inline constexpr std::uint8_t kChannelsMono = 2;  // every output channel is the mean of all

// Peak normalisation aims at -0.3 dBFS, 10^(-0.3 / 20): a little headroom
// below full scale so that resampling in the host does not clip.
inline constexpr double kNormalizeTargetPeak = 0.9660508789898133;
// A region whose peak is at or below this is silence: it keeps `gainDb`
// rather than being blown up to full scale.
inline constexpr double kNormalizePeakFloor = 1e-9;
// DC removal corrects at most this many channels; later ones keep mean 0.
inline constexpr int kDcChannels = 8;
// A render never holds more frames than one audio payload may (2^26), so a
// region far outside the source cannot ask for gigabytes of silence.
inline constexpr std::uint64_t kMaxRenderFrames = tw6::fmt::kMaxPayloadFrames;

struct SampleEdit {
    std::int64_t start = 0;        // first frame of the region in the source
    std::int64_t end = 0;          // end of the region, exclusive
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    std::uint32_t fadeShape = kFadeSmooth;
    double gainDb = 0.0;
    bool normalize = false;        // peak-normalise instead of applying gainDb
    bool reverse = false;          // play the region backwards
    bool removeDc = false;         // subtract each channel's mean over the region
    std::uint8_t channelMode = kChannelsAsIs;

    bool operator==(const SampleEdit&) const = default;
};

// The edited region as interleaved float audio of the source's channel count:
// (end - start) frames, frames outside the source silent. Empty when the
// region is empty, the source has no channels or no data, or the region is
// longer than kMaxRenderFrames. Order of work: region and direction, DC
// removal and channel arrangement, gain or normalisation, then fades, which
// never cover more than half of the region each.
std::vector<float> renderEdit(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source);

// Peak and RMS of the region after DC removal and channel arrangement, before
// gain and fades; frames outside the source count as silence. Both 0 for an
// empty region or a source without channels or data.
void regionLevels(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source, float& peak, double& rms);

}  // namespace tw6::ui::zovedit::logic
