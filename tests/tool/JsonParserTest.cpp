/*
 * Parses fixed texts with known answers, then generated ones where only the form of the answer is
 * known. Accepted texts are judged mainly by writing the value back with dump, refused ones by
 * their message. For generated texts answersProperly states the contract, and kRecipe is the valid
 * text that the truncation and mutation tests damage. The random tests use fixed seeds, so a
 * failing index can be reached again by running the same loop from its start. The tests share no
 * mutable state and can run in any order.
 */
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace tw6::maker::json {
namespace {

// nested(2, "1") is [[1]]. With an empty core the innermost pair is an empty array, so the deepest
// value is then that array.
std::string nested(int depth, const std::string& core) {
    return std::string(static_cast<std::size_t>(depth), '[') + core + std::string(static_cast<std::size_t>(depth), ']');
}

// Texts that are strict JSON, with the value each must give, compared by
// writing it back.
TEST(JsonParser, AcceptsStrictJson) {
    struct Case {
        std::string text;
        // Left empty, it means that only acceptance is checked, as for the two deep nestings,
        // whose indented dump would be long.
        std::string dumped;  // Value::dump of the result
    };
    // With the outermost value at depth 0, the deepest value allowed is at depth 64. nested(64,
    // "1") puts its number there and nested(65, "") its innermost array, so both pass; the refusal
    // table holds the same shapes one level deeper. A surrogate pair must join into one code
    // point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8, and
    // DBFF with DFFF gives the highest one, U+10FFFF.
    const Case cases[] = {
        {"null", "null\n"},
        {"true", "true\n"},
        {"false", "false\n"},
        {" \t\r\n 7 \n", "7\n"},
        {"\"top\"", "\"top\"\n"},
        {"0", "0\n"},
        {"-0", "0\n"},
        {"-12.5e+2", "-1250\n"},
        {"1E2", "100\n"},
        {"0.5e-1", "0.05\n"},
        {"1e-400", "0\n"},  // underflow is kept as converted
        {"123456789012345678901234567890", "1.2345678901234568e+29\n"},
        {"[]", "[]\n"},
        {"{}", "{}\n"},
        {"[ ]", "[]\n"},
        {"{ \n}", "{}\n"},
        {"[1,[2,{}],\"x\"]", "[\n  1,\n  [\n    2,\n    {}\n  ],\n  \"x\"\n]\n"},
        {"{\"b\":1,\"a\":{\"c\":null}}", "{\n  \"b\": 1,\n  \"a\": {\n    \"c\": null\n  }\n}\n"},
        {"{\"a\":1,\"A\":2}", "{\n  \"a\": 1,\n  \"A\": 2\n}\n"},  // keys differ by case
        {"\"a\\/b\"", "\"a/b\"\n"},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\"\n"},
        {"\"\\u0041\\u00e9\\u20AC\"", "\"A\xc3\xa9\xe2\x82\xac\"\n"},
        {"\"\\uD83D\\uDE00\"", "\"\xf0\x9f\x98\x80\"\n"},
        {"\"\\udbff\\udfff\"", "\"\xf4\x8f\xbf\xbf\"\n"},
        {"\"\\u0000\"", "\"\\u0000\"\n"},
        {"\"caf\xc3\xa9 \xf0\x9f\xa5\x81\"", "\"caf\xc3\xa9 \xf0\x9f\xa5\x81\"\n"},
        {"\"\x7f\"", "\"\x7f\"\n"},
        {nested(64, "1"), ""},
        {nested(65, ""), ""},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        // Fatal, because value() below is read only from a successful result. One failing row
        // therefore ends the whole loop.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        // error() can be read after a success too and then gives ReadIo with an empty message. The
        // code alone does not tell success from failure; ok() does.
        EXPECT_EQ(r.error().code, tw6::fmt::ErrorCode::ReadIo);
        EXPECT_EQ(r.error().message, "");
        if (!c.dumped.empty()) {
            EXPECT_EQ(r.value().dump(), c.dumped) << c.text;
        }
    }
}

TEST(JsonParser, ValuesKeepTheirKindsAndOrder) {
    // The keys are deliberately not in alphabetical order, so a container that sorts its members
    // would fail here.
    auto r = parse("{\"z\":-0,\"a\":[true,\"s\"],\"m\":{}}");
    ASSERT_TRUE(r.ok());
    const Value& v = r.value();
    ASSERT_EQ(v.kind, Value::Kind::Object);
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].first, "z");
    EXPECT_EQ(v.members[1].first, "a");
    EXPECT_EQ(v.members[2].first, "m");
    EXPECT_EQ(v.members[0].second.kind, Value::Kind::Number);
    // Only signbit can show this: the two zeros compare equal, and dump writes both as 0.
    EXPECT_TRUE(std::signbit(v.members[0].second.number));  // -0 stays negative zero
    EXPECT_EQ(v.members[1].second.items[1].text, "s");
    EXPECT_EQ(v.members[2].second.kind, Value::Kind::Object);
    // The length 2 is needed, since a string built from the bare literal would end at its NUL and
    // be empty.
    EXPECT_EQ(parse("\"\\u0000x\"").value().text, std::string("\0x", 2));
}

