// The recipe's JSON parser over arbitrary text. A text it accepts must come
// back from the writer as a text the parser accepts again, holding the same
// value, and writing that value again gives the same text; a refusal names a
// place inside the text.
#include "FuzzTarget.h"

#include "tool/JsonParser.h"
#include "tool/JsonValue.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using tw6::maker::json::Value;

// Numbers compare by value (the writer prints negative zero as 0); every
// other kind by its payload, members in order.
bool sameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.boolean == b.boolean;
    case Value::Kind::Number: return a.number == b.number;
    case Value::Kind::String:
    case Value::Kind::Written: return a.text == b.text;
    case Value::Kind::Array:
        if (a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.items.size(); ++i) {
            if (!sameValue(a.items[i], b.items[i])) return false;
        }
        return true;
    case Value::Kind::Object:
        if (a.members.size() != b.members.size()) return false;
        for (std::size_t i = 0; i < a.members.size(); ++i) {
            if (a.members[i].first != b.members[i].first) return false;
            if (!sameValue(a.members[i].second, b.members[i].second)) return false;
        }
        return true;
    }
    return false;
}

// "JSON error at line L, column C: ..." with L and C inside the text.
void checkRefusal(std::string_view text, const std::string& message) {
    constexpr std::string_view kPrefix = "JSON error at line ";
    TW6_FUZZ_CHECK(message.compare(0, kPrefix.size(), kPrefix) == 0);
    unsigned long line = 0;
    unsigned long column = 0;
    TW6_FUZZ_CHECK(std::sscanf(message.c_str(), "JSON error at line %lu, column %lu: ", &line, &column) == 2);
    std::size_t lineFeeds = 0;
    for (char c : text) lineFeeds += c == '\n' ? 1 : 0;
    TW6_FUZZ_CHECK(line >= 1 && line <= lineFeeds + 1);
    TW6_FUZZ_CHECK(column >= 1 && column <= text.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tw6::maker::json::parse(text);
    if (!parsed) {
        TW6_FUZZ_CHECK(parsed.error().code == tw6::fmt::ErrorCode::ModelInvalid);
        checkRefusal(text, parsed.error().message);
        return 0;
    }
    const std::string written = parsed->dump();
    TW6_FUZZ_CHECK(tw6::maker::json::isValidUtf8(written));
    auto again = tw6::maker::json::parse(written);
    TW6_FUZZ_CHECK(again.ok());
    TW6_FUZZ_CHECK(sameValue(*parsed, *again));
    TW6_FUZZ_CHECK(again->dump() == written);
    // A copy is deep and a move leaves the source empty.
    Value copy = *parsed;
    Value moved = std::move(*parsed);
    TW6_FUZZ_CHECK(sameValue(copy, moved));
    TW6_FUZZ_CHECK(parsed->text.empty() && parsed->items.empty() && parsed->members.empty());
    return 0;
}
