/*
 * Tests CborReader, a pull decoder for a strict CBOR subset: shortest forms, definite lengths,
 * ascending unsigned map keys and at most four open containers. Most rules sit in one table of hex
 * inputs; decodeWhole reads a row through walk or a single typed operation, renders the result as
 * text and calls finish, and expectOutcome compares it. General rows are also skipped in one call,
 * which must give the same verdict as reading. The later tests drive the reader by hand to check
 * its state between calls: when a key is due, when containers close and which results are views
 * into the input.
 */
#include "format/CborReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

// Pairs up hex digits and ignores spaces, so "81 a0" gives the bytes 81 and a0. The text must hold
// an even number of hex digits: other characters are not detected, and a digit left without a
// partner is dropped.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair; -1 means that the next digit starts a new byte.
    int high = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        // Setting bit 0x20 turns upper-case letters into lower case, so 'F' and 'f' both give 15.
        const int nibble = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    return out;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string s;
    // Two hex digits and the terminating null.
    char buf[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// Diagnostic-style rendering so that a whole decoded value compares as one
// string: floats always carry a '.', an exponent or a name.
std::string renderDouble(double d) {
    // NaN and infinity are handled first because printf's spelling of them may differ between
    // platforms.
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    // 17 significant digits tell any two different doubles apart, so equal text means an equal
    // value; 0.1 appears as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    // Keeps floats distinct from integers: "1" becomes "1.0" and "-0" becomes "-0.0", while
    // "1e+40" already shows what it is.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

std::string renderText(std::string_view t) {
    std::string s = "\"";
    // The loop variable is unsigned so that byte ff prints as \xff; a negative char would be
    // widened to an int and print as ffffffff.
    for (unsigned char c : t) {
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the terminating null.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s + "\"";
}

// Outcome of decoding: either the rendered value or the error.
struct Outcome {
    // Says which of the other fields count: value after a success, code and message after a
    // failure.
    bool ok = false;
    std::string value;
    // ReadIo is just a filler for successful outcomes, whose code is not compared.
    ErrorCode code = ErrorCode::ReadIo;
    std::string message;
};

Outcome failed(const Error& e) { return Outcome{false, "", e.code, e.message}; }

// Returns the error from the enclosing function when a step fails, so it fits just those functions
// whose return type can be made from an Error. The reference evaluates expr once and avoids a
// copy, which matters because a second evaluation would read another item. The do/while wrapper
// makes the macro behave as one statement.
#define WALK_TRY(expr)                   \
    do {                                 \
        auto&& r_ = (expr);              \
        if (!r_.ok())                    \
            return r_.takeError();       \
    } while (0)

// Reads one item through the pull operations, choosing each operation by the
// major type of the next byte the way a schema-driven decoder would.
Result<std::string> walk(CborReader& r, std::span<const std::uint8_t> in) {
    // The reader offers no peek here, so the next byte is looked up in the input by position. That
    // works just as long as in is the very span the reader was built on.
    const std::size_t at = r.position();
    // The top three bits are the major type: a1 >> 5 = 5, a map. At the end of the input 0 is
    // used, so readUint runs and reports the truncation itself.
    const int major = at < in.size() ? in[at] >> 5 : 0;
    const std::uint8_t initial = at < in.size() ? in[at] : 0;
    switch (major) {
        case 0: {
            auto v = r.readUint();
            WALK_TRY(v);
            return Result<std::string>::success(std::to_string(*v));
        }
        case 1: {
            // A negative integer has no typed read in this walk, so it is skipped and shown as its
            // raw bytes: 20 becomes raw(20).
            auto v = r.skipValueCollectingBytes();
            WALK_TRY(v);
            return Result<std::string>::success("raw(" + toHex(*v) + ")");
        }
        case 2: {
            auto v = r.readBytes();
            WALK_TRY(v);
            return Result<std::string>::success("h'" + toHex(*v) + "'");
        }
        case 3: {
            auto v = r.readText();
            WALK_TRY(v);
            return Result<std::string>::success(renderText(*v));
        }
        case 4: {
            auto n = r.readArrayHeader();
            WALK_TRY(n);
            std::string s = "[";
            // Nothing is reserved from the declared count, so a huge one costs no memory; the
            // first item that fails ends the loop.
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto item = walk(r, in);
                WALK_TRY(item);
                s += (i ? ", " : "") + *item;
            }
            return Result<std::string>::success(s + "]");
        }
        case 5: {
            // The pair count is checked for errors but not used to drive the loop.
            auto n = r.readMapHeader();
            WALK_TRY(n);
            std::string s = "{";
            bool first = true;
            // Runs until nextMapKey returns an empty key. That last request is what closes the
            // map, so a loop over the count would leave it open and the next read or finish would
            // fail.
            for (;;) {
                auto key = r.nextMapKey();
                WALK_TRY(key);
                if (!key->has_value())
                    break;
                // The value must be read before the next key is requested; the reader refuses a
                // key where a value is due.
                auto value = walk(r, in);
                WALK_TRY(value);
                // The first star opens the Result, the second the optional key inside it.
                s += (first ? "" : ", ") + std::to_string(**key) + ": " + *value;
                first = false;
            }
            return Result<std::string>::success(s + "}");
        }
        case 7:
            // f9, fa and fb introduce half, single and double floats. The rest of major type 7
            // goes to readBool, which accepts f4 and f5 and reports the proper error for null,
            // extended and reserved values.
            if (initial >= 0xF9 && initial <= 0xFB) {
                auto v = r.readF64();
                WALK_TRY(v);
                return Result<std::string>::success(renderDouble(*v));
            } else {
                auto v = r.readBool();
                WALK_TRY(v);
                return Result<std::string>::success(*v ? "true" : "false");
            }
        // The text "unexpected" matches no row, so a tag that is accepted by mistake still fails
        // the test.
        default: {  // tags: any value operation must refuse them
            auto v = r.readUint();
            WALK_TRY(v);
            return Result<std::string>::success("unexpected");
        }
    }
}

// The order must match the names array in describe, which is indexed by these values. Any picks
// the operation from the input, the others force one.
enum class Op { Any, Uint, Bool, F64, Bytes, Text, Array, Map };

// Runs one operation on a fresh reader and then finish, and turns the first failure into an
// Outcome. Array and Map read just the header, so a non-empty container would stay open and be
// refused at the end; the table uses these two for type errors.
Outcome decodeWhole(std::span<const std::uint8_t> in, Op op) {
    CborReader r(in);
    std::string value;
    switch (op) {
        case Op::Any: {
            auto v = walk(r, in);
            if (!v.ok())
                return failed(v.error());
            value = *v;
            break;
        }
        case Op::Uint: {
            auto v = r.readUint();
            if (!v.ok())
                return failed(v.error());
            value = std::to_string(*v);
            break;
        }
        case Op::Bool: {
            auto v = r.readBool();
            if (!v.ok())
                return failed(v.error());
            value = *v ? "true" : "false";
            break;
        }
        case Op::F64: {
            auto v = r.readF64();
            if (!v.ok())
                return failed(v.error());
            value = renderDouble(*v);
            break;
        }
        case Op::Bytes: {
            auto v = r.readBytes();
            if (!v.ok())
                return failed(v.error());
            value = "h'" + toHex(*v) + "'";
            break;
        }
        case Op::Text: {
            auto v = r.readText();
            if (!v.ok())
                return failed(v.error());
            value = renderText(*v);
            break;
        }
        case Op::Array: {
            auto v = r.readArrayHeader();
            if (!v.ok())
                return failed(v.error());
            value = "array " + std::to_string(*v);
            break;
        }
        case Op::Map: {
            auto v = r.readMapHeader();
            if (!v.ok())
                return failed(v.error());
            value = "map " + std::to_string(*v);
            break;
        }
    }
    // Catches what a successful read leaves behind: in 0000 the first zero is a complete value and
    // the second one is trailing.
    auto end = r.finish();
    if (!end.ok())
        return failed(end.error());
    return Outcome{true, value, ErrorCode::ReadIo, ""};
}

// This code covers truncation, indefinite lengths, trailing bytes and wrong key order as well as
// long encodings, so the messages below are what tells these failures apart.
constexpr ErrorCode kNonCanonical = ErrorCode::CborNonCanonical;
constexpr ErrorCode kType = ErrorCode::CborType;
constexpr ErrorCode kDepth = ErrorCode::CborDepth;
constexpr ErrorCode kTag = ErrorCode::CborTag;
constexpr ErrorCode kDuplicate = ErrorCode::CborDuplicateKey;

const char* const kTruncated = "truncated CBOR item";
const char* const kNotShortest = "integer/length not in shortest form";
const char* const kIndefinite = "indefinite-length item (definite-length only)";
// Reserved values (1c to 1e) are type errors, while 1f, the indefinite form, counts as
// non-canonical.
const char* const kReserved = "reserved CBOR additional-info value";
const char* const kSimple = "unsupported simple value (profile allows false/true only)";
// Reported for f8 whether or not its second byte is there, so a lone f8 is not called truncated.
const char* const kExtended = "extended simple value (profile allows false/true only)";
const char* const kTagMsg = "CBOR tag encountered — the restricted profile's tag allowlist is empty";
const char* const kBadNaN = "non-canonical NaN (must be f9 7e00)";
const char* const kFitsHalf = "float not in shortest form (fits half)";
// A double is tested against single alone: fb3ff8000000000000 is 1.5, which half could hold too,
// yet the message names single.
const char* const kFitsSingle = "float not in shortest form (fits single)";
const char* const kKeyType = "map keys must be unsigned integers";
const char* const kDupKey = "duplicate map key";
const char* const kKeyOrder = "map keys not in ascending order";
// The limit counts containers open at the same time, not those in the whole input, so siblings do
// not add up.
const char* const kDepthMsg = "container nesting exceeds depth 4";
const char* const kTrailing = "trailing bytes after CBOR value";

struct Case {
    const char* hex;
    Op op;
    bool accepted;
    const char* value;  // rendered value when accepted
    ErrorCode code;     // when refused
    const char* message;
};

// The code and message are fillers here. Op comes last with a default, so that most rows stay
// short.
Case accept(const char* hex, const char* value, Op op = Op::Any) {
    return Case{hex, op, true, value, ErrorCode::ReadIo, ""};
}
// The empty value is not compared for refused rows.
Case refuse(const char* hex, ErrorCode code, const char* message, Op op = Op::Any) {
    return Case{hex, op, false, "", code, message};
}

// Every canonical-form rule at its boundary. Rows with Op::Any are decoded
// twice, once by reading each item and once by skipping the whole value, and
// both must agree.
const Case kCases[] = {
    // Integer heads: each width accepts only arguments the narrower ones cannot hold.
    accept("00", "0"),
    accept("17", "23"),
    refuse("1817", kNonCanonical, kNotShortest),
    accept("1818", "24"),
    accept("18ff", "255"),
    refuse("1900ff", kNonCanonical, kNotShortest),
    accept("190100", "256"),
    refuse("1a0000ffff", kNonCanonical, kNotShortest),
    accept("1a00010000", "65536"),
    refuse("1b00000000ffffffff", kNonCanonical, kNotShortest),
    accept("1b0000000100000000", "4294967296"),
    accept("1bffffffffffffffff", "18446744073709551615"),
    refuse("", kNonCanonical, kTruncated),
    refuse("18", kNonCanonical, kTruncated),
    refuse("1901", kNonCanonical, kTruncated),
    refuse("1b00000001000000", kNonCanonical, kTruncated),
    refuse("1c", kType, kReserved),
    refuse("1d", kType, kReserved),
    refuse("1e", kType, kReserved),
    refuse("1f", kNonCanonical, kIndefinite),
    refuse("0000", kNonCanonical, kTrailing),
    // Negative integers pass the head check and can only be skipped.
    accept("20", "raw(20)"),
    accept("3bffffffffffffffff", "raw(3bffffffffffffffff)"),
    refuse("3817", kNonCanonical, kNotShortest),
    refuse("20", kType, "expected unsigned integer", Op::Uint),
    // Strings: lengths follow the same shortest rule and must fit the input.
    accept("40", "h''"),
    accept("4401020304", "h'01020304'"),
    refuse("4501020304", kNonCanonical, kTruncated),
    refuse("5bffffffffffffffff00", kNonCanonical, kTruncated),
    refuse("580501020304", kNonCanonical, kNotShortest),
    refuse("5f", kNonCanonical, kIndefinite),
    accept("63616263", "\"abc\""),
    accept("62ffc3", "\"\\xff\\xc3\""),
    refuse("7f", kNonCanonical, kIndefinite),
    refuse("6261", kNonCanonical, kTruncated),
    // Simple values: only false and true.
    accept("f4", "false"),
    accept("f5", "true"),
    refuse("f6", kType, kSimple),
    refuse("f7", kType, kSimple),
    refuse("e0", kType, kSimple),
    refuse("f3", kType, kSimple),
    refuse("f820", kType, kExtended),
    refuse("f8", kType, kExtended),
    refuse("fc", kType, kReserved),
    refuse("ff", kNonCanonical, kIndefinite),
    // Half floats: every value but the non-canonical NaNs.
    accept("f90000", "0.0"),
    accept("f98000", "-0.0"),
    accept("f93c00", "1.0"),
    accept("f93e00", "1.5"),
    accept("f9c000", "-2.0"),
    accept("f97bff", "65504.0"),
    accept("f90001", "5.9604644775390625e-08"),
    accept("f903ff", "6.0975551605224609e-05"),
    accept("f97c00", "Infinity"),
    accept("f9fc00", "-Infinity"),
    accept("f97e00", "NaN"),
    refuse("f97e01", kNonCanonical, kBadNaN),
    refuse("f9fe00", kNonCanonical, kBadNaN),
    refuse("f97c01", kNonCanonical, kBadNaN),
    refuse("f93c", kNonCanonical, kTruncated),
    // Singles: refused when half holds them exactly.
    refuse("fa3f800000", kNonCanonical, kFitsHalf),
    refuse("fa00000000", kNonCanonical, kFitsHalf),
    refuse("fa80000000", kNonCanonical, kFitsHalf),
    refuse("fa7f800000", kNonCanonical, kFitsHalf),
    refuse("fa477fe000", kNonCanonical, kFitsHalf),    // 65504, largest half
    refuse("fa33800000", kNonCanonical, kFitsHalf),    // 2^-24, smallest half
    refuse("fa387fc000", kNonCanonical, kFitsHalf),    // largest half subnormal
    refuse("fa7fc00000", kNonCanonical, kBadNaN),
    refuse("fa7f800001", kNonCanonical, kBadNaN),
    accept("fa47800000", "65536.0"),
    accept("fa477ff000", "65520.0"),                    // one bit beyond half's fraction
    accept("fa33000000", "2.9802322387695312e-08"),     // 2^-25, below half's range
    accept("fa33c00000", "8.9406967163085938e-08"),     // 1.5 * 2^-24 loses a bit as half
    accept("fa00000001", "1.4012984643248171e-45"),     // single subnormal
    accept("fa7f7fffff", "3.4028234663852886e+38"),
    refuse("fa3f8000", kNonCanonical, kTruncated),
    // Doubles: refused when single holds them exactly.
    refuse("fb3ff8000000000000", kNonCanonical, kFitsSingle),
    refuse("fb0000000000000000", kNonCanonical, kFitsSingle),
    refuse("fb7ff0000000000000", kNonCanonical, kFitsSingle),
    refuse("fb3e70000000000000", kNonCanonical, kFitsSingle),  // 2^-24 also fits half
    refuse("fb36a0000000000000", kNonCanonical, kFitsSingle),  // 2^-149
    refuse("fb7ff8000000000000", kNonCanonical, kBadNaN),
    refuse("fbfff0000000000001", kNonCanonical, kBadNaN),
    accept("fb3fb999999999999a", "0.10000000000000001"),
    accept("fb483d6329f1c35ca5", "1e+40"),
    accept("fb3690000000000000", "7.0064923216240854e-46"),    // 2^-150
    accept("fb7fefffffffffffff", "1.7976931348623157e+308"),
    refuse("fb3fb9999999", kNonCanonical, kTruncated),
    // Type checks of the typed operations; a float whose bits equal a simple
    // value's number is still no boolean.
    accept("f93c00", "1.0", Op::F64),
    refuse("01", kType, "expected float", Op::F64),
    refuse("f5", kType, "expected float", Op::F64),
    refuse("f90014", kType, "expected boolean", Op::Bool),
    refuse("14", kType, "expected boolean", Op::Bool),
    refuse("f93c00", kType, "expected unsigned integer", Op::Uint),
    refuse("f6", kType, kSimple, Op::Uint),
    refuse("60", kType, "expected byte string", Op::Bytes),
    refuse("40", kType, "expected text string", Op::Text),
    refuse("a0", kType, "expected array", Op::Array),
    refuse("80", kType, "expected map", Op::Map),
    // Tags, whatever follows.
    refuse("c100", kTag, kTagMsg),
    refuse("c0", kTag, kTagMsg),
    refuse("d82000", kTag, kTagMsg),
    refuse("df", kTag, kTagMsg),
    refuse("c100", kTag, kTagMsg, Op::F64),
    // Containers.
    accept("80", "[]"),
    accept("820102", "[1, 2]"),
    refuse("8201", kNonCanonical, kTruncated),
    refuse("9801", kNonCanonical, kNotShortest),
    refuse("9f", kNonCanonical, kIndefinite),
    refuse("bf", kNonCanonical, kIndefinite),
    refuse("9bffffffffffffffff00", kNonCanonical, kTruncated),
    refuse("8000", kNonCanonical, kTrailing),
    accept("a0", "{}"),
    accept("a10102", "{1: 2}"),
    accept("a20000181800", "{0: 0, 24: 0}"),
    accept("a300616101410202f5", "{0: \"a\", 1: h'02', 2: true}"),
    // Map keys: unsigned integers, strictly ascending within each map.
    refuse("a201020103", kDuplicate, kDupKey),
    refuse("a202000100", kNonCanonical, kKeyOrder),
    refuse("a218180017", kNonCanonical, kKeyOrder),
    refuse("a1616100", kType, kKeyType),
    refuse("a12000", kType, kKeyType),
    refuse("a1f500", kType, kKeyType),
    refuse("a1f600", kType, kSimple),
    refuse("a11801", kNonCanonical, kNotShortest),
    refuse("a101c0", kTag, kTagMsg),
    refuse("a101", kNonCanonical, kTruncated),
    accept("a205a1010006a10100", "{5: {1: 0}, 6: {1: 0}}"),     // order restarts per map
    refuse("a201a1020001a10100", kDuplicate, kDupKey),           // outer keys still checked
    refuse("a101a202000100", kNonCanonical, kKeyOrder),        // inner map unsorted
    // Depth: four open containers are allowed, a fifth is not, even empty.
    accept("8181818100", "[[[[0]]]]"),
    refuse("818181818100", kDepth, kDepthMsg),
    refuse("8181818180", kDepth, kDepthMsg),
    refuse("81818181a0", kDepth, kDepthMsg),
    accept("a100a100a100a10000", "{0: {0: {0: {0: 0}}}}"),
    refuse("a100a100a100a100a0", kDepth, kDepthMsg),
    accept("81a1008180", "[{0: [[]]}]"),
    refuse("81a100818181", kDepth, kDepthMsg),
};

std::string describe(const Case& c) {
    // Must list the names in the order of Op, because the cast below uses the enum value as index.
    static const char* const names[] = {"any", "uint", "bool", "f64", "bytes", "text", "array", "map"};
    return std::string(names[static_cast<int>(c.op)]) + " <" + c.hex + ">";
}

void expectOutcome(const Case& c, const Outcome& got, const char* path) {
    // Adds the input and the way it was decoded to each failure, since one loop drives the whole
    // table.
    SCOPED_TRACE(describe(c) + " by " + path);
    if (c.accepted) {
        // ASSERT leaves just this helper, so a failing row does not stop the rows after it.
        ASSERT_TRUE(got.ok) << "refused: " << got.message;
        EXPECT_EQ(got.value, c.value);
    } else {
        ASSERT_FALSE(got.ok) << "accepted as " << got.value;
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.message, c.message);
    }
}

TEST(CborReaderTest, CanonicalFormTable) {
    for (const Case& c : kCases) {
        // Has to outlive both readers of this row, since the skipped item is a view into it.
        const auto in = fromHex(c.hex);
        expectOutcome(c, decodeWhole(in, c.op), "reading");
        // Skipping has no expected type, so a row such as "01 is not a float" has no counterpart
        // there.
        if (c.op != Op::Any)
            continue;
        // Skipping must check exactly as much as reading does, and hand back
        // the whole encoded item.
        CborReader r(in);
        Outcome skipped;
        auto v = r.skipValueCollectingBytes();
        if (!v.ok()) {
            skipped = failed(v.error());
        } else {
            auto end = r.finish();
            // Skipping renders nothing, so the expected text is filled in and the later comparison
            // checks acceptance alone. The real check of the result is the pointer and size below,
            // which must span the whole input.
            skipped = end.ok() ? Outcome{true, c.value, ErrorCode::ReadIo, ""} : failed(end.error());
            if (end.ok()) {
                EXPECT_EQ(v->data(), in.data()) << describe(c);
                EXPECT_EQ(v->size(), in.size()) << describe(c);
            }
        }
        expectOutcome(c, skipped, "skipping");
    }
}

TEST(CborReaderTest, ValueOperationsRefuseWhereKeyIsDue) {
    // A map with one pair, {1: 2}. The byte after the header is a valid integer, so readUint can
    // fail for no other reason than that a key is due.
    const auto in = fromHex("a10102");
    using Attempt = Error (*)(CborReader&);
    // Plain function pointers work because the lambdas capture nothing. Each returns its Error by
    // value, as the result it comes from is gone when the lambda ends.
    const Attempt attempts[] = {
        [](CborReader& r) { return r.readUint().error(); },
        [](CborReader& r) { return r.readBool().error(); },
        [](CborReader& r) { return r.readF64().error(); },
        [](CborReader& r) { return r.readBytes().error(); },
        [](CborReader& r) { return r.readText().error(); },
        [](CborReader& r) { return r.readArrayHeader().error(); },
        [](CborReader& r) { return r.readMapHeader().error(); },
        [](CborReader& r) { return r.skipValueCollectingBytes().error(); },
    };
    for (Attempt attempt : attempts) {
        CborReader r(in);
        ASSERT_TRUE(r.readMapHeader().ok());
        // A refused operation must consume nothing, so the caller could still go on with
        // nextMapKey.
        const std::size_t before = r.position();
        const Error e = attempt(r);
        EXPECT_EQ(e.code, ErrorCode::CborType);
        EXPECT_EQ(e.message, "map key expected (use nextMapKey)");
        EXPECT_EQ(r.position(), before);
    }
}

TEST(CborReaderTest, NextMapKeyOnlyWhereAKeyIsDue) {
    // [{1: 2}], visited in three wrong states: before anything is open, inside an array, and
    // between a key and its value.
    const auto in = fromHex("81a10102");
    CborReader r(in);
    auto outside = r.nextMapKey();
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().code, ErrorCode::CborType);
    EXPECT_EQ(outside.error().message, "nextMapKey outside a map");

    // Continues with the same reader, which shows that the refused call above left it usable.
    ASSERT_TRUE(r.readArrayHeader().ok());
    auto inArray = r.nextMapKey();
    ASSERT_FALSE(inArray.ok());
    EXPECT_EQ(inArray.error().message, "nextMapKey outside a map");

    ASSERT_TRUE(r.readMapHeader().ok());
    auto key = r.nextMapKey();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->value(), 1u);
    auto again = r.nextMapKey();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, ErrorCode::CborType);
    EXPECT_EQ(again.error().message, "map value expected, not a key");
}