// Every refusal, with its place and phrase.
TEST(JsonParser, RefusesWithPlaceAndReason) {
    // Lines and columns start at 1. Which place is named depends on the error. A number out of
    // range is placed at its first character, so [0, -1e400] gives column 5, and a trailing comma
    // at the bracket that follows it. A repeated key, an unknown escape and an unpaired surrogate
    // are placed just after the offending piece: in {"a":1,"a":2} the second key fills columns 8
    // to 10, so the error is at 11.
    struct Case {
        std::string text;
        // Without the prefix "JSON error at ", which the loop below adds to each row.
        std::string message;
    };
    const Case cases[] = {
        {"", "line 1, column 1: a value"},
        {"   ", "line 1, column 4: a value"},
        {"\n", "line 2, column 1: a value"},
        {"1 2", "line 1, column 3: unexpected text after the JSON value"},
        {"truex", "line 1, column 5: unexpected text after the JSON value"},
        {"{} x", "line 1, column 4: unexpected text after the JSON value"},
        {"tru", "line 1, column 1: expected a value"},
        {"nul", "line 1, column 1: expected a value"},
        {"True", "line 1, column 1: expected a value"},
        {"NaN", "line 1, column 1: expected a value"},
        {"Infinity", "line 1, column 1: expected a value"},
        {"-Infinity", "line 1, column 2: expected a digit after '-'"},
        {"'a'", "line 1, column 1: expected a value"},
        {"// c\n1", "line 1, column 1: expected a value"},
        {"+1", "line 1, column 1: expected a value"},
        {"[+4]", "line 1, column 2: expected a value"},
        {"{\"gain\": NaN}", "line 1, column 10: expected a value"},
        {".5", "line 1, column 1: expected a value"},
        {"-", "line 1, column 2: expected a digit after '-'"},
        {"[-x]", "line 1, column 3: expected a digit after '-'"},
        {"0x10", "line 1, column 2: unexpected text after the JSON value"},
        {"01", "line 1, column 2: unexpected text after the JSON value"},
        {"[01]", "line 1, column 3: expected ',' or ']'"},
        {"-01", "line 1, column 3: unexpected text after the JSON value"},
        {"1.", "line 1, column 3: digits after the decimal point"},
        {"1.e5", "line 1, column 3: digits after the decimal point"},
        {"1e", "line 1, column 3: digits in the exponent"},
        {"1e+", "line 1, column 4: digits in the exponent"},
        {"1E-x", "line 1, column 4: digits in the exponent"},
        {"1e400", "line 1, column 1: a number out of range"},
        {"[0, -1e400]", "line 1, column 5: a number out of range"},
        {"[1,]", "line 1, column 4: a trailing comma"},
        {"[1, \n ]", "line 2, column 2: a trailing comma"},
        {"[1 2]", "line 1, column 4: expected ',' or ']'"},
        {"[1", "line 1, column 3: expected ',' or ']'"},
        {"[1,", "line 1, column 4: a value"},
        {"[", "line 1, column 2: a value"},
        {"{\"a\":1,}", "line 1, column 8: a trailing comma"},
        {"{\"a\" 1}", "line 1, column 6: expected ':' after a key"},
        {"{\"a\"", "line 1, column 5: expected ':' after a key"},
        {"{1:2}", "line 1, column 2: expected a string"},
        {"{a:1}", "line 1, column 2: expected a string"},
        {"{'a':1}", "line 1, column 2: expected a string"},
        {"{\"a\":1", "line 1, column 7: expected ',' or '}'"},
        {"{\"a\":1 \"b\":2}", "line 1, column 8: expected ',' or '}'"},
        {"{\"a\":1,", "line 1, column 8: expected a string"},
        {"{", "line 1, column 2: expected a string"},
        {"{\"a\":", "line 1, column 6: a value"},
        {"{\"a\":1,\"a\":2}", "line 1, column 11: the key \"a\" appears twice"},
        {"{\"a\":1,\"\\u0061\":2}", "line 1, column 16: the key \"a\" appears twice"},
        {"{\"x\":{\"k\":1},\"y\":{\"k\":2,\"k\":3}}", "line 1, column 28: the key \"k\" appears twice"},
        {"\"a\tb\"", "line 1, column 3: a control character inside a string (escape it)"},
        {"\"a\nb\"", "line 1, column 3: a control character inside a string (escape it)"},
        {std::string("\"\0\"", 3), "line 1, column 2: a control character inside a string (escape it)"},
        {"\"\\x\"", "line 1, column 4: an unknown escape in a string"},
        {"\"\\'\"", "line 1, column 4: an unknown escape in a string"},
        {"\"\\U0041\"", "line 1, column 4: an unknown escape in a string"},
        {"\"\\u12\"", "line 1, column 4: a \\u escape needs four hex digits"},
        {"\"\\u12", "line 1, column 4: a \\u escape needs four hex digits"},
        {"\"\\u12G4\"", "line 1, column 7: a \\u escape needs four hex digits"},
        {"\"\\uDE00\"", "line 1, column 8: an unpaired surrogate"},
        {"\"\\uD83D\"", "line 1, column 8: an unpaired surrogate"},
        {"\"\\uD83Dx\"", "line 1, column 8: an unpaired surrogate"},
        {"\"\\uD83D\\n\"", "line 1, column 8: an unpaired surrogate"},
        {"\"\\uD83D\\uD83D\"", "line 1, column 14: an unpaired surrogate"},
        {"\"\\uD83D\\u00e9\"", "line 1, column 14: an unpaired surrogate"},
        {"\"abc", "line 1, column 5: an unterminated string"},
        {"\"abc\\", "line 1, column 5: an unterminated string"},
        {"\"", "line 1, column 2: an unterminated string"},
        {"\"\xe9\"", "line 1, column 2: a string is not valid UTF-8"},
        {"[\"ok\", \"ab\xed\xa0\x80\"]", "line 1, column 9: a string is not valid UTF-8"},
        {"\"\xc0\xaf\"", "line 1, column 2: a string is not valid UTF-8"},
        {"\"\xf4\x90\x80\x80\"", "line 1, column 2: a string is not valid UTF-8"},
        {"\"\xe2\x82\"", "line 1, column 2: a string is not valid UTF-8"},
        {"{\"\xff\":1}", "line 1, column 3: a string is not valid UTF-8"},
        {"\xef\xbb\xbf{}", "line 1, column 1: expected a value"},  // a byte-order mark is no whitespace
        // Another encoding is named, with or without its byte order mark.
        {std::string("\xff\xfe{\0}\0", 6), "line 1, column 1: a UTF-16 byte order mark (the recipe must be UTF-8)"},
        {std::string("\xfe\xff\0{\0}", 6), "line 1, column 1: a UTF-16 byte order mark (the recipe must be UTF-8)"},
        {std::string("\xff\xfe\0\0{\0\0\0", 8), "line 1, column 1: a UTF-32 byte order mark (the recipe must be UTF-8)"},
        {std::string("\0\0\xfe\xff\0\0\0{", 8), "line 1, column 1: a UTF-32 byte order mark (the recipe must be UTF-8)"},
        {std::string("{\0}\0", 4), "line 1, column 1: text in UTF-16 or UTF-32 (the recipe must be UTF-8)"},
        {std::string("\0{", 2), "line 1, column 1: text in UTF-16 or UTF-32 (the recipe must be UTF-8)"},
        {std::string(" \0\n\0", 4), "line 1, column 1: text in UTF-16 or UTF-32 (the recipe must be UTF-8)"},
        {std::string("\0", 1), "line 1, column 1: expected a value"},
        {"\xff{}", "line 1, column 1: expected a value"},
        {"\xc3\xa9", "line 1, column 1: expected a value"},
        {"[\"\xc3\xa9\"x", "line 1, column 6: expected ',' or ']'"},  // columns count bytes
        {"\xc2\xa0" "1", "line 1, column 1: expected a value"},               // no-break space is no whitespace
        {"\f1", "line 1, column 1: expected a value"},
        {"[\n  1,\n  2\n  3]", "line 4, column 3: expected ',' or ']'"},
        {"[\r\n1\r\n,]", "line 3, column 2: a trailing comma"},
        {nested(65, "1"), "line 1, column 66: nesting deeper than 64 levels"},
        {nested(66, ""), "line 1, column 66: nesting deeper than 64 levels"},
        {"{\"a\":" + nested(64, "0") + "}", "line 1, column 70: nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        // Fatal, since the checks below are about the error of a refused text.
        ASSERT_FALSE(r.ok()) << c.text;
        // The code is the same for each refusal in the table, so a caller can tell the causes
        // apart only by the message.
        EXPECT_EQ(r.error().code, tw6::fmt::ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, "JSON error at " + c.message) << c.text;
    }
}

TEST(JsonParser, ColumnCountsBytesOfAMultiByteCharacter) {
    // An error right after one two-byte character at the start of a line.
    auto r = parse("[\n\"\xc3\xa9\"x]");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "JSON error at line 2, column 5: expected ',' or ']'");
    auto top = parse("\xc3\xa9");
    EXPECT_EQ(top.error().message, "JSON error at line 1, column 1: expected a value");
    // The place just after a two-byte character at the start of the text is column 3.
    auto after = parse("\"\xc3\xa9\\q\"");
    // The quote is byte 1, the character 2 and 3, the backslash 4 and the q 5; an unknown escape
    // is placed after its letter, hence 6.
    EXPECT_EQ(after.error().message, "JSON error at line 1, column 6: an unknown escape in a string");
}

