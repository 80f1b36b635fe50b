// The low-level coders of physical profile cards: little-endian integers and
// quantised tables, plus the header that frames a card body. The card unit
// builds on them; they are public so that each refusal can be reached on
// its own, including the ones a well-formed card never triggers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tw6::physical::cardcoding {

// Quantisation modes of a table: the width and range of its codes.
inline constexpr int kModeInt16 = 0;  // 2 bytes, -32767..32767, NaN code -32768
inline constexpr int kModeInt8 = 1;   // 1 byte, -127..127, NaN code -128
inline constexpr int kModeUint8 = 2;  // 1 byte, 0..254, NaN code 255

// A row mask is one u32, so no table may have more rows than that.
inline constexpr int kMaxTableRows = 32;

// Scales of the card's tables, as single-precision values.
inline constexpr float kScaleQuarterDb = 0.25f;
inline constexpr float kScaleTimbreLevel = -0.27559054f;  // -35/127 dB: code 254 is -70 dB
inline constexpr float kScaleCorrelation = 0.007874016f;  // 1/127
inline constexpr float kScaleResonance = -0.23622048f;    // -30/127 dB: code 254 is -60 dB

// A view of a byte span with a read position starting at 0.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next n bytes (1..8) as a little-endian unsigned integer; E8200
    // when fewer remain.
    std::uint64_t integer(std::size_t n);
    // One table into out, row-major rows x cols; rows absent from the mask
    // and NaN codes come back as NaN. E8201 for a mask bit at or past the
    // row count, E8202 when out is not rows x cols, E8200 when bytes run out.
    void table(std::span<float> out, int rows, int cols, int mode, float scale);

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Appends to a growing byte vector that the caller takes when done.
class Writer {
public:
    // Appends the n low bytes of value, least significant first; E8210 once
    // the vector holds more than a card may.
    void integer(std::uint64_t value, int n);
    // Appends one table from values, row-major rows x cols. Rows holding no
    // finite value are left out of the mask. E8211 for a values size other
    // than rows x cols, E8212 for a code outside the mode's range, E8213 for
    // a value off the table's grid, E8214 for an infinity in a stored row.
    void table(std::span<const float> values, int rows, int cols, int mode, float scale);

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The zlib CRC-32 (reflected 0xEDB88320, all-ones start, final complement)
// that guards a card body.
std::uint32_t cardCrc(std::span<const std::uint8_t> bytes);

// Puts the 16-byte header before a card body: magic, version, kind, strike
// count, length and the body's CRC. E8218 when header and body together
// exceed the card limit.
std::vector<std::uint8_t> frameCard(std::uint8_t kind, std::uint8_t strikeCount,
                                    std::span<const std::uint8_t> body);

// Throws the std::runtime_error that carries a card detail code.
[[noreturn]] void failCard(int code);

}  // namespace tw6::physical::cardcoding
