// How steps name channels, articulations, dynamic groups and samples, over a
// new document with four channels, two articulations that differ only in
// case, four groups (two of them renamed alike) and a handful of samples.
#include "tool/References.h"

#include "editing/SampleEdits.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "tool/JsonParser.h"
#include "tool/Session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker::cli {
namespace {

using ui::zovedit::logic::ZovEditModel;

// Text that does not parse records a failure without ending the test: the caller goes on with a
// default json::Value, and the report shows the text at fault.
json::Value parsed(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

// The integer part of the double nearest 1e300, as printf prints it.
const std::string kTenTo300 = [] {
    // 1e300 has 301 digits before the point, so with the terminating zero 302 bytes are needed and
    // 400 leave room.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", 1e300);
    return std::string(buffer);
}();

// One row of a table for check(). The reference is JSON text, so a name carries its own quotes
// while a number stands bare.
struct Expect {
    std::string ref;
    std::string code;     // empty: success
    // Compared as a whole, so a change of wording, or of the order in which uids come back, fails
    // the row.
    std::string message;  // the failure's message, or the result as text
};

// gtest builds a new fixture for each test, so a test that reorders the channels does not disturb
// the numbers another relies on.
class References : public ::testing::Test {
protected:
    void SetUp() override {
        Failure failure;
        ASSERT_TRUE(session.createNew(
            parsed(R"({"name": "Kit", "rooms": 3, "articulations": 3, "articulationNames": ["Flam", "FLAM", "Edge"]})"),
            failure))
            << failure.message;
        ZovEditModel& m = session.editModel();
        // Groups 3 and 4 both become "Loud" (any case).
        for (std::size_t g : {2u, 3u}) {
            // Here g counts from 0 while references count from 1: g 2 and 3 are the groups a step
            // calls 3 and 4.
            auto rename = std::make_unique<ui::zovedit::logic::RenameBandCmd>();
            rename->id = m.bandIds[g];
            rename->oldName = m.bands[g].name;
            // The two new names differ in case alone, so "loud" fits both and has to be answered
            // as ambiguous.
            rename->newName = g == 2 ? "Loud" : "LOUD";
            ASSERT_TRUE(m.runCmd(std::move(rename)));
        }
        // uids 1 to 6: names, channel, articulation, group position.
        add("Kick 1", 0, 0, 0);        // 1
        add("Kick 2", 1, 0, 1);        // 2 (Room A)
        // The two samples called Twin lie in different channels and groups, so the bare name is
        // ambiguous while a filter on channel 1 leaves uid 4 alone.
        add("Twin", 1, 0, 1);          // 3 (Room A)
        add("Twin", 0, 2, 3);          // 4
        add("Gone", 0, 0, 0);          // 5, removed below
        // Differs from uid 1 in case alone, to show that sample names are compared exactly, unlike
        // those of channels, articulations and groups.
        add("kick 1", 2, 1, 2);        // 6 (Room B)
        // Leaves a gap in the uids: 1, 2, 3, 4 and 6 remain, so "*" matches five samples and uid 6
        // keeps its number.
        auto remove = ui::zovedit::logic::RemoveSamplesCmd::forSamples(m, {5});
        ASSERT_TRUE(m.runCmd(std::move(remove)));
    }

    // Channel, articulation and group are indices from 0, one less than the numbers in references:
    // "Kick 2" goes in with channel 1 and group 1 and is found by "room a" and group 2. The order
    // of the calls decides the uids, so a call put in between shifts those the tables expect. A
    // uid of 0 counts as failure.
    void add(const std::string& name, std::uint32_t channel, std::uint32_t articulation, int group) {
        ASSERT_NE(session.viewModel->addExtractedSample(name, std::vector<float>(64, 0.25f), 1, 44100, 0.1, channel,
                                                        articulation, group, {}, false),
                  0u);
    }

    // Joins the uids in the order given, without sorting, so that the tables can tell "1,2,3,4,6"
    // from "4,1,2,3,6".
    static std::string uids(const std::vector<std::uint64_t>& list) {
        std::string out;
        for (std::uint64_t u : list) out += (out.empty() ? "" : ",") + std::to_string(u);
        return out;
    }

    // Resolve takes a parsed reference and a Failure and answers text or nullopt, which lets one
    // loop serve channels, articulations, groups and samples.
    template <typename Resolve>
    void check(const std::vector<Expect>& cases, Resolve resolve) {
        for (const Expect& c : cases) {
            SCOPED_TRACE(c.ref);
            // New for each row, so that a code or message left by the row before cannot satisfy
            // this one.
            Failure failure;
            const std::optional<std::string> got = resolve(parsed(c.ref), failure);
            if (c.code.empty()) {
                // An ASSERT because the next line dereferences the result. It ends the table here,
                // while a wrong code or message lets the loop go on.
                ASSERT_TRUE(got.has_value()) << failure.code << ": " << failure.message;
                EXPECT_EQ(*got, c.message);
            } else {
                EXPECT_FALSE(got.has_value());
                EXPECT_EQ(failure.code, c.code);
                EXPECT_EQ(failure.message, c.message);
            }
        }
    }

    Session session{AudioReader{}};
};

TEST_F(References, ChannelsAndArticulations) {
    const ZovEditModel& m = session.editModel();
    const auto channel = [&](const json::Value& ref, Failure& f) -> std::optional<std::string> {
        // defRef answers an index into m.channels; the display order is what turns a number into
        // that index.
        auto i = defRef(m.channels, m.displayOrder(true), ref, "channel", f);
        if (!i) return std::nullopt;
        return m.channels[*i].name;
    };
    // Names ignore case but not blanks. Numbers must be whole and from 1 to 4: 2.5 is refused
    // although channel 2 exists, and the message shows its integer part, 2. An object needs either
    // a name or a position, not both, and of the right type. Other kinds of value get the shorter
    // sentence, which does not mention objects.
    check({
              {R"("room a")", "", "Room A"},
              {R"("ROOM A")", "", "Room A"},
              {R"("Room A")", "", "Room A"},
              {R"(" Room A")", "not_found", "There is no channel called \" Room A\"."},
              {"1", "", "Direct"},
              {"4", "", "Room C"},
              {R"({"name": "direct"})", "", "Direct"},
              {R"({"position": 2})", "", "Room A"},
              {"0", "not_found", "There is no channel 0; there are 4."},
              {"2.5", "not_found", "There is no channel 2; there are 4."},
              {"5", "not_found", "There is no channel 5; there are 4."},
              {"-0.5", "not_found", "There is no channel 0; there are 4."},
              {"1e300", "not_found", "There is no channel " + kTenTo300 + "; there are 4."},
              {R"({"name": "Direct", "position": 1})", "invalid",
               "A channel is its name, its number, {\"name\": ...} or {\"position\": ...}."},
              {R"({"position": "1"})", "invalid",
               "A channel is its name, its number, {\"name\": ...} or {\"position\": ...}."},
              {"{}", "invalid", "A channel is its name, its number, {\"name\": ...} or {\"position\": ...}."},
              {R"({"label": "Direct"})", "invalid",
               "A channel is its name, its number, {\"name\": ...} or {\"position\": ...}."},
              {"true", "invalid", "A channel is its name or its number."},
              {"null", "invalid", "A channel is its name or its number."},
              {R"(["Direct"])", "invalid", "A channel is its name or its number."},
          },
          channel);

    // Answers the index instead of the name, since two of the names differ only in case.
    const auto articulation = [&](const json::Value& ref, Failure& f) -> std::optional<std::string> {
        auto i = defRef(m.articulations, m.displayOrder(false), ref, "articulation", f);
        if (!i) return std::nullopt;
        return std::to_string(*i);
    };
    // "flam" fits "Flam" at index 0 and "FLAM" at index 1, and neither is preferred; the numbers 1
    // and 2 still reach them.
    check({
              {R"("flam")", "ambiguous", "More than one articulation is called \"flam\"; use its number."},
              {"1", "", "0"},
              {"2", "", "1"},
              {R"("edge")", "", "2"},
              {R"("Rimshot")", "not_found", "There is no articulation called \"Rimshot\"."},
          },
          articulation);
}

TEST_F(References, PositionsCountInDisplayOrder) {
    ZovEditModel& m = session.editModel();
    // Move Room C to the front: position 1 now names it, names still work.
    m.reorderDef(true, 3, 0, false);
    // Taken after the move: an order read before it would still put Direct first.
    const auto order = m.displayOrder(true);
    ASSERT_EQ(m.channels[order[0]].name, "Room C");
    Failure f;
    // What comes back is the index in m.channels found through the order, not the position that
    // was asked for.
    EXPECT_EQ(defRef(m.channels, order, parsed("1"), "channel", f), order[0]);
    // Direct was at position 1 and has been pushed to 2 by Room C.
    EXPECT_EQ(m.channels[*defRef(m.channels, order, parsed("2"), "channel", f)].name, "Direct");
}

TEST_F(References, Groups) {
    const auto group = [&](const json::Value& ref, Failure& f) -> std::optional<std::string> {
        // groupRef takes no list or order, as it works on the session's own document. It answers
        // an index from 0, so reference 4 gives "3".
        auto g = session.groupRef(ref, f);
        if (!g) return std::nullopt;
        return std::to_string(*g);
    };
    // Group 2 still has the name it was created with, found whatever the case, while "Dynamic 3"
    // went with the rename. 0.9 is refused and reported as 0.
    check({
              {R"("dynamic 2")", "", "1"},
              {"1", "", "0"},
              {"4", "", "3"},
              {R"({"position": 3})", "", "2"},
              {R"("loud")", "ambiguous", "More than one dynamic group is called \"loud\"; use its number."},
              {"5", "not_found", "There is no dynamic group 5; there are 4."},
              {"0.9", "not_found", "There is no dynamic group 0; there are 4."},
              {R"("Dynamic 3")", "not_found", "There is no dynamic group called \"Dynamic 3\"."},
              {"false", "invalid", "A dynamic group is its name or its number."},
              {R"({"name": 2})", "invalid",
               "A dynamic group is its name, its number, {\"name\": ...} or {\"position\": ...}."},
          },
          group);
}

TEST_F(References, Samples) {
    const auto samples = [&](const json::Value& ref, Failure& f) -> std::optional<std::string> {
        auto list = session.samplesRef(ref, f);
        if (!list) return std::nullopt;
        // A reference that matches nothing must fail with not_found, so a success has at least one
        // uid.
        EXPECT_FALSE(list->empty());
        return uids(*list);
    };
    // An array is a union in order of first mention, without repeats: [4, "*"] gives 4 and then 1,
    // 2, 3, 6; one bad entry fails the whole array. A filter's fields must hold together, and {}
    // sets no condition, so it matches the five live samples. Fields are checked in the order
    // written: with an unknown channel and an unknown field, the first decides the answer.
    // 9007199254740993 is 2^53 + 1, which a double rounds to the number in the message.
    check({
              {R"("*")", "", "1,2,3,4,6"},
              {R"("Kick 1")", "", "1"},
              {R"("kick 1")", "", "6"},  // names are exact
              {R"("Kick 1 ")", "not_found", "There is no sample called \"Kick 1 \"."},
              {R"("Twin")", "ambiguous", "More than one sample is called \"Twin\" (uids 3, 4); use uids."},
              {"2", "", "2"},
              {"5", "not_found", "There is no sample with uid 5."},  // removed, though undo could restore it
              {"7", "not_found", "There is no sample with uid 7."},
              {"0", "not_found", "There is no sample with uid 0."},
              {"2.5", "not_found", "There is no sample with uid 2."},
              {"-1", "not_found", "There is no sample with uid -1."},
              // Beyond what a double names exactly, and far beyond any integer.
              {"9007199254740993", "not_found", "There is no sample with uid 9007199254740992."},
              {"18446744073709551616", "not_found", "There is no sample with uid 18446744073709551616."},
              {"1e300", "not_found", "There is no sample with uid " + kTenTo300 + "."},
              {R"(["*", 4])", "", "1,2,3,4,6"},
              {R"([4, "*"])", "", "4,1,2,3,6"},
              {R"([2, 2, "Kick 2"])", "", "2"},
              {"[]", "not_found", "No sample matches."},
              {R"([1, "Nope"])", "not_found", "There is no sample called \"Nope\"."},
              {R"([1, {"name": "Kick 2"}])", "invalid", "A sample is its uid or its name."},
              {R"([[1]])", "invalid", "A sample is its uid or its name."},
              {"true", "invalid", "A sample is its uid or its name."},
              {"null", "invalid", "A sample is its uid or its name."},
              {"{}", "", "1,2,3,4,6"},
              {R"({"channel": "room a", "group": 2})", "", "2,3"},
              {R"({"channel": 1, "name": "Twin"})", "", "4"},
              {R"({"articulation": 2})", "", "6"},
              {R"({"group": 4, "articulation": "edge"})", "", "4"},
              {R"({"group": 1, "channel": "Room A"})", "not_found", "No sample matches."},
              {R"({"name": "twin"})", "not_found", "No sample matches."},
              {R"({"channel": "Talkback", "colour": "red"})", "not_found",
               "There is no channel called \"Talkback\"."},
              {R"({"colour": "red", "channel": "Talkback"})", "invalid",
               "A sample filter takes \"channel\", \"articulation\", \"group\" and \"name\"."},
              {R"({"name": 1})", "invalid",
               "A sample filter takes \"channel\", \"articulation\", \"group\" and \"name\"."},
              {R"({"group": "loud"})", "ambiguous", "More than one dynamic group is called \"loud\"; use its number."},
              {R"({"articulation": "flam"})", "ambiguous",
               "More than one articulation is called \"flam\"; use its number."},
          },
          samples);

    // oneSample resolves as samplesRef does and then wants a single uid.
    const auto one = [&](const json::Value& ref, Failure& f) -> std::optional<std::string> {
        auto uid = session.oneSample(ref, f);
        if (!uid) return std::nullopt;
        return std::to_string(*uid);
    };
    // [3, 3] passes because repeats are dropped before the count, while "Twin" fails as ambiguous
    // before any count is made.
    check({
              {R"("Kick 2")", "", "2"},
              {"[3, 3]", "", "3"},
              {R"("*")", "invalid", "Name exactly one sample (this matches 5)."},
              {R"({"channel": "Room A"})", "invalid", "Name exactly one sample (this matches 2)."},
              {R"("Twin")", "ambiguous", "More than one sample is called \"Twin\" (uids 3, 4); use uids."},
          },
          one);
}

// Converting a double that does not fit an integer type is undefined behaviour in C++, so the
// range has to be checked on the double first.
TEST(ReferenceNumbers, RangeCheckedWithoutConversionOutOfRange) {
    EXPECT_EQ(wholeInRange(1.0, 4), 1u);
    EXPECT_EQ(wholeInRange(4.0, 4), 4u);
    EXPECT_FALSE(wholeInRange(4.5, 4));
    EXPECT_FALSE(wholeInRange(0.0, 4));
    EXPECT_FALSE(wholeInRange(-3.0, 4));
    EXPECT_FALSE(wholeInRange(1e300, UINT64_MAX));
    // UINT64_MAX is 2^64 - 1 and becomes 2^64 as a double, so a plain "value <= max" would let
    // this 2^64 through.
    EXPECT_FALSE(wholeInRange(18446744073709551616.0, UINT64_MAX));
    // Comparisons of order with NaN are false, so a check written as "below 1 or above max" would
    // not catch it.
    EXPECT_FALSE(wholeInRange(std::nan(""), 4));
    // The integer part is cut towards zero, and the sign goes with it: "0", where printf would
    // give "-0" for a negative zero.
    EXPECT_EQ(integerPart(-0.5), "0");
    EXPECT_EQ(integerPart(-2.5), "-2");
    EXPECT_EQ(integerPart(42.99), "42");
}

// In an empty document "*" fails as a filter without matches does, instead of succeeding with an
// empty list.
TEST(ReferenceEmptyDocument, StarInADocumentWithoutSamples) {
    Session session{AudioReader{}};
    Failure failure;
    ASSERT_TRUE(session.createNew(parsed(R"({"name": "Kit"})"), failure));
    EXPECT_FALSE(session.samplesRef(parsed(R"("*")"), failure));
    EXPECT_EQ(failure.code, "not_found");
    EXPECT_EQ(failure.message, "No sample matches.");
}

}  // namespace
}  // namespace tw6::maker::cli
