#include "tool/JsonParser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace tw6::maker::json {

namespace {

// Objects up to this many members are checked for a repeated key by scanning
// them; larger ones keep a set of their keys, so that a recipe with a huge
// object costs time in proportion to its size.
constexpr std::size_t kLinearKeyCheckMembers = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Recursive descent over the bytes. Each rule leaves pos_ where the place of
// a failure is counted and writes its phrase into message_.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    tw6::fmt::Result<Value> run() {
        Value top;
        bool ok = true;
        if (const char* phrase = otherEncoding()) {
            ok = fail(phrase);
        } else {
            skipSpace();
            ok = value(top, 0);
        }
        if (ok) {
            skipSpace();
            if (pos_ != text_.size()) {
                message_ = "unexpected text after the JSON value";
                ok = false;
            }
        }
        if (ok) return tw6::fmt::Result<Value>::success(std::move(top));
        return tw6::fmt::Result<Value>(tw6::fmt::ErrorCode::ModelInvalid, place() + message_);
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    }

    bool fail(const char* phrase) {
        message_ = phrase;
        return false;
    }

    // Counted only when a parse fails, from the start of the text.
    std::string place() const {
        std::size_t line = 1;
        std::size_t lineStart = 0;
        const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (text_[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        return "JSON error at line " + std::to_string(line) + ", column " +
               std::to_string(end - lineStart + 1) + ": ";
    }

    // A recipe that an editor saved in another encoding than UTF-8 (most
    // write a byte order mark first) would fail on its first byte, which the
    // user does not see: the answer names the encoding instead.
    // JSON text opens with an ASCII character, so UTF-16 and UTF-32 put a
    // zero byte among the first two, in a text of an even length.
    const char* otherEncoding() const {
        const auto startsWith = [this](std::string_view head) { return text_.substr(0, head.size()) == head; };
        using namespace std::string_view_literals;
        if (startsWith("\x00\x00\xFE\xFF"sv) || startsWith("\xFF\xFE\x00\x00"sv))
            return "a UTF-32 byte order mark (the recipe must be UTF-8)";
        if (startsWith("\xFE\xFF"sv) || startsWith("\xFF\xFE"sv))
            return "a UTF-16 byte order mark (the recipe must be UTF-8)";
        if (text_.size() >= 2 && text_.size() % 2 == 0 && (text_[0] == '\0' || text_[1] == '\0'))
            return "text in UTF-16 or UTF-32 (the recipe must be UTF-8)";
        return nullptr;
    }

    bool expect(char expected, const char* description) {
        if (!atEnd() && peek() == expected) {
            ++pos_;
            return true;
        }
        message_ = std::string("expected ") + description;
        return false;
    }

    bool literal(std::string_view word) {
        return text_.size() - pos_ >= word.size() && text_.compare(pos_, word.size(), word) == 0;
    }

    bool value(Value& target, int depth) {
        if (depth > kMaxDepth) return fail("nesting deeper than 64 levels");
        if (atEnd()) return fail("a value");
        switch (peek()) {
        case '"':
            target.kind = Value::Kind::String;
            return str(target.text);
        case '[': return array(target, depth);
        case '{': return object(target, depth);
        default: break;
        }
        // What follows a literal is left to the caller (truex fails later as
        // trailing text).
        if (literal("true")) {
            target.kind = Value::Kind::Bool;
            target.boolean = true;
            pos_ += 4;
            return true;
        }
        if (literal("false")) {
            target.kind = Value::Kind::Bool;
            target.boolean = false;
            pos_ += 5;
            return true;
        }
        if (literal("null")) {
            target.kind = Value::Kind::Null;
            pos_ += 4;
            return true;
        }
        return numberValue(target);
    }

    bool array(Value& target, int depth) {
        ++pos_;  // '['
        skipSpace();
        target.kind = Value::Kind::Array;
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            Value item;
            if (!value(item, depth + 1)) return false;
            target.items.push_back(std::move(item));
            skipSpace();
            if (atEnd()) return fail("expected ',' or ']'");
            if (peek() == ',') {
                ++pos_;
                skipSpace();
                if (!atEnd() && peek() == ']') return fail("a trailing comma");
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool object(Value& target, int depth) {
        ++pos_;  // '{'
        skipSpace();
        target.kind = Value::Kind::Object;
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        std::unordered_set<std::string> manyKeys;
        for (;;) {
            skipSpace();
            std::string key;
            if (atEnd() || peek() != '"') return fail("expected a string");
            if (!str(key)) return false;
            if (isRepeated(target, manyKeys, key)) {
                message_ = "the key \"" + key + "\" appears twice";
                return false;
            }
            skipSpace();
            if (!expect(':', "':' after a key")) return false;
            skipSpace();
            Value member;
            if (!value(member, depth + 1)) return false;
            // Keys are known to be new here, so the member is appended rather
            // than looked up again.
            if (!manyKeys.empty()) manyKeys.insert(key);
            target.members.emplace_back(std::move(key), std::move(member));
            skipSpace();
            if (atEnd()) return fail("expected ',' or '}'");
            if (peek() == ',') {
                ++pos_;
                skipSpace();
                if (!atEnd() && peek() == '}') return fail("a trailing comma");
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    static bool isRepeated(const Value& target, std::unordered_set<std::string>& manyKeys,
                           const std::string& key) {
        const auto& members = target.members;
        if (members.size() < kLinearKeyCheckMembers) {
            for (const auto& m : members) {
                if (m.first == key) return true;
            }
            return false;
        }
        if (manyKeys.empty()) {
            for (const auto& m : members) manyKeys.insert(m.first);
        }
        return manyKeys.count(key) != 0;
    }

    bool numberValue(Value& target) {
        const std::size_t start = pos_;
        // NaN, Infinity, +4, a quoted 'name' and other words start no value
        // at all: what was expected is said, not a number.
        if (atEnd() || (peek() != '-' && !isDigit(peek()))) return fail("expected a value");
        if (peek() == '-') ++pos_;
        if (atEnd() || !isDigit(peek())) return fail("expected a digit after '-'");
        if (peek() == '0') {
            ++pos_;  // a leading zero stands alone
        } else {
            while (!atEnd() && isDigit(peek())) ++pos_;
        }
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (atEnd() || !isDigit(peek())) return fail("digits after the decimal point");
            while (!atEnd() && isDigit(peek())) ++pos_;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (atEnd() || !isDigit(peek())) return fail("digits in the exponent");
            while (!atEnd() && isDigit(peek())) ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        double x = 0.0;
        const auto r = std::from_chars(first, last, x);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars leaves underflow and overflow alike unconverted; the
            // C conversion tells them apart (tiny numbers become zero or
            // subnormal and are kept, huge ones become infinite). The text is
            // plain JSON digits, which read the same in every locale.
            const std::string copy(first, last);
            x = std::strtod(copy.c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != last) {
            pos_ = start;
            return fail("a number");
        }
        if (!std::isfinite(x)) {
            pos_ = start;
            return fail("a number out of range");
        }
        target.kind = Value::Kind::Number;
        target.number = x;
        return true;
    }

    bool hex4(std::uint32_t& code) {
        if (text_.size() - pos_ < 4) return fail("a \\u escape needs four hex digits");
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hexDigit(text_[pos_]);
            ++pos_;
            if (d < 0) return fail("a \\u escape needs four hex digits");
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        code = v;
        return true;
    }

    bool str(std::string& out) {
        if (!expect('"', "a string")) return false;
        const std::size_t contentStart = pos_;
        const char* data = text_.data();
        const std::size_t n = text_.size();
        for (;;) {
            // Copy the run of ordinary bytes in one go.
            std::size_t run = pos_;
            while (run < n) {
                const auto b = static_cast<unsigned char>(data[run]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++run;
            }
            out.append(data + pos_, run - pos_);
            pos_ = run;
            if (atEnd()) return fail("an unterminated string");
            const auto b = static_cast<unsigned char>(peek());
            if (b == '"') {
                ++pos_;
                break;
            }
            if (b < 0x20) return fail("a control character inside a string (escape it)");
            // A backslash.
            if (pos_ + 1 >= n) return fail("an unterminated string");
            const char e = data[pos_ + 1];
            pos_ += 2;
            switch (e) {
            case '"': out.push_back('"'); break;
            case '/': out.push_back('/'); break;
            case '\\': out.push_back('\\'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u':
                if (!unicodeEscape(out)) return false;
                break;
            default: return fail("an unknown escape in a string");
            }
        }
        if (!isValidUtf8(out)) {
            pos_ = contentStart;
            return fail("a string is not valid UTF-8");
        }
        return true;
    }

    bool unicodeEscape(std::string& out) {
        std::uint32_t u = 0;
        if (!hex4(u)) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return fail("an unpaired surrogate");
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                return fail("an unpaired surrogate");
            }
            pos_ += 2;
            std::uint32_t v = 0;
            if (!hex4(v)) return false;
            if (v < 0xDC00 || v > 0xDFFF) return fail("an unpaired surrogate");
            u = 0x10000 + (u - 0xD800) * 0x400 + (v - 0xDC00);
        }
        appendUtf8(out, u);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string message_;
};

}  // namespace

tw6::fmt::Result<Value> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace tw6::maker::json
