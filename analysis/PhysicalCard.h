// A physical profile card is the self-checking binary record of one
// articulation's physical profile: the classic descriptor, a time-frequency
// picture of the analysed hits and one strike analysis per hit (one or two).
// Every failure is a std::runtime_error whose message is "E" and a detail
// code (8200..8218); the physical-profile refresh turns them into results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/DrumType.h"

namespace tw6::physical {

// Shape of the records; every one is fixed by the card format.
inline constexpr int kDescriptorValues = 57;   // the classic descriptor
inline constexpr int kPictureBands = 48;
inline constexpr int kPictureSlots = 32;
inline constexpr int kTailSlots = 16;          // envelope of slots 16..31
inline constexpr int kStrikePrefixes = 9;      // 6 ms .. 1.2 s of the hit
inline constexpr int kStrikeBands = 96;
inline constexpr int kTimbreRows = 12;         // 3 FFT sizes x 4 time classes
inline constexpr int kTimbreBands = 96;
inline constexpr int kCorrelationRows = 27;    // 3 filters x 9 frame lengths
inline constexpr int kLagCount = 83;
inline constexpr int kResonanceRows = 28;      // 4 spectrum kinds x 7 frame lengths
inline constexpr int kResonanceFrequencies = 128;
inline constexpr int kWindowsPerStrike = 3;    // whole hit, 2304 and 1058 samples
inline constexpr int kMaxStrikes = 2;

// Bytes: magic, version, kind, strike count, length, CRC.
inline constexpr std::size_t kCardHeaderBytes = 16;
// No card, and no card body being written, may grow past this: the blob
// that gathers the cards budgets every entry against it.
inline constexpr std::size_t kMaxCardBytes = 61440;
inline constexpr std::uint16_t kCardVersion = 1;
inline constexpr std::uint8_t kMaxCardKind = 5;

// The time-frequency picture of an articulation (both hits combined).
struct Picture {
    // [band][slot]: dB relative to the reference power, >= -66, a multiple
    // of 0.25, or NaN for a slot that received no frame.
    std::array<std::array<float, kPictureSlots>, kPictureBands> cells{};
    // Per band, the median half-difference of the two hits over slots 0..15
    // (row 0) and 16..31 (row 1); finite, not negative, multiples of 0.25.
    std::array<std::array<float, kPictureBands>, 2> spread{};
    // Envelope level in dB of slots 16..31, a multiple of 0.25, or NaN.
    std::array<float, kTailSlots> tail{};
    std::array<bool, kPictureSlots> filled{};     // slot received a frame
    std::array<bool, kTailSlots> tailFinite{};    // tail[i] is finite
};

// Statistics of the first samples of one hit (whole, 2304 or 1058 samples).
struct Window {
    // Row = FFT size index (512, 2048, 8192) x 4 + time class; multiples of
    // 35/127 dB in -70..0, or NaN.
    std::array<std::array<float, kTimbreBands>, kTimbreRows> timbreLevel{};
    // Same rows; multiples of 0.25 in 0..63.5, or NaN.
    std::array<std::array<float, kTimbreBands>, kTimbreRows> timbreSpread{};
    // Row = filter variant x 9 + frame length index; multiples of 1/127 in
    // -1..1, or NaN.
    std::array<std::array<float, kLagCount>, kCorrelationRows> correlation{};
    // Row = spectrum kind (FFT, LPC 12, 24, 48) x 7 + frame length index;
    // multiples of 30/127 dB in -60..0, or NaN.
    std::array<std::array<float, kResonanceFrequencies>, kResonanceRows> resonance{};
};

// The strike analysis of one hit.
struct Strike {
    // Band power densities of the nine prefixes over 96 bands, dB relative
    // to the table's maximum, multiples of 0.25; NaN for a prefix longer
    // than the hit.
    std::array<std::array<float, kStrikeBands>, kStrikePrefixes> spectrum{};
    // Mean power of the same prefixes in dB relative to their maximum.
    std::array<float, kStrikePrefixes> level{};
    std::array<Window, kWindowsPerStrike> windows{};
};

// One decoded card.
struct Card {
    std::uint8_t kind = 0;                               // 0..5, see cardKindOf
    std::array<double, kDescriptorValues> descriptor{};  // every value finite
    Picture picture;
    std::vector<Strike> strikes;                         // 1 or 2, in hit order
};

// The card kind of a drum type. The card orders them kick 0, snare 1, tom 2,
// cymbal 3, hh 4, and files Unknown and every value above it as 5.
std::uint8_t cardKindOf(lib::DrumType drumType);
// The drum type of a card kind; any kind above 4 is Unknown.
lib::DrumType drumTypeOfCardKind(std::uint8_t kind);

// Builds the complete card; throws E8215..E8218 for an impossible card and
// the table writer's E8210..E8214 for a value the format cannot hold.
std::vector<std::uint8_t> encodeCard(std::uint8_t kind,
                                     std::span<const double, kDescriptorValues> descriptor,
                                     const Picture& picture, std::span<const Strike> strikes);

// Parses and checks one complete card; throws on the first fault (E8200..E8209).
Card decodeCard(std::span<const std::uint8_t> bytes);

}  // namespace tw6::physical
