/*
 * Appends CBOR to the byte vector out, choosing the shortest form for each head and float, so
 * equal values give equal bytes. Container headers announce their counts up front, and stack_
 * tracks what is still owed, so the caller must then write exactly that many items or key and
 * value pairs. Containers close on their last item without an end call. CborMapAssembler builds on
 * this for maps whose entries arrive in any order: it collects encoded values, sorts them by key
 * and writes them out at once.
 */
#include "format/CborWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tw6::fmt {

namespace {

// Additional-information values that announce a 1-, 2-, 4- or 8-byte argument.
constexpr std::uint8_t kInfoArg1 = 24;
constexpr std::uint8_t kInfoArg2 = 25;
constexpr std::uint8_t kInfoArg4 = 26;
constexpr std::uint8_t kInfoArg8 = 27;
// Largest argument that fits the initial byte itself.
constexpr std::uint64_t kMaxInlineArgument = 23;

// Simple values and float heads of major type 7.
constexpr std::uint8_t kFalse = 0xF4;
constexpr std::uint8_t kTrue = 0xF5;
constexpr std::uint8_t kHalfHead = 0xF9;
constexpr std::uint8_t kSingleHead = 0xFA;
constexpr std::uint8_t kDoubleHead = 0xFB;
// The one NaN encoding: quiet, positive, no payload, half precision.
constexpr std::uint16_t kCanonicalHalfNaN = 0x7E00;
constexpr std::uint16_t kHalfInfinity = 0x7C00;
constexpr std::uint16_t kHalfSignBit = 0x8000;

// Single-precision fields.
constexpr std::uint32_t kSingleFractionBits = 23;
constexpr std::uint32_t kSingleFractionMask = 0x7FFFFF;
constexpr std::uint32_t kSingleExponentMask = 0xFF;
constexpr std::uint32_t kSingleExponentAllOnes = 255;
// Half keeps 10 of single's 23 fraction bits.
constexpr std::uint32_t kFractionBitsDropped = 13;
// Single exponent fields (bias 127) that map to half's normal exponents 1..30
// (bias 15), and to half's subnormal range down to 2^-24.
constexpr std::uint32_t kHalfNormalMinExp = 113;
constexpr std::uint32_t kHalfNormalMaxExp = 142;
constexpr std::uint32_t kHalfExponentRebias = 112;
constexpr std::uint32_t kHalfSubnormalMinExp = 103;
constexpr std::uint32_t kHalfSubnormalShiftBase = 126;

// Most significant byte first: 0x01F4 with a byteCount of 2 appends 01 F4. Bytes above byteCount
// are dropped, so the caller picks a width that holds the value.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int byteCount) {
    for (int i = byteCount - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The half-precision bits of a single that half holds exactly, if any.
bool singleToHalfExact(std::uint32_t f, std::uint16_t& half) {
    // Moves the sign from bit 31 to bit 15, so negative zero and negative infinity keep theirs.
    const std::uint16_t sign = static_cast<std::uint16_t>((f >> 16) & kHalfSignBit);
    const std::uint32_t e = (f >> kSingleFractionBits) & kSingleExponentMask;
    const std::uint32_t m = f & kSingleFractionMask;
    const std::uint32_t lowMask = (1u << kFractionBitsDropped) - 1;
    if (e == 0 && m == 0) {
        half = sign;
        return true;
    }
    // Every all-ones exponent becomes infinity, so NaN has to be handled before the call, as
    // f64shortest does.
    if (e == kSingleExponentAllOnes) {
        half = static_cast<std::uint16_t>(sign | kHalfInfinity);
        return true;
    }
    if (e >= kHalfNormalMinExp && e <= kHalfNormalMaxExp && (m & lowMask) == 0) {
        // For 1.5 (0x3FC00000) the exponent is 127 - 112 = 15 and the fraction 0x400000 >> 13 =
        // 0x200, giving 0x3E00.
        half = static_cast<std::uint16_t>(sign | ((e - kHalfExponentRebias) << 10) |
                                          (m >> kFractionBitsDropped));
        return true;
    }
    if (e >= kHalfSubnormalMinExp && e < kHalfNormalMinExp) {
        const std::uint32_t significand = m | (1u << kSingleFractionBits);
        const std::uint32_t shift = kHalfSubnormalShiftBase - e;  // 14..23
        // Any set bit below the shift would be lost, so such a value stays single. 2^-24 has field
        // 103 and shift 23, leaving 0x0001.
        if ((significand & ((1u << shift) - 1)) == 0) {
            half = static_cast<std::uint16_t>(sign | (significand >> shift));
            return true;
        }
    }
    return false;
}

}  // namespace

// major must already sit in the top three bits, as it is combined with the low five without a
// shift. An argument of 23 stays in the initial byte, 24 takes one extra byte, and 500 takes two:
// 01 F4. CborReader refuses wider forms.
void CborWriter::head(std::uint8_t major, std::uint64_t argument) {
    if (argument <= kMaxInlineArgument) {
        out.push_back(static_cast<std::uint8_t>(major | argument));
    } else if (argument <= 0xFF) {
        out.push_back(major | kInfoArg1);
        appendBigEndian(out, argument, 1);
    } else if (argument <= 0xFFFF) {
        out.push_back(major | kInfoArg2);
        appendBigEndian(out, argument, 2);
    } else if (argument <= 0xFFFFFFFFull) {
        out.push_back(major | kInfoArg4);
        appendBigEndian(out, argument, 4);
    } else {
        out.push_back(major | kInfoArg8);
        appendBigEndian(out, argument, 8);
    }
}

// Unlike the reader's version, this pops a map as soon as its last value is written, and the loop
// then charges the finished map to its parent.
void CborWriter::completeItem() {
    while (!stack_.empty()) {
        Ctx& ctx = stack_.back();
        --ctx.remaining;
        if (ctx.kind == kCtxMap)
            ctx.expectKey = true;
        if (ctx.remaining > 0)
            return;
        // A finished container is itself one item of its parent.
        stack_.pop_back();
    }
}

// Serves as both key and value. Where a key is due, it only clears expectKey, since a pair counts
// once its value is written. Keys are not compared here, so a caller writing a map directly must
// supply them in strictly ascending order for CborReader to accept it.
void CborWriter::uint(std::uint64_t value) {
    head(kCborMajorUint, value);
    if (!stack_.empty() && stack_.back().kind == kCtxMap && stack_.back().expectKey) {
        stack_.back().expectKey = false;
        return;
    }
    completeItem();
}

void CborWriter::bytes(std::span<const std::uint8_t> value) {
    head(kCborMajorBytes, value.size());
    out.insert(out.end(), value.begin(), value.end());
    completeItem();
}

void CborWriter::text(std::string_view value) {
    head(kCborMajorText, value.size());
    out.insert(out.end(), value.begin(), value.end());
    completeItem();
}

void CborWriter::boolean(bool value) {
    out.push_back(value ? kTrue : kFalse);
    completeItem();
}

void CborWriter::f64shortest(double value) {
    // Handled first so that every NaN, whatever its sign or payload, gets the same three bytes.
    if (std::isnan(value)) {
        out.push_back(kHalfHead);
        appendBigEndian(out, kCanonicalHalfNaN, 2);
        completeItem();
        return;
    }
    const float single = static_cast<float>(value);
    // Comparing bits instead of values keeps -0.0 distinct from 0.0. A value that changes on the
    // way through single, such as 0.1, is written as a double.
    if (std::bit_cast<std::uint64_t>(static_cast<double>(single)) !=
        std::bit_cast<std::uint64_t>(value)) {
        out.push_back(kDoubleHead);
        appendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
        completeItem();
        return;
    }
    const std::uint32_t f = std::bit_cast<std::uint32_t>(single);
    std::uint16_t half = 0;
    // 1.5 ends up as a half, while 65536.0 has exponent field 143, just above half's range, and
    // stays single.
    if (singleToHalfExact(f, half)) {
        out.push_back(kHalfHead);
        appendBigEndian(out, half, 2);
    } else {
        out.push_back(kSingleHead);
        appendBigEndian(out, f, 4);
    }
    completeItem();
}

void CborWriter::arrayHeader(std::uint64_t n) {
    head(kCborMajorArray, n);
    // An empty container gets no later item to close it, so it is counted at once; a pushed count
    // of 0 would wrap on the next decrement.
    if (n == 0)
        completeItem();
    else
        stack_.push_back(Ctx{kCtxArray, n, false});
}

void CborWriter::mapHeader(std::uint64_t n) {
    head(kCborMajorMap, n);
    if (n == 0)
        completeItem();
    else
        stack_.push_back(Ctx{kCtxMap, n, true});
}

// The bytes are copied unparsed and counted as one item, so they must hold exactly one complete
// encoded item.
void CborWriter::raw(std::span<const std::uint8_t> encodedItem) {
    out.insert(out.end(), encodedItem.begin(), encodedItem.end());
    completeItem();
}

// Keys must be distinct: a repeated one is kept and written twice, which CborReader refuses as a
// duplicate.
void CborMapAssembler::add(std::uint64_t key, std::vector<std::uint8_t> encodedValue) {
    entries_.emplace_back(key, std::move(encodedValue));
}

std::vector<std::uint8_t> CborMapAssembler::finish() {
    // Gives the ascending key order that CborReader demands, whatever order add was called in.
    std::sort(entries_.begin(), entries_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    CborWriter w;
    w.mapHeader(entries_.size());
    for (const auto& [key, value] : entries_) {
        w.uint(key);
        w.raw(value);
    }
    // out is a member of w, so without the move it would be copied. entries_ is left in place.
    return std::move(w.out);
}

}  // namespace tw6::fmt
