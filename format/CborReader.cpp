/*
 * Decodes CBOR items on demand from a byte span and refuses any item whose head or float has a
 * shorter or alternative encoding. The value reads first make sure that no map key is due, then
 * take a head through readHead and check its type and payload. A finished item goes to
 * completeItem, which counts it against the containers open in stack_. Arrays close by themselves
 * on their last item, while a map needs one more nextMapKey call. The reads share pos_ and
 * lastInfo_, and lastInfo_ describes only the latest head, so it has to be used before another one
 * is decoded.
 */
#include "format/CborReader.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tw6::fmt {

namespace {

// Major types as they appear in the top three bits of the initial byte.
constexpr std::uint8_t kMajorUint = 0;
constexpr std::uint8_t kMajorNegative = 1;
constexpr std::uint8_t kMajorBytes = 2;
constexpr std::uint8_t kMajorText = 3;
constexpr std::uint8_t kMajorArray = 4;
constexpr std::uint8_t kMajorMap = 5;
constexpr std::uint8_t kMajorTag = 6;
constexpr std::uint8_t kMajorSimple = 7;

// Additional-information values of the initial byte.
constexpr std::uint8_t kInfoMaxInline = 23;
constexpr std::uint8_t kInfoArg1 = 24;
constexpr std::uint8_t kInfoArg2 = 25;
constexpr std::uint8_t kInfoArg4 = 26;
constexpr std::uint8_t kInfoArg8 = 27;
constexpr std::uint8_t kInfoIndefinite = 31;
constexpr std::uint8_t kSimpleFalse = 20;
constexpr std::uint8_t kSimpleTrue = 21;
// Major type 7 reuses the argument-width codes: 25, 26 and 27 announce the raw bits of a half,
// single or double instead of an integer.
constexpr std::uint8_t kInfoHalf = kInfoArg2;
constexpr std::uint8_t kInfoSingle = kInfoArg4;
constexpr std::uint8_t kInfoDouble = kInfoArg8;

// Half-precision fields and the one NaN encoding the profile admits.
constexpr std::uint16_t kHalfCanonicalNaN = 0x7E00;
constexpr std::uint16_t kHalfExponentMask = 0x7C00;
constexpr std::uint16_t kHalfFractionMask = 0x03FF;
constexpr std::uint16_t kHalfSignBit = 0x8000;
constexpr int kHalfExponentBias = 15;
constexpr int kHalfFractionBits = 10;

// Single-precision fields; see singleFitsHalf.
constexpr std::uint32_t kSingleFractionBits = 23;
constexpr std::uint32_t kSingleFractionMask = 0x7FFFFF;
constexpr std::uint32_t kSingleExponentMask = 0xFF;
constexpr std::uint32_t kSingleExponentAllOnes = 255;
constexpr std::uint32_t kFractionBitsDropped = 13;
// With bias 127 for single and 15 for half, field 113 stands for 2^-14, the smallest normal half,
// and 142 for 2^15, the largest half exponent. Field 103 further down stands for 2^-24, the
// smallest half subnormal.
constexpr std::uint32_t kHalfNormalMinExp = 113;
constexpr std::uint32_t kHalfNormalMaxExp = 142;
constexpr std::uint32_t kHalfSubnormalMinExp = 103;
// A single is significand * 2^(e - 150) and a half subnormal is fraction * 2^-24, so the fraction
// is the significand shifted right by 126 - e.
constexpr std::uint32_t kHalfSubnormalShiftBase = 126;

// Smallest argument allowed for each argument width; anything smaller has a
// shorter head and so a second encoding.
constexpr std::uint64_t kMinArg1 = 24;
constexpr std::uint64_t kMinArg2 = 256;
constexpr std::uint64_t kMinArg4 = 65536;
constexpr std::uint64_t kMinArg8 = 0x100000000ull;

Error cborError(ErrorCode code, const char* message) { return Error(code, message); }

Error truncated() { return cborError(ErrorCode::CborNonCanonical, "truncated CBOR item"); }

Error depthExceeded() {
    return cborError(ErrorCode::CborDepth, "container nesting exceeds depth 4");
}

Error nonIntegerKey() {
    return cborError(ErrorCode::CborType, "map keys must be unsigned integers");
}

// Keys must rise strictly so that every map has one encoding and no key can
// shadow another.
Result<Unit> checkKeyOrder(bool haveKey, std::uint64_t lastKey, std::uint64_t key) {
    // Before the first key, lastKey is just its initial 0; comparing against it would report a
    // legitimate first key of 0 as a duplicate.
    if (haveKey) {
        if (key == lastKey)
            return cborError(ErrorCode::CborDuplicateKey, "duplicate map key");
        if (key < lastKey)
            return cborError(ErrorCode::CborNonCanonical, "map keys not in ascending order");
    }
    return ok();
}

// Whether half precision holds this (non-NaN) single exactly, i.e. whether the
// writer would have chosen the half form.
bool singleFitsHalf(std::uint32_t f) {
    const std::uint32_t e = (f >> kSingleFractionBits) & kSingleExponentMask;
    const std::uint32_t m = f & kSingleFractionMask;
    if (e == 0 && m == 0)
        return true;
    // Only infinity gets here, because the caller has already refused NaN, and half has an
    // infinity of its own.
    if (e == kSingleExponentAllOnes)
        return true;
    // Half keeps the top 10 fraction bits, so the lower 13 must be zero. For 1.5 (0x3FC00000) the
    // exponent field is 127 and the low bits are clear, so it fits.
    if (e >= kHalfNormalMinExp && e <= kHalfNormalMaxExp)
        return (m & ((1u << kFractionBitsDropped) - 1)) == 0;
    if (e >= kHalfSubnormalMinExp && e < kHalfNormalMinExp) {
        // Half subnormals have no implicit leading one, so it is made explicit before testing the
        // bits that would be shifted out. Field 112 drops 14 bits; field 103 drops 23, which
        // leaves 2^-24 as the only fitting magnitude at that exponent.
        const std::uint32_t significand = m | (1u << kSingleFractionBits);
        const std::uint32_t shift = kHalfSubnormalShiftBase - e;
        return (significand & ((1u << shift) - 1)) == 0;
    }
    // What remains is nonzero magnitudes below 2^-24 and finite ones of 2^16 and above, both
    // outside half's range.
    return false;
}

// Widens half bits exactly, since double covers the whole half range. 0x3C00 has exponent 15 and
// fraction 0, giving 1024 * 2^-10 = 1.0; 0x0001 takes the subnormal branch and gives 1 * 2^-24.
double halfToDouble(std::uint16_t h) {
    const int e = (h & kHalfExponentMask) >> kHalfFractionBits;
    const int fraction = h & kHalfFractionMask;
    double magnitude;
    if (e == 0)
        magnitude = std::ldexp(fraction, 1 - kHalfExponentBias - kHalfFractionBits);
    else if (e == 31)
        magnitude = fraction == 0 ? std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
    else
        magnitude = std::ldexp(fraction + (1 << kHalfFractionBits),
                               e - kHalfExponentBias - kHalfFractionBits);
    return (h & kHalfSignBit) ? -magnitude : magnitude;
}

}  // namespace