TEST(CborReaderTest, MapStaysOpenUntilNoKeyIsLeft) {
    // [{1: 2}, 3]: the 3 belongs to the array and is reachable only once the map has been closed.
    const auto in = fromHex("82a1010203");
    CborReader r(in);
    ASSERT_EQ(r.readArrayHeader().value(), 2u);
    ASSERT_EQ(r.readMapHeader().value(), 1u);
    ASSERT_EQ(r.nextMapKey().value(), std::optional<std::uint64_t>(1));
    ASSERT_EQ(r.readUint().value(), 2u);
    // The pair is complete but the map is not closed yet: the array's next
    // item cannot be read in its place.
    EXPECT_EQ(r.openContainers(), 2u);
    EXPECT_EQ(r.readUint().error().message, "map key expected (use nextMapKey)");

    // A second reader takes the correct path from the start.
    CborReader again(in);
    ASSERT_TRUE(again.readArrayHeader().ok());
    ASSERT_TRUE(again.readMapHeader().ok());
    ASSERT_TRUE(again.nextMapKey().ok());
    ASSERT_TRUE(again.readUint().ok());
    auto none = again.nextMapKey();
    // Running out of keys is a success with an empty optional, not an error.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(again.openContainers(), 1u);
    EXPECT_EQ(again.readUint().value(), 3u);
    // An array needs no closing call: reading its last item takes it off the stack.
    EXPECT_EQ(again.openContainers(), 0u);
    EXPECT_TRUE(again.finish().ok());
}

