#include "analysis/CardCoding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <zlib.h>

#include "analysis/PhysicalCard.h"
#include "format/Result.h"

namespace tw6::physical::cardcoding {

namespace {

struct ModeCodes {
    int lowest;
    int highest;
    int nanCode;
    int width;  // bytes per code
};

// Unknown modes fall back to the widest form; every caller names one of the three.
ModeCodes codesOf(int mode) {
    switch (mode) {
        case kModeInt8:
            return {-127, 127, -128, 1};
        case kModeUint8:
            return {0, 254, 255, 1};
        default:
            return {-32767, 32767, -32768, 2};
    }
}

bool tableShapeFits(std::size_t size, int rows, int cols) {
    return rows >= 0 && rows <= kMaxTableRows && cols >= 0 &&
           size == static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

}  // namespace

void failCard(int code) { throw std::runtime_error(tw6::fmt::errdetail::coded(code)); }

std::uint64_t Reader::integer(std::size_t n) {
    if (n == 0 || n > 8 || bytes_.size() - pos_ < n) failCard(8200);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    return value;
}

void Reader::table(std::span<float> out, int rows, int cols, int mode, float scale) {
    const auto mask = static_cast<std::uint32_t>(integer(4));
    if (rows >= 0 && rows < kMaxTableRows && (mask >> rows) != 0) failCard(8201);
    if (!tableShapeFits(out.size(), rows, cols)) failCard(8202);
    const ModeCodes codes = codesOf(mode);
    for (float& v : out) v = std::numeric_limits<float>::quiet_NaN();
    const auto width = static_cast<std::size_t>(codes.width);
    for (int r = 0; r < rows; ++r) {
        if (((mask >> r) & 1u) == 0) continue;
        // One bounds check per row: a decode that fails returns nothing, so
        // E8200 for the row is E8200 for whichever code ran out.
        const std::size_t rowBytes = static_cast<std::size_t>(cols) * width;
        if (bytes_.size() - pos_ < rowBytes) failCard(8200);
        const std::uint8_t* p = bytes_.data() + pos_;
        float* dst = out.data() + static_cast<std::size_t>(r) * cols;
        for (int c = 0; c < cols; ++c, p += width) {
            int q;
            if (mode == kModeInt8)
                q = static_cast<std::int8_t>(p[0]);
            else if (mode == kModeUint8)
                q = p[0];
            else
                q = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
            dst[c] = q == codes.nanCode ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(q) * scale;
        }
        pos_ += rowBytes;
    }
}

void Writer::integer(std::uint64_t value, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    if (bytes_.size() > kMaxCardBytes) failCard(8210);
}

void Writer::table(std::span<const float> values, int rows, int cols, int mode, float scale) {
    if (!tableShapeFits(values.size(), rows, cols)) failCard(8211);
    const auto rowOf = [&](int r) { return values.subspan(static_cast<std::size_t>(r) * cols, cols); };

    // A row with nothing finite carries no information: leave it out, even
    // when it holds infinities, so that only stored values are checked.
    std::uint32_t mask = 0;
    for (int r = 0; r < rows; ++r)
        for (float v : rowOf(r))
            if (std::isfinite(v)) {
                mask |= 1u << r;
                break;
            }
    integer(mask, 4);

    const ModeCodes codes = codesOf(mode);
    for (int r = 0; r < rows; ++r) {
        if (((mask >> r) & 1u) == 0) continue;
        for (float v : rowOf(r)) {
            int q;
            if (std::isnan(v)) {
                q = codes.nanCode;
            } else {
                if (std::isinf(v)) failCard(8214);
                const float t = std::rint(v / scale);
                // Also stops a quotient that overflowed to infinity.
                if (!(t >= static_cast<float>(codes.lowest) && t <= static_cast<float>(codes.highest)))
                    failCard(8212);
                q = static_cast<int>(t);
                // The decoder rebuilds q x scale in single precision; anything
                // that does not come back bit for bit would be silently altered.
                if (static_cast<float>(q) * scale != v) failCard(8213);
            }
            integer(static_cast<std::uint64_t>(static_cast<std::uint32_t>(q)), codes.width);
        }
    }
}

std::uint32_t cardCrc(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(crc);
}

std::vector<std::uint8_t> frameCard(std::uint8_t kind, std::uint8_t strikeCount,
                                    std::span<const std::uint8_t> body) {
    if (body.size() > kMaxCardBytes - kCardHeaderBytes) failCard(8218);
    Writer header;
    header.integer(0x46505754u, 4);  // "TWPF" as little-endian bytes
    header.integer(kCardVersion, 2);
    header.integer(kind, 1);
    header.integer(strikeCount, 1);
    header.integer(body.size() + kCardHeaderBytes, 4);
    header.integer(cardCrc(body), 4);
    std::vector<std::uint8_t> card = header.take();
    card.insert(card.end(), body.begin(), body.end());
    return card;
}

}  // namespace tw6::physical::cardcoding
