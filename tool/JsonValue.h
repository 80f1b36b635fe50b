// Value is the tool's JSON value: what a recipe parses into and what every
// reply is built from. Value::dump is the one writer of replies, so its
// layout, number text and string escaping are what scripts reading the tool's
// output depend on.
#pragma once

#include "editing/Utf8Repair.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw6::maker::json {

// A plain record with one payload field per kind side by side (not a union):
// only the field of the current kind means anything. Object members keep the
// order their keys were first inserted; lookups are linear scans comparing
// keys byte for byte.
struct Value {
    // Written is never parsed: it holds in `text` what write gave for a value
    // at the level it will be written at, and the writer copies that text.
    enum class Kind : std::uint32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5, Written = 6 };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    Value() = default;
    Value(const char* s);  // a String holding a copy of s
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    // Moving leaves the source's text and containers empty, whatever the
    // library's own moved-from state would be.
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value() = default;

    // Replaces the value of an existing member in place, or appends a new one.
    void set(std::string_view key, Value value);
    // The member with exactly this key, or null when there is none or this is
    // not an Object. Valid until the object changes.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Appends to items.
    void push(Value value);

    // Appends the text of the value at an indentation level (0 at the top).
    void write(std::string& out, int level) const;
    // The text at level 0 followed by one line feed: every reply of the tool.
    std::string dump() const;
};

// Builders for the kinds that have no constructor of their own.
Value boolean(bool b);
Value number(double x);
Value string(std::string s);
Value array();
Value object();
// A value already written (Kind::Written): a large part of a reply kept as
// its text, which takes several times less memory than its values.
Value written(std::string text);

// The JSON string literal of a text, quotation marks included. The text is
// repaired with validUtf8 first, so the output is always valid UTF-8.
std::string quote(std::string_view text);

// The repair that quote applies (editing/Utf8Repair), for the tool's texts
// that are checked or repaired on their own.
using tw6::text::isValidUtf8;
using tw6::text::validUtf8;

// The number as the writer prints it: "null" when not finite, a whole number
// below 9e15 in magnitude as a decimal integer, otherwise the shortest of
// %.15g, %.16g and %.17g that reads back exactly.
void appendNumber(std::string& out, double x);

}  // namespace tw6::maker::json