// The object is long enough that a repeat has to be found far from its first use as well as right
// beside it.
TEST(JsonParser, LargeObjectsStillRefuseARepeatedKey) {
    std::string text = "{";
    // Each member ends in a comma and the brace stays open, so the three texts below only add one
    // last member and close it.
    for (int i = 0; i < 1000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::string ok = text + "\"last\":0}";
    auto good = parse(ok);
    ASSERT_TRUE(good.ok()) << good.error().message;
    // The keys k0 to k999 make 1000 members, and "last" makes one more.
    EXPECT_EQ(good.value().members.size(), 1001u);
    EXPECT_EQ(good.value().members[500].first, "k500");

    // Repeats the key directly before it; the next text repeats the very first one, 1000 members
    // back.
    auto bad = parse(text + "\"k999\":0}");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("the key \"k999\" appears twice"), std::string::npos);
    auto early = parse(text + "\"k0\":0}");
    ASSERT_FALSE(early.ok());
    EXPECT_NE(early.error().message.find("the key \"k0\" appears twice"), std::string::npos);
}

// The parser always answers, whatever it is fed. Run under the sanitizers
// this also shows it never reads out of bounds or leaks on a failure path.
bool answersProperly(const std::string& text) {
    auto r = parse(text);
    // A success that still carries a message counts as an improper answer.
    if (r.ok()) return r.error().message.empty();
    // The code and the start of the message are both checked. rfind with position 0 can match only
    // at the start, so it works as a starts-with test.
    return r.error().code == tw6::fmt::ErrorCode::ModelInvalid &&
           r.error().message.rfind("JSON error at line ", 0) == 0;
}