CborReader::CborReader(std::span<const std::uint8_t> input) : input_(input) {}

// Decodes the initial byte and its big-endian argument, leaving pos_ at the first payload byte.
// The payload length is left for the caller to check. pos_ may already have moved when this fails,
// so a failed read cannot be repeated.
Result<CborReader::Head> CborReader::readHead() {
    if (pos_ >= input_.size())
        return truncated();
    const std::uint8_t initial = input_[pos_++];
    const std::uint8_t major = initial >> 5;
    const std::uint8_t info = initial & 0x1F;

    // Tested before the argument is looked at, so a tag is refused whatever its number or width.
    if (major == kMajorTag)
        return cborError(ErrorCode::CborTag,
                         "CBOR tag encountered — the restricted profile's tag allowlist is empty");

    std::size_t argBytes = 0;
    if (info <= kInfoMaxInline) {
        // Inline values of major 7 are simple values; besides false (20) and true (21) all are
        // refused, including null (22).
        if (major == kMajorSimple && info != kSimpleFalse && info != kSimpleTrue)
            return cborError(ErrorCode::CborType,
                             "unsupported simple value (profile allows false/true only)");
    } else if (info == kInfoArg1) {
        if (major == kMajorSimple)
            return cborError(ErrorCode::CborType,
                             "extended simple value (profile allows false/true only)");
        argBytes = 1;
    } else if (info == kInfoArg2) {
        argBytes = 2;
    } else if (info == kInfoArg4) {
        argBytes = 4;
    } else if (info == kInfoArg8) {
        argBytes = 8;
    } else if (info < kInfoIndefinite) {
        // Covers 28 to 30; only 31 reaches the indefinite-length branch below.
        return cborError(ErrorCode::CborType, "reserved CBOR additional-info value");
    } else {
        return cborError(ErrorCode::CborNonCanonical,
                         "indefinite-length item (definite-length only)");
    }

    // pos_ never passes the end of the input, so this subtraction cannot wrap, whereas comparing a
    // sum would need its own overflow check.
    if (input_.size() - pos_ < argBytes)
        return truncated();
    std::uint64_t argument = info;
    if (argBytes > 0) {
        // The inline value has to be cleared first, or it would be shifted into the high bits. The
        // bytes 19 01 F4 give 0x01F4, which is 500.
        argument = 0;
        for (std::size_t i = 0; i < argBytes; ++i)
            argument = (argument << 8) | input_[pos_ + i];
        pos_ += argBytes;
    }

    // Float bits are exempt: their form is checked by canonicalFloatCheck.
    if (major != kMajorSimple) {
        // For example, 18 0A spells 10 in a one-byte argument and is refused because 10 fits the
        // initial byte, while 18 18 spells 24 and passes.
        const bool shortest = (argBytes == 0) || (argBytes == 1 && argument >= kMinArg1) ||
                              (argBytes == 2 && argument >= kMinArg2) ||
                              (argBytes == 4 && argument >= kMinArg4) ||
                              (argBytes == 8 && argument >= kMinArg8);
        if (!shortest)
            return cborError(ErrorCode::CborNonCanonical, "integer/length not in shortest form");
    }

    // Head carries only the major type and argument, so the callers need this to tell booleans
    // from floats and to learn a float's width.
    lastInfo_ = info;
    return Result<Head>::success(Head{major, argument});
}

