/*
 * Converts typed text to a double and a double to short text, with neither direction depending on
 * the process locale. Parsing first normalises typographic glyphs, then trims, settles what the
 * commas mean, and tries centre, side prefix, infinity and plain number in that order. Formatting
 * goes through editableNumber, and displayNumber only swaps the leading minus, which
 * normalizeGlyphs turns back when the text is parsed again.
 */
#include "ui/kit/TypedNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tw6::ui::logic {

namespace {

// The largest double has 309 integer digits, so with sign, point and nine decimals the text needs
// at most 320 characters of editableNumber's buffer.
constexpr int kMaxDecimals = 9;

// Plain comparisons accept the negative char values that UTF-8 bytes can have, which std::isdigit
// does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A number may begin here: a digit, or a sign or point followed by a digit or
// a point.
bool numberStartsAt(const std::string& s, std::size_t i) {
    if (i >= s.size()) return false;
    if (isDigit(s[i])) return true;
    // The second point lets "-.5" through. It also admits "-.x", which is refused later because
    // strtod consumes nothing.
    if ((s[i] == '+' || s[i] == '-' || s[i] == '.') && i + 1 < s.size()) return isDigit(s[i + 1]) || s[i + 1] == '.';
    return false;
}

// strtod in the "C" locale whatever the process locale is, so that a
// decimal point is always ".".
double strtodC(const char* text, char** end) {
    // Created once and kept for the life of the process; passing it explicitly leaves the thread's
    // own locale alone.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, cLocale);
}

}  // namespace

namespace detail {

std::string normalizeGlyphs(std::string_view text) {
    std::string out;
    // Enough for the whole result: a three-byte glyph becomes one byte or three.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (std::string_view m : kMinusLike) {
            if (text.substr(i, m.size()) == m) {
                out += '-';
                i += m.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (text.substr(i, kInfinitySign.size()) == kInfinitySign) {
            out += "inf";
            i += kInfinitySign.size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace detail

std::optional<double> parseTypedNumber(std::string_view typed) {
    std::string s = detail::normalizeGlyphs(typed);
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);

    // One comma and no point is a decimal comma; any other comma separates
    // thousands.
    if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1)
        std::replace(s.begin(), s.end(), ',', '.');
    // "1,234,567" becomes 1234567 and "1,234.5" becomes 1234.5, but a lone comma was already made
    // a point, so "1,234" reads as 1.234.
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    // Text made only of several commas is empty by now, and s[0] is read next.
    if (s.empty()) return std::nullopt;

    // Any digit-free text starting with c means centre, so "C" and "centre" both give 0.
    if (lower(s[0]) == 'c' && std::none_of(s.begin(), s.end(), isDigit)) return 0.0;

    std::size_t start = 0;
    double side = 1.0;
    if ((lower(s[0]) == 'l' || lower(s[0]) == 'r') && s.size() > 1) {
        std::size_t j = 1;
        while (j < s.size() && s[j] == ' ') ++j;
        // The letter counts as a side only when a number follows: "L30" gives -30 and "r 30" gives
        // 30.
        if (numberStartsAt(s, j)) {
            start = j;
            side = lower(s[0]) == 'l' ? -1.0 : 1.0;
        }
    }

    {
        std::size_t j = start;
        double sign = 1.0;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            sign = s[j] == '-' ? -1.0 : 1.0;
            ++j;
        }
        while (j < s.size() && s[j] == ' ') ++j;
        // Has to precede the numberStartsAt test, which would refuse the letter i. Only the first
        // three letters are compared, so "infinity" matches too.
        if (j + 3 <= s.size() && lower(s[j]) == 'i' && lower(s[j + 1]) == 'n' && lower(s[j + 2]) == 'f')
            return sign * side * std::numeric_limits<double>::infinity();
    }

    if (!numberStartsAt(s, start)) return std::nullopt;
    const char* begin = s.c_str() + start;
    char* end = nullptr;
    const double value = strtodC(begin, &end);
    // An overflowing entry such as "1e999" comes back from strtod as infinity and is refused here.
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    // Measured from the start of s, not from begin, so that it indexes s even after a side prefix.
    std::size_t rest = static_cast<std::size_t>(end - s.c_str());
    while (rest < s.size() && isBlank(s[rest])) ++rest;
    // Only the first character after the number counts: "2.5 kHz" gives 2500, while "-3 dB" stays
    // -3.
    const double scale = rest < s.size() && lower(s[rest]) == 'k' ? 1000.0 : 1.0;
    return side * value * scale;
}

std::string editableNumber(double value, int decimals) {
    if (!std::isfinite(value)) return value > 0 ? "inf" : "-inf";
    const int places = std::clamp(decimals, 0, kMaxDecimals);
    // to_chars is printf's "%.*f" without the process locale's say in the point.
    char buffer[400];
    // to_chars writes no terminating zero, so the string is built from the returned end pointer.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    std::string text = ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
    // Without this test a whole number would lose its own zeros, turning "100" into "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // Comes after the stripping: -0.04 with one decimal is "-0.0", then "-0", then "0".
    if (text == "-0") text = "0";
    return text;
}

std::string withDisplayMinus(std::string text) {
    // The new sign takes three bytes, so the byte length no longer equals the number of
    // characters.
    if (!text.empty() && text[0] == '-') text.replace(0, 1, detail::kMinusSign);
    return text;
}

std::string displayNumber(double value, int decimals) { return withDisplayMinus(editableNumber(value, decimals)); }

}  // namespace tw6::ui::logic