const char* const kRecipe =
    "{\n"
    "  \"new\": {\"name\": \"Snare \\u00e9\", \"dynamics\": 4, \"rooms\": 1},\n"
    "  \"steps\": [ {\"do\": \"import\", \"files\": [\"a.wav\", \"b\\\\c.wav\"], \"channel\": \"Direct\"},\n"
    "             {\"do\": \"set-channel-level\", \"channel\": \"Room A\", \"level\": 70.5e-1},\n"
    "             {\"do\": \"set-drum-type\", \"type\": \"snare\", \"x\": [true, false, null, -0, \"\\uD83E\\uDD41\"]} ],\n"
    "  \"save\": \"Snare.zov\"\n"
    "}\n";

TEST(JsonParser, EveryTruncationAnswers) {
    const std::string full = kRecipe;
    // If the full text were refused, the cuts below would exercise little beyond that first error.
    ASSERT_TRUE(parse(full).ok());
    // Runs from the empty text to the one that lacks only the final newline. That last cut is
    // still complete JSON and is accepted, which is why the check is answersProperly and not a
    // refusal.
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::string cut = full.substr(0, n);
        EXPECT_TRUE(answersProperly(cut)) << n;
    }
}

TEST(JsonParser, RandomTextsAnswer) {
    std::mt19937_64 rng(20261214);
    // Mostly characters that mean something in JSON, so that random texts get past the first byte
    // more often. The bytes of multi-byte characters are drawn one at a time, so a lead byte can
    // turn up without the bytes that must follow it.
    const std::string alphabet = "{}[],:\"\\/ \t\n\r-+.eE0123456789tfnrulasxu\xc3\xa9\xed\xa0\xf0\x9f\x80\x01";
    for (int i = 0; i < 20000; ++i) {
        // Gives 0 to 63 bytes, so empty texts are tried too.
        const std::size_t length = rng() % 64;
        std::string text;
        for (std::size_t k = 0; k < length; ++k) {
            // About one byte in four can have any value, NUL included, which the alphabet alone
            // would not supply.
            if (rng() % 4 == 0) {
                text.push_back(static_cast<char>(rng() & 0xFF));
            } else {
                text.push_back(alphabet[rng() % alphabet.size()]);
            }
        }
        ASSERT_TRUE(answersProperly(text)) << i;
    }
}

