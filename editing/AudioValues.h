// How large the values of a sample's float audio may be for a library to
// hold them. A zov stores 32-bit floats, but every save measures each sample
// for the library's physical profiles, and the analysis resamples it first:
// the resampler's overshoot takes values near the float limit past it, and
// the save fails. Values are therefore checked where audio enters a library
// (import, replaced audio, a clip edit), far below that point, and a save
// names any sample that still holds such values.
#pragma once

#include <span>

namespace tw6::maker {

// 2^20: 120 dB above full scale. Far beyond any recording (a float file
// peaks near 1.0, at most tens of dB above), and some 10^32 below where the
// analysis overflows, whatever the waveform.
inline constexpr float kLargestStorableValue = 1048576.0f;

enum class AudioValueFault {
    None,
    NotFinite,  // an infinity or not a number
    TooLarge,   // a magnitude above kLargestStorableValue
};

// The fault of the first value that has one, in order.
AudioValueFault audioValueFault(std::span<const float> values);

}  // namespace tw6::maker