// Applies the shortest-form rule for floats and decodes the value in one step. out is written only
// on success. The info value must be one of the three float widths, as everything other than half
// and single is treated as a double.
Result<Unit> CborReader::canonicalFloatCheck(std::uint8_t info, std::uint64_t bits,
                                             double& out) const {
    if (info == kInfoHalf) {
        const auto h = static_cast<std::uint16_t>(bits);
        const bool nan = (h & kHalfExponentMask) == kHalfExponentMask && (h & kHalfFractionMask) != 0;
        // A NaN with a sign bit or another payload, such as 0x7E01, would be a second encoding of
        // the same thing. Other half values need no length check, as no shorter float form exists.
        if (nan && h != kHalfCanonicalNaN)
            return cborError(ErrorCode::CborNonCanonical, "non-canonical NaN (must be f9 7e00)");
        out = halfToDouble(h);
        return ok();
    }
    if (info == kInfoSingle) {
        const auto f = static_cast<std::uint32_t>(bits);
        const float value = std::bit_cast<float>(f);
        // Must come before singleFitsHalf, which answers true for every all-ones exponent and
        // would report the wrong reason.
        if (std::isnan(value))
            return cborError(ErrorCode::CborNonCanonical, "non-canonical NaN (must be f9 7e00)");
        if (singleFitsHalf(f))
            return cborError(ErrorCode::CborNonCanonical, "float not in shortest form (fits half)");
        out = static_cast<double>(value);
        return ok();
    }
    const double value = std::bit_cast<double>(bits);
    if (std::isnan(value))
        return cborError(ErrorCode::CborNonCanonical, "non-canonical NaN (must be f9 7e00)");
    // The comparison is on bits, so the sign of zero counts. 1.0, infinity and -0.0 survive the
    // trip through single and are refused as doubles; 0.1 loses bits and is accepted.
    if (std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(value))) == bits)
        return cborError(ErrorCode::CborNonCanonical, "float not in shortest form (fits single)");
    out = value;
    return ok();
}

