// parse turns a recipe's text into a Value. It is strict: RFC 8259 JSON and
// nothing more, and it also refuses what the grammar alone lets through
// (duplicate keys, unpaired surrogate escapes, numbers that overflow, strings
// that are not UTF-8, nesting deeper than 64 levels). A refusal names the
// line and column (both 1-based, columns counting bytes) and what was wrong.
#pragma once

#include "format/Result.h"
#include "tool/JsonValue.h"

#include <string_view>

namespace tw6::maker::json {

// The deepest nesting accepted: the top value is at depth 0, so 64 arrays
// around a number parse and 65 do not. It also bounds the parser's recursion.
inline constexpr int kMaxDepth = 64;

// One value, optionally surrounded by space, tab, line feed or carriage
// return, making up the whole text. Failures carry ModelInvalid and
// "JSON error at line L, column C: <what>" (no final full stop).
tw6::fmt::Result<Value> parse(std::string_view text);

}  // namespace tw6::maker::json