TEST(CborReaderTest, EmptyMapIsPushedAndClosedByFirstKeyRequest) {
    const auto in = fromHex("a0");
    CborReader r(in);
    ASSERT_EQ(r.readMapHeader().value(), 0u);
    // Even an empty map counts as open after its header, so callers can use the same key loop for
    // all maps.
    EXPECT_EQ(r.openContainers(), 1u);
    auto key = r.nextMapKey();
    ASSERT_TRUE(key.ok());
    EXPECT_FALSE(key->has_value());
    EXPECT_EQ(r.openContainers(), 0u);
    EXPECT_TRUE(r.finish().ok());
}

TEST(CborReaderTest, EndCheckReportsOpenContainerBeforeTrailingBytes) {
    struct EndCase {
        const char* hex;
        // Stopping after two of the three integers leaves the array open and bytes unread at once,
        // which shows the error that wins.
        int uintsToRead;
        // Null means that finish must succeed.
        const char* message;
    };
    // 83 01 02 03 00: an array of three, then a stray byte.
    const EndCase cases[] = {
        {"8301020300", 2, "unterminated container"},
        {"8301020300", 3, "trailing bytes after CBOR value"},
        {"83010203", 3, nullptr},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.hex + std::string(" after ") + std::to_string(c.uintsToRead));
        const auto in = fromHex(c.hex);
        CborReader r(in);
        ASSERT_TRUE(r.readArrayHeader().ok());
        for (int i = 0; i < c.uintsToRead; ++i)
            ASSERT_TRUE(r.readUint().ok());
        auto end = r.finish();
        if (c.message == nullptr) {
            EXPECT_TRUE(end.ok());
        } else {
            ASSERT_FALSE(end.ok());
            EXPECT_EQ(end.error().code, ErrorCode::CborNonCanonical);
            EXPECT_EQ(end.error().message, c.message);
        }
    }
}

