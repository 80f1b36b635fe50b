// Window analysis fills one Window of a physical profile card from the first
// samples of a normalised 44.1 kHz hit: timbre statistics of short-time
// spectra, normalised autocorrelations of a 16 kHz copy through three
// filters, and resonance spectra and linear-prediction envelopes of an 8 kHz
// copy. Missing values are NaN; it fails only when memory runs out.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "analysis/Fft.h"
#include "analysis/PhysicalCard.h"

namespace tw6::physical {

// Fills every table of out from the samples of x (mono, 44.1 kHz, finite:
// normalised by the card kernels before they get here), transforming in
// `workspace`, which must have been made for windowTransforms(x.size()).
// Reentrant: several threads may run it at once, each in its own workspace.
void window(std::span<const double> x, Window& out, dsp::FftWorkspace& workspace);

// The same in a workspace of its own, planned here: for a caller that runs
// one window on its own thread.
void window(std::span<const double> x, Window& out);

// The transforms window runs on n samples: the three timbre sizes, and the
// forward and inverse transform of every correlation and resonance frame
// that fits the resampled copies.
std::vector<dsp::AnalysisTransform> windowTransforms(std::size_t n);

// The two resamplers of the window analysis, exposed for their own tests:
// the 44.1 kHz input brought to 16 kHz (factor 160/441) and to 8 kHz (80/441)
// through the shared Kaiser-windowed sinc prototype.
std::vector<double> resampleTo16k(std::span<const double> x);
std::vector<double> resampleTo8k(std::span<const double> x);

// The correlation filters at 16 kHz, run from zero state: variant 0 passes
// the signal through, 1 is a third-order Butterworth low-pass at 600 Hz, 2 a
// third-order Butterworth band-pass from 120 Hz to 1800 Hz.
std::vector<double> correlationFilter(std::span<const double> y, int variant);

// Levinson-Durbin recursion on the autocorrelation r[0..order], with the
// prediction coefficients a[1..order] of x[t] ~ sum a_j x[t-j] (a[0] unused).
// The envelopes of orders 12 and 24 are read on the way to 48, so every
// completed order m is handed to visit with a[0..m].
void levinsonDurbin(std::span<const double> r, int order,
                    const std::function<void(int, std::span<const double>)>& visit);

}  // namespace tw6::physical
