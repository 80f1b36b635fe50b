/*
 * Builds JSON values in memory and writes them out as indented text. Small functions make a value
 * of one kind, set and push fill objects and arrays, and dump walks the finished tree through
 * write, which calls itself one level deeper for nested values. Strings and keys pass through
 * appendQuoted and numbers through appendNumber, which keep bad UTF-8 and non-finite numbers out
 * of the text. The kind alone decides which field write reads; set and push do not change it, so
 * members added to a value that is not an object are never printed.
 */
#include "tool/JsonValue.h"

#include "editing/Utf8Repair.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace tw6::maker::json {

namespace {

// Whole numbers below this magnitude print as integers: every one of them is
// exact in a double and fits a 64-bit integer with room to spare.
constexpr double kIntegerTextLimit = 9e15;

// Room for any %.17g rendering of a double (sign, 17 digits, point, exponent).
constexpr std::size_t kNumberBufferBytes = 40;

void appendQuoted(std::string& out, std::string_view text) {
    // Lives for the whole function because text is pointed at it after a repair and read until the
    // last append.
    std::string repaired;
    if (tw6::text::firstInvalidUtf8Byte(text) != text.size()) {
        repaired.reserve(text.size() + 8);
        tw6::text::appendValidUtf8(repaired, text);
        text = repaired;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // Ordinary bytes only extend the current run, which is copied in one append when an escape
        // or the end is reached. The unsigned cast matters: bytes of multi-byte UTF-8 characters
        // are 0x80 and up and must not compare as below 0x20.
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(data + runStart, i - runStart);
        runStart = i + 1;
        switch (b) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case 0x08: out.append("\\b"); break;
        case 0x09: out.append("\\t"); break;
        case 0x0A: out.append("\\n"); break;
        case 0x0C: out.append("\\f"); break;
        case 0x0D: out.append("\\r"); break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            out.append(esc, sizeof esc);
        }
        }
    }
    out.append(data + runStart, n - runStart);
    out.push_back('"');
}

void appendIndent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(2 * level), ' ');
}

}  // namespace

Value::Value(const char* s) : kind(Kind::String), text(s) {}

Value::Value(Value&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      text(std::move(other.text)),
      items(std::move(other.items)),
      members(std::move(other.members)) {
    // The standard leaves a moved-from string with unspecified content, so the source is emptied
    // explicitly. It keeps its kind: a moved-from array writes as [].
    other.text.clear();
    other.items.clear();
    other.members.clear();
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        kind = other.kind;
        boolean = other.boolean;
        number = other.number;
        text = std::move(other.text);
        // Moving through a temporary first: other may be a member of this
        // value's own subtree, which the assignment below destroys.
        std::vector<Value> newItems = std::move(other.items);
        std::vector<std::pair<std::string, Value>> newMembers = std::move(other.members);
        other.text.clear();
        other.items.clear();
        other.members.clear();
        // If other lay inside this value's old items, it is destroyed here, so nothing may read it
        // from this point on.
        items = std::move(newItems);
        members = std::move(newMembers);
    }
    return *this;
}

// A key already present keeps its position and gets the new value; a new one goes last, so output
// follows the order of first setting. The scan is linear in the number of members.
void Value::set(std::string_view key, Value value) {
    for (auto& member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::string(key), std::move(value));
}

// Null means either a missing key or a value that is not an object. The pointer leads into the
// members vector, so adding a member can invalidate it.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& member : members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

void Value::push(Value value) { items.push_back(std::move(value)); }

// The caller has already placed the cursor, so no indent is written before the opening bracket;
// level serves the closing one, and contents sit at level + 1.
void Value::write(std::string& out, int level) const {
    switch (kind) {
    case Kind::Null: out.append("null"); return;
    case Kind::Bool: out.append(boolean ? "true" : "false"); return;
    case Kind::Number: appendNumber(out, number); return;
    case Kind::String: appendQuoted(out, text); return;
    // Copied verbatim, neither quoted nor indented again, so the text must already be valid JSON.
    case Kind::Written: out.append(text); return;
    case Kind::Array:
        if (items.empty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (std::size_t i = 0; i < items.size(); ++i) {
            appendIndent(out, level + 1);
            items[i].write(out, level + 1);
            out.append(i + 1 < items.size() ? ",\n" : "\n");
        }
        appendIndent(out, level);
        out.push_back(']');
        return;
    case Kind::Object:
        if (members.empty()) {
            out.append("{}");
            return;
        }
        out.append("{\n");
        for (std::size_t i = 0; i < members.size(); ++i) {
            appendIndent(out, level + 1);
            appendQuoted(out, members[i].first);
            out.append(": ");
            members[i].second.write(out, level + 1);
            out.append(i + 1 < members.size() ? ",\n" : "\n");
        }
        appendIndent(out, level);
        out.push_back('}');
        return;
    }
}

std::string Value::dump() const {
    std::string out;
    write(out, 0);
    out.push_back('\n');
    return out;
}

Value boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return v;
}

Value number(double x) {
    Value v;
    v.kind = Value::Kind::Number;
    v.number = x;
    return v;
}

Value string(std::string s) {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    return v;
}

Value written(std::string text) {
    Value v;
    v.kind = Value::Kind::Written;
    v.text = std::move(text);
    return v;
}

Value array() {
    Value v;
    v.kind = Value::Kind::Array;
    return v;
}

Value object() {
    Value v;
    v.kind = Value::Kind::Object;
    return v;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

void appendNumber(std::string& out, double x) {
    // Tested on the bits so that no floating-point mode can change the answer.
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The mask drops the sign bit. With all exponent bits set, infinity equals the bound and NaN
    // lies above it; JSON can express neither, so both become null.
    if ((bits & 0x7FFFFFFFFFFFFFFFull) >= 0x7FF0000000000000ull) {
        out.append("null");
        return;
    }
    char buffer[kNumberBufferBytes];
    // 3.0 prints as 3, while 1e16 is past the limit and prints as 1e+16 below. The limit also
    // keeps the cast to a 64-bit integer defined.
    if (x == std::floor(x) && std::fabs(x) < kIntegerTextLimit) {
        // Negative zero truncates to the integer 0.
        const auto whole = static_cast<std::int64_t>(x);
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, whole);
        out.append(buffer, r.ptr);
        return;
    }
    // std::to_chars with a precision is printf's %.*g in the C locale, so the
    // decimal point is "." whatever locale the process runs in.
    char* end = buffer;
    // Takes the fewest digits, from 15 up, that read back as the same double: 0.1 stops at 15,
    // while 0.1 + 0.2 needs 17 and prints 0.30000000000000004. Seventeen digits always suffice, so
    // that round is not checked.
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, precision).ptr;
        if (precision == 17) break;
        double back = 0.0;
        const auto r = std::from_chars(buffer, end, back);
        if (r.ec == std::errc() && back == x) break;
    }
    out.append(buffer, end);
}

}  // namespace tw6::maker::json
