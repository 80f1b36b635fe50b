#include "editing/Utf8Repair.h"

namespace tw6::text {

namespace {

// Length of the well-formed UTF-8 sequence that starts at p (Unicode's table
// of well-formed byte sequences), or 0 when none does. p[0] is at least 0x80.
std::size_t sequenceLength(const unsigned char* p, std::size_t remaining) {
    const unsigned char b = p[0];
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    std::size_t length = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b == 0xE0) {
        length = 3, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        length = 3;
    } else if (b == 0xED) {
        length = 3, hi = 0x9F;  // keeps surrogate code points out
    } else if (b == 0xF0) {
        length = 4, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        length = 4;
    } else if (b == 0xF4) {
        length = 4, hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (remaining < length) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::size_t firstInvalidUtf8Byte(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(p + i, n - i);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

void appendValidUtf8(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(p + i, n - i);
        if (len != 0) {
            out.append(text.data() + i, len);
            i += len;
            continue;
        }
        // A byte that starts nothing well-formed is taken alone; the bytes
        // after it are examined afresh.
        if (b < 0xA0) {
            out.push_back('_');
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
        ++i;
    }
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendValidUtf8(out, text);
    return out;
}

bool isValidUtf8(std::string_view text) { return firstInvalidUtf8Byte(text) == text.size(); }

}  // namespace tw6::text
