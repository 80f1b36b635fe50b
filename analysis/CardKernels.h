// The card analysis kernels turn the analysed hits of one articulation (one
// or two mono 44.1 kHz hits) into the picture and the strikes of its
// physical profile card. They are pure functions of their input and use the
// process's transforms, planned before any of them runs; NaN marks a
// missing value and is carried through to the card.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/Fft.h"
#include "analysis/PhysicalCard.h"

namespace tw6::physical {

// Hits longer than this (2 s at 44.1 kHz) are not analysed.
inline constexpr std::size_t kMaxHitSamples = 88200;

// The time-frequency picture of one hit, before it is combined with the
// other hit and quantised.
struct RawPicture {
    // [band][slot]: dB relative to the reference power, >= -66, or NaN for
    // a slot that received no frame.
    std::array<std::array<double, kPictureSlots>, kPictureBands> cells{};
    // Mean envelope level in dB of slots 16..31; NaN when no envelope block
    // fell into the slot or the hit is silent.
    std::array<double, kTailSlots> tail{};
    std::array<bool, kPictureSlots> filled{};
};

// The hit scaled to a peak of 1 (left alone when its peak is below 1e-9).
// Throws std::invalid_argument E8219 for an empty hit or one of more than
// 88200 samples, E8220 for a sample that is not finite.
std::vector<double> normalized(std::span<const float> hit);

// Band levels of 512-point frames every 64 samples, averaged per time slot
// of the card kind's grid, and the envelope of the later slots. This and
// strike take finite samples, as normalized returns them.
// The form with a workspace runs in it (made for pictureTransforms());
// the other plans and makes one of its own, for a caller on its own thread.
RawPicture rawPicture(std::span<const double> x, int kind, dsp::FftWorkspace& workspace);
RawPicture rawPicture(std::span<const double> x, int kind);
std::vector<dsp::AnalysisTransform> pictureTransforms();

// The picture of one hit, or of two (second may be null): the mean of
// their cells and tails and the per-band spread between them, on the card's
// quarter-dB grid.
Picture combine(const RawPicture& first, const RawPicture* second);

// The strike analysis of a normalised hit: prefix spectra and levels, and
// the window analyses of its first 88200, 2304 and 1058 samples. The form
// with a workspace runs in it (made for strikeTransforms(x.size())); the
// other plans and makes one of its own, for a caller on its own thread.
Strike strike(std::span<const double> x, dsp::FftWorkspace& workspace);
Strike strike(std::span<const double> x);

// The transforms the strike of n samples runs: its prefix spectra and its
// three windows.
std::vector<dsp::AnalysisTransform> strikeTransforms(std::size_t n);

// The whole card of one articulation from its analysed hits (one or two),
// in the kernels' data flow: normalise, picture and strike each hit,
// combine the pictures, encode. The transforms the hits need are planned
// here, on the calling thread, before the work spreads over the cores. Throws the kernels' and the encoder's
// detail codes; the caller turns them into a result.
std::vector<std::uint8_t> cardFromHits(std::uint8_t kind, std::span<const double, kDescriptorValues> descriptor,
                                       std::span<const std::span<const float>> hits);

}  // namespace tw6::physical