TEST(CborReaderTest, SkippedMapValueComesBackAsItsExactBytes) {
    // {1: [-1, 1.5], 2: 7}
    const auto in = fromHex("a2018220f93e000207");
    CborReader r(in);
    ASSERT_TRUE(r.readMapHeader().ok());
    ASSERT_EQ(r.nextMapKey().value(), std::optional<std::uint64_t>(1));
    // The value lies between two keys: it starts at offset 2, after the map header and key 1, and
    // takes five bytes (82 20 f9 3e 00), which leaves the reader at key 2.
    auto raw = r.skipValueCollectingBytes();
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(toHex(*raw), "8220f93e00");
    EXPECT_EQ(raw->data(), in.data() + 2);  // a view, not a copy
    ASSERT_EQ(r.nextMapKey().value(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(r.readUint().value(), 7u);
    // This request closes the map; without it finish would report an unterminated container.
    EXPECT_FALSE(r.nextMapKey().value().has_value());
    EXPECT_TRUE(r.finish().ok());

    // {1: {2: 0, 1: 0}}
    const auto unsorted = fromHex("a101a202000100");
    CborReader u(unsorted);
    ASSERT_TRUE(u.readMapHeader().ok());
    ASSERT_TRUE(u.nextMapKey().ok());
    // The inner keys run 2, 1. Skipping checks nested maps too, so raw bytes handed back have
    // passed the same key rules as a decoded value.
    auto bad = u.skipValueCollectingBytes();
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, ErrorCode::CborNonCanonical);
    EXPECT_EQ(bad.error().message, "map keys not in ascending order");
}

TEST(CborReaderTest, SkipCountsContainersAlreadyOpen) {
    struct DepthCase {
        const char* hex;  // three arrays read open, then the skipped value
        bool accepted;
    };
    const DepthCase cases[] = {
        {"818181 8181 00", false},  // a fourth and a fifth container
        {"818181 81 a0", false},    // an empty fifth still counts
        {"818181 81 00", true},     // a fourth container holding a scalar
        {"818181 a0", true},        // an empty map as the fourth
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto in = fromHex(c.hex);
        CborReader r(in);
        // Three containers are opened by reading, so the skipped value may add one more level
        // before the limit of four is passed.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(r.readArrayHeader().ok());
        auto skipped = r.skipValueCollectingBytes();
        if (c.accepted) {
            ASSERT_TRUE(skipped.ok()) << skipped.error().message;
            // The skipped value is the last item of the innermost array, which completes that
            // array and in turn the two around it, so all three close at once. In the last row the
            // skip closes the empty map as well, without a nextMapKey call.
            EXPECT_EQ(r.openContainers(), 0u);
            EXPECT_TRUE(r.finish().ok());
        } else {
            ASSERT_FALSE(skipped.ok());
            EXPECT_EQ(skipped.error().code, ErrorCode::CborDepth);
            EXPECT_EQ(skipped.error().message, "container nesting exceeds depth 4");
        }
    }
}

TEST(CborReaderTest, StringsAreViewsIntoTheInput) {
    // Offsets: 82 at 0, 43 at 1 with its bytes at 2 to 4, 62 at 5 with its text at 6 and 7.
    const auto in = fromHex("82430102036278ff");
    CborReader r(in);
    ASSERT_TRUE(r.readArrayHeader().ok());
    auto b = r.readBytes();
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->data(), in.data() + 2);
    EXPECT_EQ(b->size(), 3u);
    auto t = r.readText();
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(t->data()), in.data() + 6);
    // The length is given explicitly. The byte ff can never occur in valid UTF-8, so this also
    // shows that the reader hands text on without checking it.
    EXPECT_EQ(*t, std::string_view("x\xff", 2));
    EXPECT_TRUE(r.finish().ok());
}

