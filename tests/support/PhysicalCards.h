// Synthetic physical profile records whose every value lies on its table's
// grid, so that a card built from them stores every row and must round-trip.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <functional>
#include <span>
#include <vector>

#include "analysis/PhysicalCard.h"

namespace tw6::test {

// A descriptor of 57 distinct finite values.
std::array<double, physical::kDescriptorValues> sampleDescriptor();
// A picture and strikes with every row holding finite values and a few NaN
// codes; seed varies the values so that two strikes differ.
physical::Picture fullPicture();
physical::Strike fullStrike(int seed);

// A drum-like hit at 44.1 kHz: an exponentially decaying tone plus
// decaying noise from a fixed generator, peaking near `peak`.
std::vector<float> syntheticHit(std::size_t samples, double toneHz, std::uint32_t seed, float peak = 0.8f);
// A steady sine at 44.1 kHz.
std::vector<double> sine(std::size_t samples, double hz, double amplitude = 1.0);

// The message of the std::exception that fn throws, or "" when it returns.
std::string thrownMessage(const std::function<void()>& fn);

// Rewrites a card's length field and CRC after a test damaged or resized it,
// so that the damage is met by the check behind them.
void reframeCard(std::vector<std::uint8_t>& card);

}  // namespace tw6::test
