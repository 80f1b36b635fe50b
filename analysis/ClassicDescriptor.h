// The classic physical descriptor: 57 numbers that summarise one prepared
// drum hit (mono, 44100 Hz, onset-aligned): its envelope, its spectral shape
// over time, its band balance, its cepstrum and its low resonance, with time
// windows and frequency ranges chosen by the library's drum type. A physical
// profile card stores it as the articulation's descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "analysis/DrumType.h"

namespace tw6::lib {

// Number of values in the descriptor.
inline constexpr std::size_t kClassicDescriptorSize = 57;

// The values in table order; each starts at 0 and stays 0 when its condition
// is not met.
using ClassicDescriptor = std::array<double, kClassicDescriptorSize>;

// The descriptor of one hit at 44100 Hz. Deterministic: the same hit gives the
// same bits on any thread (plans are made without measuring). The FFT plans
// are the process's, planned here on first use (so it runs where a plan may
// be made: on the thread of its caller, never a job's worker); windows and
// buffers belong to the call. An empty or all-zero hit gives
// zeros apart from the band balance (-6) and the cepstrum of a constant.
ClassicDescriptor physicalClassic(std::span<const float> hit, DrumType drumType);

}  // namespace tw6::lib
