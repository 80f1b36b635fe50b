// The fixed geometry of the physical profile analysis at 44.1 kHz: time
// slots and bands of the picture, the strike and timbre band layouts, the
// correlation lags and the resampling filter. Each table is built once, on
// first use, from the rule that defines it, and never changes afterwards.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

namespace tw6::physical::geometry {

// The rate every analysis assumes.
inline constexpr double kAnalysisRate = 44100.0;

// ERB-rate scale E(f) = 21.4 log10(1 + 0.00437 f) and its inverse; band
// layouts are equally spaced on it between 30 Hz and 16 kHz.
double erbRate(double hz);
double erbRateToHz(double erb);

// Upper edges in ms of the 32 picture time slots, per card kind (kind 5
// uses row 3): 3 ms steps to 48 ms, then 16 geometric steps to the kind's
// horizon (kick 600, snare 400, tom 600, cymbal 1200, hi-hat 1200 ms).
const std::array<std::array<double, 32>, 5>& pictureTimes();
// Periodic Hann window of the picture's 512-point frames.
const std::array<double, 512>& pictureHann();
// The 48 picture bands as [first, end) bins of the 512-point spectrum.
const std::array<std::pair<int, int>, 48>& pictureBins();
// 97 band edges from 30 Hz to 16 kHz, equally spaced in ERB rate.
const std::array<double, 97>& spectrumEdges();

// A triangular ERB filter bank over an N-point power spectrum, in
// compressed sparse form: band b owns entries offset[b] .. offset[b+1]-1.
struct TimbreBank {
    int fftSize = 0;
    std::vector<double> hann;     // symmetric Hann window of fftSize points
    std::array<int, 97> offset{};
    std::vector<int> bin;         // ascending within a band
    std::vector<double> weight;   // a band's weights sum to 1
};
// The banks of the three timbre sizes: index 0 is 512, 1 is 2048, 2 is 8192 points.
const TimbreBank& timbreBank(int sizeIndex);
inline constexpr std::array<int, 3> kTimbreSizes = {512, 2048, 8192};

// The 83 autocorrelation lags, in samples at 16 kHz (1 to 400, roughly
// logarithmic).
const std::array<int, 83>& lags();

// Kaiser-windowed sinc (beta 5, 8821 taps, centre 4410, zeros every 441
// taps from the centre) whose taps sum to 1: the prototype low-pass filter
// of the 44.1 kHz to 16 kHz and 8 kHz resamplers.
inline constexpr int kResampleTaps = 8821;
inline constexpr int kResampleCentre = 4410;
inline constexpr int kResampleZeroSpacing = 441;
const std::array<double, kResampleTaps>& resample441();

}  // namespace tw6::physical::geometry
