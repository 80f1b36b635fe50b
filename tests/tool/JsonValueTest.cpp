/*
 * Builds JSON values by hand and checks what copying, moving, set and find do to them, then
 * compares the written text byte for byte. Values are made by the helper functions or a
 * constructor, joined with set and push, and turned into text by dump, while the text of numbers
 * and strings is also tested on its own through appendNumber and quote. The last tests cover the
 * repair of broken UTF-8, which quote applies to values and keys alike, so that the output is
 * well-formed whatever bytes went in.
 */
#include "tool/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace tw6::maker::json {
namespace {

// appendNumber adds to the string it is given, so an empty one is needed to get the text of the
// number alone.
std::string numberText(double x) {
    std::string out;
    appendNumber(out, x);
    return out;
}

TEST(JsonValue, DefaultIsNullWithEmptyPayloads) {
    Value v;
    EXPECT_EQ(v.kind, Value::Kind::Null);
    EXPECT_FALSE(v.boolean);
    EXPECT_EQ(v.number, 0.0);
    EXPECT_TRUE(v.text.empty());
    EXPECT_TRUE(v.items.empty());
    EXPECT_TRUE(v.members.empty());
    // Pins the number behind the last kind: a kind inserted before Object would shift it.
    EXPECT_EQ(static_cast<int>(Value::Kind::Object), 5);
}

TEST(JsonValue, CharPointerMakesAString) {
    // C++ converts a char pointer to bool more readily than to std::string, so this pins that a
    // literal becomes text.
    Value v("abc");
    EXPECT_EQ(v.kind, Value::Kind::String);
    EXPECT_EQ(v.text, "abc");
    EXPECT_EQ(v.number, 0.0);
}

TEST(JsonValue, CopyIsDeepAndMoveEmptiesTheSource) {
    Value root = object();
    Value list = array();
    list.push(number(1));
    root.set("list", std::move(list));
    // Reading a moved-from value is intended here. The standard leaves a moved-from string merely
    // valid, so being empty is a rule of Value itself.
    EXPECT_TRUE(list.items.empty());

    Value copy = root;
    // find gives a pointer into the copy, so the push changes that copy in place; a shared list
    // would show two items in root as well.
    copy.find("list")->push(number(2));
    EXPECT_EQ(root.find("list")->items.size(), 1u);
    EXPECT_EQ(copy.find("list")->items.size(), 2u);

    Value s("text");
    Value moved = std::move(s);
    EXPECT_EQ(moved.text, "text");
    EXPECT_TRUE(s.text.empty());

    Value target = object();
    target.set("x", number(1));
    target = std::move(copy);
    EXPECT_TRUE(copy.members.empty());
    ASSERT_NE(target.find("list"), nullptr);
}

TEST(JsonValue, MovingAChildOverItsParentKeepsTheChild) {
    Value root = object();
    Value inner = array();
    inner.push("kept");
    root.set("inner", std::move(inner));
    // The source lives inside the target's own members. An assignment that cleared root before
    // taking over the child would destroy what it is about to read.
    root = std::move(*root.find("inner"));
    ASSERT_EQ(root.kind, Value::Kind::Array);
    ASSERT_EQ(root.items.size(), 1u);
    EXPECT_EQ(root.items[0].text, "kept");
}

// A key set again keeps its first position, so a stays before b with its new value 3.
TEST(JsonValue, SetReplacesInPlaceAndAppendsNewKeys) {
    Value v = object();
    v.set("a", number(1));
    v.set("b", number(2));
    v.set("a", number(3));
    EXPECT_EQ(v.dump(), "{\n  \"a\": 3,\n  \"b\": 2\n}\n");
}

TEST(JsonValue, FindOnlyInObjectsAndByExactKey) {
    Value v = object();
    v.set("Key", boolean(true));
    ASSERT_NE(v.find("Key"), nullptr);
    EXPECT_TRUE(v.find("Key")->boolean);
    EXPECT_EQ(v.find("key"), nullptr);
    // A mere prefix of a key must not match.
    EXPECT_EQ(v.find("Ke"), nullptr);

    Value a = array();
    // Goes into members directly, which shows that find looks at the kind first and not just at
    // whether there are members.
    a.members.emplace_back("Key", Value("x"));  // not an object: never searched
    EXPECT_EQ(a.find("Key"), nullptr);
    EXPECT_EQ(Value("Key").find("Key"), nullptr);
}

TEST(JsonValue, WriterLayout) {
    Value v = object();
    v.set("ok", boolean(true));
    Value list = array();
    list.push(number(1));
    list.push(number(2));
    v.set("list", std::move(list));
    EXPECT_EQ(v.dump(), "{\n  \"ok\": true,\n  \"list\": [\n    1,\n    2\n  ]\n}\n");

    Value nested = object();
    nested.set("a", array());
    nested.set("o", object());
    Value deep = array();
    Value inner = object();
    // A default Value is null, and its member is still written and not left out.
    inner.set("n", Value());
    deep.push(std::move(inner));
    deep.push(array());
    nested.set("d", std::move(deep));
    EXPECT_EQ(nested.dump(),
              "{\n"
              "  \"a\": [],\n"
              "  \"o\": {},\n"
              "  \"d\": [\n"
              "    {\n"
              "      \"n\": null\n"
              "    },\n"
              "    []\n"
              "  ]\n"
              "}\n");

    // A value written ahead at its level stands where its values would.
    Value item = object();
    item.set("n", number(1));
    std::string itemText;
    // The 2 is the level where the item will stand: the outer object is level 0, its list 1 and
    // the list's entries 2. At two spaces a level the closing brace is indented by 4 and the
    // member by 6.
    item.write(itemText, 2);
    Value kept = object();
    Value items = array();
    items.push(written(itemText));
    // The same item follows as a real value, so both forms stand side by side in one dump. The
    // move has to come after write, as it empties item.
    items.push(std::move(item));
    kept.set("items", std::move(items));
    EXPECT_EQ(kept.dump(),
              "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"n\": 1\n"
              "    },\n"
              "    {\n"
              "      \"n\": 1\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(JsonValue, TopLevelScalarsAndEmptyContainers) {
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {Value(), "null\n"},      {boolean(false), "false\n"}, {number(-1.5), "-1.5\n"},
        {Value("s"), "\"s\"\n"},  {array(), "[]\n"},           {object(), "{}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

TEST(JsonValue, NumberText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        const char* text;
    };
    // Whole numbers are written in full while their size is below 9e15; from there on the exponent
    // form is used. Other texts fit taking the fewest digits from 15 to 17 that read back exactly:
    // 0.1 needs no more than 15, 1/3 needs 16 and 0.1 + 0.2 needs 17. JSON has no spelling for NaN
    // or infinity, so both become null.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {2.0, "2"},
        {3.0, "3"},
        {-42.0, "-42"},
        {8999999999999999.0, "8999999999999999"},
        {-8999999999999999.0, "-8999999999999999"},
        {9e15, "9e+15"},
        {-9e15, "-9e+15"},
        {1e20, "1e+20"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {0.1 + 0.2, "0.30000000000000004"},  // needs all 17 digits
        {1e-7, "1e-07"},
        {1.5, "1.5"},
        {-2.5e-300, "-2.5e-300"},
        {5e-324, "4.94065645841247e-324"},  // smallest subnormal: 15 digits read back
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.x), c.text) << c.x;
}

TEST(JsonValue, NumberTextReadsBackExactly) {
    // Every non-integer number prints as a text that converts back to it.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // A xorshift step never turns a nonzero state into zero, so the sequence cannot get stuck.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        double x;
        // Copies the bits and not the value, which spreads the numbers over the whole range of
        // exponents.
        std::memcpy(&x, &state, sizeof x);
        // NaN and infinity are written as null and could not be read back.
        if (!std::isfinite(x)) continue;
        const std::string text = numberText(x);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    }
}

TEST(JsonValue, QuoteEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"a/b", "\"a/b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\"\xe2\x82\xac \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(JsonValue, QuoteEveryControlCharacter) {
    const char* named[32] = {};
    named[8] = "\\b";
    named[9] = "\\t";
    named[10] = "\\n";
    named[12] = "\\f";
    named[13] = "\\r";
    for (int b = 0; b < 0x20; ++b) {
        const std::string in(1, static_cast<char>(b));
        char expected[16];
        if (named[b]) {
            std::snprintf(expected, sizeof expected, "\"%s\"", named[b]);
        } else {
            std::snprintf(expected, sizeof expected, "\"\\u%04x\"", b);
        }
        EXPECT_EQ(quote(in), expected) << b;
    }
    EXPECT_EQ(quote(std::string("\0", 1)), "\"\\u0000\"");
    EXPECT_EQ(quote("\x1f"), "\"\\u001f\"");
}

TEST(JsonValue, InvalidUtf8IsRepaired) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A byte outside a well-formed sequence is taken alone: 80 to 9F becomes an underscore, A0 and
    // above the Latin-1 character of that number in two bytes. E9 gives C0 | (E9 >> 6) = C3 and 80
    // | (E9 & 3F) = A9. The bytes after a bad lead byte are judged again one by one, so E2 82
    // gives C3 A2 and an underscore.
    const Case cases[] = {
        {"\xe9", "\xc3\xa9"},                      // lone Latin-1 byte
        {"\x85", "_"},                             // stray continuation byte
        {"\xe2\x82", "\xc3\xa2_"},                 // cut-off sequence, bytes examined afresh
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},          // overlong lead byte
        {"\xc1\x81", "\xc3\x81_"},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0_"},     // surrogate code point
        {"\xf4\x90\x80\x80", "\xc3\xb4___"},           // above U+10FFFF
        {"\xf5", "\xc3\xb5"},
        {"\xff", "\xc3\xbf"},
        {"\xe0\x80\x80", "\xc3\xa0__"},            // overlong three-byte form
        {"\xf0\x8f\xbf\xbf", "\xc3\xb0_\xc2\xbf\xc2\xbf"},
        {"a\xc3", "a\xc3\x83"},                    // lead byte at the very end
        {"\xc3\xa9\xe9", "\xc3\xa9\xc3\xa9"},      // valid then invalid
        {"\xef\xbf\xbf", "\xef\xbf\xbf"},          // U+FFFF is well-formed
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},          // U+D7FF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validUtf8(c.in), c.out);
        // Repair leaves valid text alone and changes the rest, so equal input and output is the
        // same as being valid.
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
        EXPECT_TRUE(isValidUtf8(validUtf8(c.in)));
        EXPECT_EQ(quote(c.in), "\"" + c.out + "\"");
    }
    // NUL is an ordinary ASCII byte to the repair; only quote escapes it.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(validUtf8(withNul), withNul);
    EXPECT_EQ(quote(withNul), "\"a\\u0000b\"");
}

TEST(JsonValue, KeysAreEscapedAndRepairedLikeValues) {
    Value v = object();
    // One key with all three treatments: the quote and the tab are escaped, and the stray byte E9
    // is repaired.
    v.set("a\"b\t\xe9", Value("x"));
    EXPECT_EQ(v.dump(), "{\n  \"a\\\"b\\t\xc3\xa9\": \"x\"\n}\n");
}

}  // namespace
}  // namespace tw6::maker::json
