/*
 * Checks the helpers that read a step's members and word its failures. The typed getters share one
 * contract: an absent member keeps the caller's value or is refused as required, a wrong one is
 * refused with the message that names what is allowed, and in both refusals the caller's variable
 * stays as it was. importSettings is checked for the same contract across several members at once.
 * The rest are plain functions on text, ids and file failures, checked by tables of inputs and
 * expected results.
 */
#include "tool/StepParams.h"

#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tw6::maker::cli {
namespace {

json::Value step(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

// A failure replaced by a later one keeps nothing of the earlier: details
// that belonged to the first would be reported with the second.
TEST(StepParams, FailAndNoneReplaceBothMembers) {
    // The failure starts with details already set, so the Null kind checked below shows that fail
    // clears them and does not merely leave them empty.
    Failure f{"old", "old.", json::object()};
    f.details.set("skipped", json::array());
    fail(f, "invalid", "New.");
    EXPECT_EQ(f.code, "invalid");
    EXPECT_EQ(f.message, "New.");
    EXPECT_EQ(f.details.kind, json::Value::Kind::Null);
    // none fills the failure just as fail does and also gives an empty optional, so a lookup can
    // report and return in one expression.
    auto r = none(f, "not_found", "Gone.");
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(f.code, "not_found");
    EXPECT_EQ(f.message, "Gone.");
}

TEST(StepParams, AbsentMembersKeepTheDefaultOrAreRequired) {
    const json::Value s = step("{\"other\": 1}");
    // Each variable starts with a value of its own, so a getter that wrote a zero or an empty text
    // for an absent member would show.
    std::string text = "dflt";
    std::int64_t i = 7;
    double x = 0.5;
    bool b = true;
    Failure f;
    EXPECT_TRUE(getString(s, "name", text, false, f));
    EXPECT_TRUE(getInt(s, "count", i, 1, 10, false, f));
    EXPECT_TRUE(getNumber(s, "level", x, 0, 100, false, f));
    EXPECT_TRUE(getBool(s, "flag", b, false, f));
    EXPECT_EQ(text, "dflt");
    EXPECT_EQ(i, 7);
    EXPECT_EQ(x, 0.5);
    EXPECT_TRUE(b);
    EXPECT_TRUE(f.code.empty());

    struct Case {
        // The getters differ in the type they write, so each is wrapped in a lambda without
        // captures, which converts to this one pointer type and lets a single loop check them all.
        bool (*read)(const json::Value&, Failure&);
        const char* message;
    };
    const Case cases[] = {
        {[](const json::Value& v, Failure& f) { std::string o; return getString(v, "name", o, true, f); },
         "\"name\" is required."},
        {[](const json::Value& v, Failure& f) { std::int64_t o = 0; return getInt(v, "count", o, 1, 10, true, f); },
         "\"count\" is required."},
        {[](const json::Value& v, Failure& f) { double o = 0; return getNumber(v, "level", o, 0, 1, true, f); },
         "\"level\" is required."},
        {[](const json::Value& v, Failure& f) { bool o = false; return getBool(v, "flag", o, true, f); },
         "\"flag\" is required."},
    };
    for (const auto& c : cases) {
        Failure failure;
        EXPECT_FALSE(c.read(s, failure));
        EXPECT_EQ(failure.code, "invalid");
        EXPECT_EQ(failure.message, c.message);
        // A step that is not an object has no members at all.
        Failure onArray;
        // The name inside the array's element must not be found: the member counts as absent and
        // gets the "is required" message, not one about its type.
        EXPECT_FALSE(c.read(step("[{\"name\":\"x\"}]"), onArray));
        EXPECT_EQ(onArray.message, c.message);
    }
}

// A null member is present with the wrong type, so even a required one is answered with "must be a
// string" and not "is required". An empty string is accepted.
TEST(StepParams, GetString) {
    struct Case {
        const char* member;
        bool ok;
        const char* value;
    };
    const Case cases[] = {
        {"\"  Snare \"", true, "  Snare "},  // no trimming here
        {"\"\"", true, ""},
        {"null", false, ""},
        {"3", false, ""},
        {"[\"a\"]", false, ""},
        {"true", false, ""},
    };
    for (const auto& c : cases) {
        const json::Value s = step(std::string("{\"name\": ") + c.member + "}");
        std::string out = "unchanged";
        Failure f;
        EXPECT_EQ(getString(s, "name", out, true, f), c.ok) << c.member;
        if (c.ok) {
            EXPECT_EQ(out, c.value);
        } else {
            EXPECT_EQ(out, "unchanged");
            EXPECT_EQ(f.code, "invalid");
            EXPECT_EQ(f.message, "\"name\" must be a string.");
        }
    }
}

// The number's value counts, not its spelling: 1.0 gives 1 and 4e2 gives 400. Both bounds are
// included. A wrong type, a fraction and a value out of range share one message. 1e300 has to be
// refused before any conversion, since turning a double that large into a 64-bit integer is
// undefined.
TEST(StepParams, GetInt) {
    struct Case {
        const char* member;
        std::int64_t lowest, highest;
        bool ok;
        std::int64_t value;
        const char* message;
    };
    const Case cases[] = {
        {"1", 1, 1000, true, 1, ""},
        {"1000", 1, 1000, true, 1000, ""},
        {"1.0", 1, 1000, true, 1, ""},
        {"4e2", 1, 1000, true, 400, ""},
        {"0", 1, 1000, false, 0, "\"n\" must be a whole number from 1 to 1000."},
        {"1001", 1, 1000, false, 0, "\"n\" must be a whole number from 1 to 1000."},
        {"2.5", 1, 1000, false, 0, "\"n\" must be a whole number from 1 to 1000."},
        {"\"3\"", 1, 1000, false, 0, "\"n\" must be a whole number from 1 to 1000."},
        {"null", 1, 1000, false, 0, "\"n\" must be a whole number from 1 to 1000."},
        {"-130", -120, 0, false, 0, "\"n\" must be a whole number from -120 to 0."},
        {"-120", -120, 0, true, -120, ""},
        {"-0", -120, 0, true, 0, ""},
        {"1e300", -120, 0, false, 0, "\"n\" must be a whole number from -120 to 0."},
    };
    for (const auto& c : cases) {
        const json::Value s = step(std::string("{\"n\": ") + c.member + "}");
        // No case expects 99, so finding it afterwards means that nothing was written.
        std::int64_t out = 99;
        Failure f;
        EXPECT_EQ(getInt(s, "n", out, c.lowest, c.highest, true, f), c.ok) << c.member;
        EXPECT_EQ(out, c.ok ? c.value : 99) << c.member;
        EXPECT_EQ(f.message, c.message) << c.member;
        EXPECT_EQ(f.code, c.ok ? "" : "invalid");
    }
}

// The bounds appear in the message in short form: 0.5 stays 0.5, while 1e6 is written 1e+06.
TEST(StepParams, GetNumber) {
    struct Case {
        const char* member;
        double lowest, highest;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"0", 0, 100, true, ""},
        {"100", 0, 100, true, ""},
        {"55.25", 0, 100, true, ""},
        {"100.5", 0, 100, false, "\"x\" must be a number from 0 to 100."},
        {"-24.5", -24, 24, false, "\"x\" must be a number from -24 to 24."},
        {"0.1", 0.5, 2, false, "\"x\" must be a number from 0.5 to 2."},
        {"\"1\"", 0, 100, false, "\"x\" must be a number from 0 to 100."},
        {"false", 0, 100, false, "\"x\" must be a number from 0 to 100."},
        {"null", 0, 1e6, false, "\"x\" must be a number from 0 to 1e+06."},
    };
    for (const auto& c : cases) {
        const json::Value s = step(std::string("{\"x\": ") + c.member + "}");
        double out = -1;
        Failure f;
        EXPECT_EQ(getNumber(s, "x", out, c.lowest, c.highest, true, f), c.ok) << c.member;
        if (c.ok) {
            // The getter must hand over the very double the parser stored, so the comparison is
            // exact, without a tolerance.
            EXPECT_EQ(out, s.find("x")->number);
        } else {
            EXPECT_EQ(out, -1);
        }
        EXPECT_EQ(f.message, c.message);
    }
}

TEST(StepParams, GetBool) {
    struct Case {
        const char* member;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {"true", true, true}, {"false", true, false}, {"0", false, false},
        {"\"true\"", false, false}, {"null", false, false},
    };
    for (const auto& c : cases) {
        const json::Value s = step(std::string("{\"mute\": ") + c.member + "}");
        // Starting at true makes the "false" case show that a value is written, and the refused
        // cases that it is kept.
        bool out = true;
        Failure f;
        EXPECT_EQ(getBool(s, "mute", out, true, f), c.ok) << c.member;
        EXPECT_EQ(out, c.ok ? c.value : true);
        EXPECT_EQ(f.message, c.ok ? "" : "\"mute\" must be true or false.");
    }
}

// Each threshold passes two checks with different messages. First it must be a whole number from
// -120 to 0, then one of the listed values: -130 fails the first, while -61 passes it and fails
// the second. The lists differ, so -54 is a valid start but not a valid end. Start and end may be
// equal, as -60 and -60 are.
TEST(StepParams, ImportSettings) {
    const std::string startList =
        "\"startDb\" must be one of ZOV Rudod's start thresholds: -24, -30, -36, -42, -48, -54, -60, -66, -72.";
    const std::string endList =
        "\"endDb\" must be one of ZOV Rudod's end thresholds: -60, -66, -72, -78, -84, -90, -96, -102, -108, -114, "
        "-120.";
    struct Case {
        const char* members;
        bool ok;
        bool trim;
        int startDb, endDb;
        std::string message;
    };
    const Case cases[] = {
        {"", true, true, -60, -90, ""},
        {"\"trimSilence\": false", true, false, -60, -90, ""},
        {"\"startDb\": -60, \"endDb\": -60", true, true, -60, -60, ""},
        {"\"startDb\": -24, \"endDb\": -120", true, true, -24, -120, ""},
        {"\"startDb\": -72, \"endDb\": -72", true, true, -72, -72, ""},
        {"\"startDb\": -90", false, true, -60, -90, startList},
        {"\"startDb\": -61", false, true, -60, -90, startList},
        {"\"startDb\": -20", false, true, -60, -90, startList},
        {"\"startDb\": -18", false, true, -60, -90, startList},
        {"\"endDb\": -54", false, true, -60, -90, endList},
        {"\"endDb\": -126", false, true, -60, -90, "\"endDb\" must be a whole number from -120 to 0."},
        {"\"startDb\": -130", false, true, -60, -90, "\"startDb\" must be a whole number from -120 to 0."},
        {"\"startDb\": 6", false, true, -60, -90, "\"startDb\" must be a whole number from -120 to 0."},
        {"\"startDb\": -60.5", false, true, -60, -90, "\"startDb\" must be a whole number from -120 to 0."},
        {"\"trimSilence\": 0", false, true, -60, -90, "\"trimSilence\" must be true or false."},
        // The start is checked first, and nothing is written when the end fails.
        {"\"startDb\": -30, \"endDb\": -54", false, true, -60, -90, endList},
    };
    for (const auto& c : cases) {
        const json::Value s = step(std::string("{") + c.members + "}");
        // Default settings hold true, -60 and -90; the refused cases expect exactly these back.
        ImportSettings settings;
        Failure f;
        EXPECT_EQ(importSettings(s, settings, f), c.ok) << c.members;
        EXPECT_EQ(settings.trimSilence, c.trim) << c.members;
        EXPECT_EQ(settings.startDb, c.startDb) << c.members;
        EXPECT_EQ(settings.endDb, c.endDb) << c.members;
        EXPECT_EQ(f.message, c.message) << c.members;
    }
    // trimSilence starts over at true; the thresholds start from the caller's.
    ImportSettings carried{false, -42, -66};
    // -42 and -66 differ from the defaults -60 and -90, so finding them afterwards shows that they
    // came from the caller.
    Failure f;
    EXPECT_TRUE(importSettings(step("{}"), carried, f));
    EXPECT_TRUE(carried.trimSilence);
    EXPECT_EQ(carried.startDb, -42);
    EXPECT_EQ(carried.endDb, -66);
}

TEST(StepParams, TrimmedAndLower) {
    struct Case {
        std::string in, out;
    };
    // Only space, tab, carriage return and line feed are trimmed; vertical tab, form feed and the
    // UTF-8 no-break space stay. That last literal is split in two because A is a hex digit and
    // would otherwise be read as part of the escape.
    const Case trims[] = {
        {"  Snare \t\r\n", "Snare"}, {" \t\r\n ", ""},          {"", ""},
        {"\vA\v", "\vA\v"},         {"\fA\f", "\fA\f"},          {"\xc2\xa0" "A", "\xc2\xa0" "A"},
        {"a b", "a b"},
    };
    for (const auto& c : trims) EXPECT_EQ(trimmed(c.in), c.out);
    // Only A to Z change. The bytes of accented letters pass through, and so do @, [, ` and {, the
    // neighbours of the two letter ranges, where a bound off by one would show.
    const Case lowers[] = {
        {"AUTO-TRIM Zz", "auto-trim zz"}, {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"}, {"@[`{", "@[`{"}};
    for (const auto& c : lowers) EXPECT_EQ(lower(c.in), c.out);
}

TEST(StepParams, UidList) {
    EXPECT_EQ(uidList({}).dump(), "[]\n");
    EXPECT_EQ(uidList({}).kind, json::Value::Kind::Array);
    // The ids keep the order given, unsorted. The large one is 2 to the power 52, which a double
    // holds exactly, and it must be written with all its digits, not with an exponent.
    EXPECT_EQ(uidList({3, 1, 4503599627370496ull}).dump(), "[\n  3,\n  1,\n  4503599627370496\n]\n");
}

// Runs of digits compare by value and letters without regard to case; only when that finds no
// difference do the plain bytes decide. So "Take 2" comes before "take 10" because 2 is less than
// 10, while "Snare 01" and "snare 1" tie and 'S' (83) sorts before 's' (115).
TEST(StepParams, NaturalOrder) {
    struct Case {
        std::string a, b;
        bool less;
    };
    // Many pairs stand in both directions, and equal texts give false both times: std::sort needs
    // a strict order, and its behaviour is undefined without one.
    const Case cases[] = {
        {"file9", "file10", true},
        {"file10", "file9", false},
        {"Take 2", "take 10", true},
        {"a007", "a7", true},  // equal by value: byte order decides
        {"a7", "a007", false},
        {"Snare 01", "snare 1", true},
        {"snare 1", "Snare 01", false},
        {"a", "a0", true},
        {"a0", "a", false},
        {"x0", "x00", true},
        {"x00", "x0", false},
        {"\xc3\xa9", "a", true},  // non-ASCII bytes come before ASCII
        {"a", "\xc3\xa9", false},
        {"", "a", true},
        {"", "", false},
        {"a", "a", false},
        {"B", "a", false},
        {"a", "B", true},
        {"x2y", "x10y", true},
        {"x0002", "x10", true},
        {"99999999999999999999", "100000000000000000000", true},  // beyond any integer type
        {"kick.wav", "kick 2.wav", false},                         // '.' after ' '
    };
    for (const auto& c : cases) EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;

    std::vector<std::string> names = {"snare 10.wav", "Snare 2.wav", "snare 1.wav", "snare 01.wav", "Snare 1.wav"};
    // std::sort does not keep the order of equal elements, so the byte order must settle the three
    // names that tie at 1: 'S' comes before 's', then "01" before "1".
    std::sort(names.begin(), names.end(), naturalLess);
    const std::vector<std::string> expected = {"Snare 1.wav", "snare 01.wav", "snare 1.wav", "Snare 2.wav",
                                               "snare 10.wav"};
    EXPECT_EQ(names, expected);
}

// Several kinds share a code: Unreadable, ReadFailed and CutShort all give "unreadable", and
// TooLoud is reported as "damaged_audio". The code alone therefore does not tell which kind it
// was.
TEST(StepParams, FileFailureKindCodes) {
    using tw6::core::usertext::MakerFileFailure;
    struct Case {
        MakerFileFailure kind;
        const char* code;
    };
    const Case cases[] = {
        {MakerFileFailure::Unreadable, "unreadable"}, {MakerFileFailure::WrongFormat, "wrong_shape"},
        {MakerFileFailure::TooLong, "too_long"},      {MakerFileFailure::Damaged, "damaged_audio"},
        {MakerFileFailure::Silent, "silent"},         {MakerFileFailure::AlreadyOnPage, "already_imported"},
        {MakerFileFailure::NotAudio, "not_audio"},    {MakerFileFailure::TooLoud, "damaged_audio"},
        {MakerFileFailure::NoAudio, "wrong_shape"},   {MakerFileFailure::ReadFailed, "unreadable"},
        {MakerFileFailure::CutShort, "unreadable"},   {MakerFileFailure::LinksDiffer, "wrong_shape"},
    };
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    for (const auto& c : cases) EXPECT_STREQ(fileFailureKind(c.kind), c.code);
}

}  // namespace
}  // namespace tw6::maker::cli