// Charges one finished item to the innermost container and works outwards. With 82 01 81 02,
// reading the 2 empties and pops the inner array, which then counts as the second item of the
// outer one and pops that as well. At top level there is nothing to count.
void CborReader::completeItem() {
    while (!stack_.empty()) {
        Ctx& ctx = stack_.back();
        --ctx.remaining;
        if (ctx.kind == kCtxMap) {
            // A map closes only when nextMapKey finds no pair left.
            ctx.expectKey = true;
            return;
        }
        if (ctx.remaining > 0)
            return;
        stack_.pop_back();
    }
}

// Keeps keys out of the value reads, because only nextMapKey checks their order and updates the
// map's key state.
Result<Unit> CborReader::refuseWhereKeyDue() const {
    if (!stack_.empty() && stack_.back().kind == kCtxMap && stack_.back().expectKey)
        return cborError(ErrorCode::CborType, "map key expected (use nextMapKey)");
    return ok();
}

Result<std::uint64_t> CborReader::readUint() {
    TW6_TRY(refuseWhereKeyDue());
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorUint)
        return cborError(ErrorCode::CborType, "expected unsigned integer");
    completeItem();
    return Result<std::uint64_t>::success(head->argument);
}

Result<bool> CborReader::readBool() {
    TW6_TRY(refuseWhereKeyDue());
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    // The argument cannot decide this: a float whose raw bits equal 20 would look like false.
    // lastInfo_ separates them.
    if (head->major != kMajorSimple || (lastInfo_ != kSimpleFalse && lastInfo_ != kSimpleTrue))
        return cborError(ErrorCode::CborType, "expected boolean");
    completeItem();
    return Result<bool>::success(lastInfo_ == kSimpleTrue);
}

Result<double> CborReader::readF64() {
    TW6_TRY(refuseWhereKeyDue());
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorSimple ||
        (lastInfo_ != kInfoHalf && lastInfo_ != kInfoSingle && lastInfo_ != kInfoDouble))
        return cborError(ErrorCode::CborType, "expected float");
    double value = 0;
    // Runs before completeItem, so a refused float is never counted as a finished item.
    TW6_TRY(canonicalFloatCheck(lastInfo_, head->argument, value));
    completeItem();
    return Result<double>::success(value);
}

Result<std::span<const std::uint8_t>> CborReader::readBytes() {
    TW6_TRY(refuseWhereKeyDue());
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorBytes)
        return cborError(ErrorCode::CborType, "expected byte string");
    // Compared as 64-bit values before the length is narrowed to size_t, so an oversized length
    // cannot be cut down to one that fits.
    if (head->argument > input_.size() - pos_)
        return truncated();
    const auto view = input_.subspan(pos_, static_cast<std::size_t>(head->argument));
    pos_ += view.size();
    completeItem();
    return Result<std::span<const std::uint8_t>>::success(view);
}

Result<std::string_view> CborReader::readText() {
    TW6_TRY(refuseWhereKeyDue());
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorText)
        return cborError(ErrorCode::CborType, "expected text string");
    if (head->argument > input_.size() - pos_)
        return truncated();
    // The view points into the input and has no terminating zero; use its size.
    const std::string_view view(reinterpret_cast<const char*>(input_.data() + pos_),
                                static_cast<std::size_t>(head->argument));
    pos_ += view.size();
    completeItem();
    return Result<std::string_view>::success(view);
}

Result<std::uint64_t> CborReader::readArrayHeader() {
    TW6_TRY(refuseWhereKeyDue());
    // Checked before the head is read, so with four containers open even an empty array is
    // refused.
    if (stack_.size() >= kMaxDepth)
        return depthExceeded();
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorArray)
        return cborError(ErrorCode::CborType, "expected array");
    // An empty array has no last item to close it, so it is counted here. Pushing it would make
    // the next completeItem decrement a count of 0 and wrap.
    if (head->argument == 0)
        completeItem();
    else
        stack_.push_back(Ctx{kCtxArray, head->argument, false, false, 0});
    return Result<std::uint64_t>::success(head->argument);
}

Result<std::uint64_t> CborReader::readMapHeader() {
    TW6_TRY(refuseWhereKeyDue());
    if (stack_.size() >= kMaxDepth)
        return depthExceeded();
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorMap)
        return cborError(ErrorCode::CborType, "expected map");
    // Pushed even when it has no pairs, so the caller has to call nextMapKey once on an empty map
    // too. remaining counts pairs, each charged when its value completes.
    stack_.push_back(Ctx{kCtxMap, head->argument, true, false, 0});
    return Result<std::uint64_t>::success(head->argument);
}

