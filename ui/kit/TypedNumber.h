// The forgiving syntax of a typed value (typographic minus signs, a decimal
// comma, thousands separators, a trailing unit, "k" for thousands, "inf",
// left/right/centre prefixes) and the short text a value is shown as.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw6::ui::logic {

// The number a user typed, or nothing when the text is not a number. Units and
// other text after the number are ignored.
std::optional<double> parseTypedNumber(std::string_view text);

// A value as short editable text: fixed notation with at most `decimals`
// (held within 0..9) digits, trailing zeros and point dropped, "-0" as "0",
// and "inf" / "-inf" for values that are not finite.
std::string editableNumber(double value, int decimals);

// The same text as displayed: a leading "-" becomes the minus sign U+2212.
std::string displayNumber(double value, int decimals);
std::string withDisplayMinus(std::string text);

namespace detail {

// Characters typed in place of a minus sign: U+2212 minus sign, U+2013 en
// dash and U+2014 em dash, in UTF-8.
inline constexpr std::string_view kMinusLike[] = {"\xE2\x88\x92", "\xE2\x80\x93", "\xE2\x80\x94"};
inline constexpr std::string_view kInfinitySign = "\xE2\x88\x9E";  // U+221E
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";     // U+2212

// Minus-like characters to "-", the infinity sign to "inf".
std::string normalizeGlyphs(std::string_view text);

}  // namespace detail
}  // namespace tw6::ui::logic
