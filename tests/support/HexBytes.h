// Byte strings written as hexadecimal text, so that expected encodings in
// tests read like a dump: hexBytes("A2 01 40 02 40").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw6::test {

// Pairs of hexadecimal digits; spaces are ignored. Throws on anything else so
// that a typo in a test shows up as an error, not as a different input.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument(std::string("not a hex digit: ") + c);
    };
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        const int v = nibble(c);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Upper-case digits, one space between bytes: the form hexBytes reads.
inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// A CBOR head in the shortest form, built by hand rather than by the writer
// under test. `major` is the major type already shifted (0x00, 0x40 ... 0xA0).
inline std::vector<std::uint8_t> cborHead(std::uint8_t major, std::uint64_t n) {
    std::vector<std::uint8_t> out;
    int width = 0;
    if (n < 24) {
        out.push_back(static_cast<std::uint8_t>(major | n));
    } else if (n <= 0xFF) {
        out.push_back(major | 24);
        width = 1;
    } else if (n <= 0xFFFF) {
        out.push_back(major | 25);
        width = 2;
    } else if (n <= 0xFFFFFFFFull) {
        out.push_back(major | 26);
        width = 4;
    } else {
        out.push_back(major | 27);
        width = 8;
    }
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return out;
}

// A CBOR map of the given pairs, each value written in hex, keys emitted in
// the order given (so a test can also build an unsorted or repeated key).
inline std::vector<std::uint8_t> hexMap(
    std::initializer_list<std::pair<std::uint64_t, std::string_view>> pairs) {
    std::vector<std::uint8_t> out = cborHead(0xA0, pairs.size());
    for (const auto& [key, value] : pairs) {
        auto k = cborHead(0x00, key);
        auto v = hexBytes(value);
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

// A CBOR array of already encoded items.
inline std::vector<std::uint8_t> cborArray(
    std::initializer_list<std::vector<std::uint8_t>> items) {
    std::vector<std::uint8_t> out = cborHead(0x80, items.size());
    for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

}  // namespace tw6::test