TEST(CborReaderTest, EveryHalfPatternIsEitherItsValueOrTheOneNaN) {
    // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        // CBOR stores the high byte first, so 0x3C00 (1.0) becomes f9 3c 00.
        const std::uint8_t in[] = {0xF9, static_cast<std::uint8_t>(h >> 8),
                                   static_cast<std::uint8_t>(h)};
        CborReader r(in);
        auto v = r.readF64();
        // NaN means all five exponent bits set and a non-zero fraction; with a zero fraction the
        // pattern is an infinity.
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0;
        // 7e00 is the single NaN allowed. Even fe00, the same pattern with the sign bit set, must
        // be refused.
        if (nan && h != 0x7E00) {
            ASSERT_FALSE(v.ok()) << std::hex << h;
            continue;
        }
        ASSERT_TRUE(v.ok()) << std::hex << h;
        if (nan) {
            EXPECT_TRUE(std::isnan(*v));
            continue;
        }
        // Independent reference: sign, then fraction and exponent as powers of two.
        const int e = (h >> 10) & 0x1F;
        const int f = h & 0x3FF;
        // Exponent 0 has no implicit leading 1, so 0x0001 is 1 * 2^-24. Otherwise the bias is 15:
        // 0x7BFF has e = 30 and f = 1023, giving (1 + 1023/1024) * 2^15 = 65504. A double holds
        // all these values exactly, so they can be compared with ==.
        double expected = e == 0    ? std::ldexp(f, -24)
                          : e == 31 ? INFINITY
                                    : std::ldexp(1.0 + f / 1024.0, e - 15);
        if (h & 0x8000)
            expected = -expected;
        // Compared separately because -0.0 == 0.0 is true, and a lost sign on 0x8000 would
        // otherwise pass.
        ASSERT_EQ(std::signbit(*v), std::signbit(expected)) << std::hex << h;
        ASSERT_EQ(*v, expected) << std::hex << h;
    }
}

}  // namespace
}  // namespace tw6::fmt