Result<std::optional<std::uint64_t>> CborReader::nextMapKey() {
    if (stack_.empty() || stack_.back().kind != kCtxMap)
        return cborError(ErrorCode::CborType, "nextMapKey outside a map");
    if (!stack_.back().expectKey)
        return cborError(ErrorCode::CborType, "map value expected, not a key");
    // Tested before reading a head, since the next byte already belongs to whatever follows the
    // map. After the pop, the map itself counts as one item of its parent.
    if (stack_.back().remaining == 0) {
        stack_.pop_back();
        completeItem();
        return Result<std::optional<std::uint64_t>>::success(std::nullopt);
    }
    auto head = readHead();
    if (!head.ok())
        return head.takeError();
    if (head->major != kMajorUint)
        return nonIntegerKey();
    Ctx& map = stack_.back();
    TW6_TRY(checkKeyOrder(map.haveKey, map.lastKey, head->argument));
    map.lastKey = head->argument;
    map.haveKey = true;
    // From here a value read is allowed and a second nextMapKey refused, until completeItem sets
    // the flag again.
    map.expectKey = false;
    return Result<std::optional<std::uint64_t>>::success(head->argument);
}

// Checks and passes over one item by recursion. depth is the number of containers already open
// around it, including those in stack_, so skipping obeys the same limit as reading. Open
// containers live in the call frames here, not in stack_.
Result<Unit> CborReader::skipOneValue(int depth) {
    auto headResult = readHead();
    if (!headResult.ok())
        return headResult.takeError();
    const Head head = headResult.value();
    switch (head.major) {
        case kMajorUint:
        case kMajorNegative:
            return ok();
        case kMajorBytes:
        case kMajorText:
            if (head.argument > input_.size() - pos_)
                return truncated();
            pos_ += static_cast<std::size_t>(head.argument);
            return ok();
        case kMajorArray:
            if (depth >= static_cast<int>(kMaxDepth))
                return depthExceeded();
            // Every item takes at least one byte, so a huge count ends in a
            // truncation failure, never in a long loop past the input.
            for (std::uint64_t i = 0; i < head.argument; ++i)
                TW6_TRY(skipOneValue(depth + 1));
            return ok();
        case kMajorMap: {
            if (depth >= static_cast<int>(kMaxDepth))
                return depthExceeded();
            // Skipped maps have no Ctx, so each call tracks its own keys, and nested maps do not
            // disturb the order check of outer ones.
            bool haveKey = false;
            std::uint64_t lastKey = 0;
            for (std::uint64_t i = 0; i < head.argument; ++i) {
                auto key = readHead();
                if (!key.ok())
                    return key.takeError();
                if (key->major != kMajorUint)
                    return nonIntegerKey();
                TW6_TRY(checkKeyOrder(haveKey, lastKey, key->argument));
                haveKey = true;
                lastKey = key->argument;
                TW6_TRY(skipOneValue(depth + 1));
            }
            return ok();
        }
        default: {
            // Major 7: readHead has let only false, true and floats through.
            if (lastInfo_ == kSimpleFalse || lastInfo_ == kSimpleTrue)
                return ok();
            // Only the verdict matters here; the decoded number is dropped.
            double ignored = 0;
            return canonicalFloatCheck(lastInfo_, head.argument, ignored);
        }
    }
}

Result<std::span<const std::uint8_t>> CborReader::skipValueCollectingBytes() {
    TW6_TRY(refuseWhereKeyDue());
    const std::size_t start = pos_;
    TW6_TRY(skipOneValue(static_cast<int>(stack_.size())));
    // One call for the whole item, however many items were nested inside it.
    completeItem();
    return Result<std::span<const std::uint8_t>>::success(input_.subspan(start, pos_ - start));
}

// A map whose pairs are all read still counts as open until nextMapKey has returned no key, so
// leaving out that last call fails here.
Result<Unit> CborReader::finish() const {
    if (!stack_.empty())
        return cborError(ErrorCode::CborNonCanonical, "unterminated container");
    if (pos_ != input_.size())
        return cborError(ErrorCode::CborNonCanonical, "trailing bytes after CBOR value");
    return ok();
}

}  // namespace tw6::fmt