// A few edits leave much of the recipe intact, so the parser gets deeper into it than with random
// text, and some results are still valid.
TEST(JsonParser, MutatedRecipesAnswerAndAcceptedOnesRoundTrip) {
    std::mt19937_64 rng(77);
    const std::string base = kRecipe;
    for (int i = 0; i < 20000; ++i) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a text that is not empty. At most three bytes are erased from a
            // recipe of several hundred, so its size cannot reach 0.
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = static_cast<char>(rng() & 0xFF); break;
            case 1: text.erase(at, 1); break;
            // The literal holds 11 characters before its terminator; the 11 must be changed along
            // with it.
            default: text.insert(at, 1, "{}[],:\"\\0e-"[rng() % 11]); break;
            }
        }
        auto r = parse(text);
        ASSERT_TRUE(answersProperly(text)) << i;
        if (r.ok()) {
            // What the writer makes of an accepted value parses to the same value.
            const std::string once = r.value().dump();
            auto again = parse(once);
            ASSERT_TRUE(again.ok()) << once;
            EXPECT_EQ(again.value().dump(), once);
        }
    }
}

TEST(JsonParser, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // The limit has to stop the parser at the 66th bracket, the first at depth 65. A parser that
    // calls itself for each level would otherwise go a million calls deep before it saw that no
    // bracket is closed.
    const std::string deep(1000000, '[');
    auto r = parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "JSON error at line 1, column 66: nesting deeper than 64 levels");
    // The same through objects, which take another path than arrays: each level has a key and a
    // colon before the next one opens.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
        return s;
    }();
    EXPECT_TRUE(answersProperly(objects));
}

}  // namespace
}  // namespace tw6::maker::json
