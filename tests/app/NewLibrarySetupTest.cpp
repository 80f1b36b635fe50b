// The new-library rules without a window: when CREATE is allowed, how a count
// reads its text, how the names text splits, and the library built from the
// dialog's answers.
#include "app/NewLibrarySetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>

#include "format/Definitions.h"

namespace tw6::maker {
namespace {

// Spaces, tabs, carriage returns and line feeds all count as blank, so a name made only of them is
// refused like an empty one. Blanks around real text do no harm: "  Kick  " passes here and is
// trimmed when the library is built.
TEST(NewLibrarySetupTest, CreateNeedsMoreThanWhiteSpace) {
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {
        {"Untitled", true}, {"", false}, {"   ", false}, {" \t\r\n ", false}, {"x", true}, {"  Kick  ", true}, {".", true},
    };
    for (const auto& c : cases) EXPECT_EQ(createAllowed(c.name), c.allowed) << '"' << c.name << '"';
}

// Reading stops at the first character that cannot continue the number, and text without digits
// reads as 0 before the range applies. So "12abc" gives 12, "" gives 1 where the minimum is 1 but
// 0 where it is 0, and a huge negative number ends at the minimum, not the maximum.
TEST(NewLibrarySetupTest, CountReadsItsTextAsAtoiThenHoldsTheRange) {
    const struct {
        const char* text;
        int minimum, maximum, value;
    } cases[] = {
        {"4", 1, 127, 4},       {"250", 1, 127, 127},  {"", 1, 127, 1},      {"", 0, 3, 0},
        {"0", 1, 128, 1},       {"007", 1, 127, 7},    {" 12", 1, 127, 12},  {"12abc", 1, 127, 12},
        {"abc", 0, 3, 0},       {"-5", 0, 3, 0},       {"+2", 0, 3, 2},      {"128", 1, 128, 128},
        {"129", 1, 128, 128},   {"99999999999999999999", 1, 127, 127},  // no overflow on a long run of digits
        {"-99999999999999999999", 1, 127, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(countValue(c.text, c.minimum, c.maximum), c.value) << '"' << c.text << '"';
}

// Trimming comes before the test for emptiness, so a piece of blanks between two commas vanishes
// instead of using up an articulation's place.
TEST(NewLibrarySetupTest, NamesSplitAtEveryCommaTrimmedWithoutEmptyPieces) {
    using Names = std::vector<std::string>;
    const struct {
        const char* text;
        Names names;
    } cases[] = {
        {"", {}},
        {"Center", {"Center"}},
        {"Center, Rim", {"Center", "Rim"}},
        {",  , Kick ,Snare,Rim,Extra", {"Kick", "Snare", "Rim", "Extra"}},
        {" , ,, ", {}},
        {"\"Rim, Shot\"", {"\"Rim", "Shot\""}},  // a quote mark is an ordinary character
        {"Kick,Kick", {"Kick", "Kick"}},         // duplicates are kept
        {"\tSide stick\t,", {"Side stick"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitArticulationNames(c.text), c.names) << '"' << c.text << '"';
}

std::vector<std::string> articulationNames(const fmt::Zov6Model& m) {
    std::vector<std::string> names;
    for (const auto& a : m.mtad.articulations) names.push_back(a.name.value_or("<none>"));
    return names;
}

// Turns band edges from fractions of 1 back into whole steps of 127. The first band's lower edge
// is the floor, not a divider, so n bands give n - 1 values. A missing edge becomes -127, which no
// expected list holds.
std::vector<int> dividers(const fmt::Zov6Model& m) {
    std::vector<int> d;
    for (std::size_t i = 1; i < m.mtad.bands.size(); ++i) d.push_back(static_cast<int>(std::lround(m.mtad.bands[i].lower.value_or(-1.0) * 127.0)));
    return d;
}

TEST(NewLibrarySetupTest, TheDefaultAnswersMakeTheDefaultLibrary) {
    // Only the name is set, so the counts checked below come from the struct's own default values.
    NewLibraryAnswers a;
    a.name = kDefaultLibraryName;
    const fmt::Zov6Model m = newLibraryModel(a);
    EXPECT_EQ(m.mtad.name, "Untitled");
    EXPECT_EQ(m.mtad.creator, "ZOV Rudod");
    ASSERT_EQ(m.mtad.layers.size(), 1u);
    EXPECT_EQ(m.mtad.layers[0].id, 1u);
    EXPECT_EQ(m.mtad.layers[0].name, "Direct");
    EXPECT_EQ(articulationNames(m), (std::vector<std::string>{"CENTER"}));
    EXPECT_EQ(m.mtad.articulations[0].id, 1u);
    ASSERT_EQ(m.mtad.bands.size(), 4u);
    // Each band's impulse sits at its midpoint: 0.125, 0.375, 0.625 and 0.875 for four equal
    // bands.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.mtad.bands[i].name, "Dynamic " + std::to_string(i + 1));
        const auto impulse = fmt::readGroupImpulse(m.mtad.bands[i]);
        ASSERT_TRUE(impulse.has_value());
        EXPECT_DOUBLE_EQ(*impulse, (static_cast<double>(i) + 0.5) / 4.0);
    }
    // Quarters of 127 are 31.75, 63.5 and 95.25, which round to these values.
    EXPECT_EQ(dividers(m), (std::vector<int>{32, 64, 95}));
    EXPECT_TRUE(m.samples.empty());
    // The wording stays plural even for one articulation.
    EXPECT_EQ(newLibraryStatus(1), "Direct / 1 articulations");
}

TEST(NewLibrarySetupTest, CountsAndNamesShapeTheLibrary) {
    using Names = std::vector<std::string>;
    // Typed names fill the articulations from the front, and the places left over take defaults
    // numbered by position: with two names for three articulations the third is "ART 3". The first
    // default is "CENTER", not "ART 1".
    const struct {
        const char* what;
        int dynamics, rooms, articulations;
        const char* namesText;
        Names names;
    } cases[] = {
        {"two articulations, no names", 4, 0, 2, "", {"CENTER", "ART 2"}},
        {"fewer names than articulations", 4, 0, 3, "Center, Rim", {"Center", "Rim", "ART 3"}},
        {"names beyond the count are ignored", 4, 0, 3, ",  , Kick ,Snare,Rim,Extra", {"Kick", "Snare", "Rim"}},
        {"only commas and spaces keep the defaults", 4, 0, 2, " , ,, ", {"CENTER", "ART 2"}},
        {"any characters and duplicates", 4, 0, 2, "Rim: \"A\", Rim: \"A\"", {"Rim: \"A\"", "Rim: \"A\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answers are filled by position, and three neighbouring fields are integers, so
        // reordering them in the struct would still compile and swap the counts.
        NewLibraryAnswers a{"Snare", c.dynamics, c.rooms, c.articulations, c.namesText};
        EXPECT_EQ(articulationNames(newLibraryModel(a)), c.names);
    }

    NewLibraryAnswers rooms{"Kit", 4, 3, 1, ""};
    const fmt::Zov6Model withRooms = newLibraryModel(rooms);
    ASSERT_EQ(withRooms.mtad.layers.size(), 4u);
    const char* layerNames[] = {"Direct", "Room A", "Room B", "Room C"};
    // Ids count from 1 but kinds from 0: "Room B" has id 3 and kind 2.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(withRooms.mtad.layers[i].id, i + 1);
        EXPECT_EQ(withRooms.mtad.layers[i].name, layerNames[i]);
        EXPECT_EQ(withRooms.mtad.layers[i].kind, std::optional<std::uint64_t>(i));
    }

    // The smallest count: a single band spans the full range and has no dividers, so its impulse
    // falls at 0.5.
    const fmt::Zov6Model one = newLibraryModel({"One", 1, 0, 1, ""});
    ASSERT_EQ(one.mtad.bands.size(), 1u);
    EXPECT_EQ(one.mtad.bands[0].name, "Dynamic 1");
    EXPECT_EQ(one.mtad.bands[0].lower, 0.0);
    EXPECT_EQ(one.mtad.bands[0].upper, 1.0);
    EXPECT_DOUBLE_EQ(*fmt::readGroupImpulse(one.mtad.bands[0]), 0.5);

    // The largest counts. With 127 bands each is one step wide, so the dividers run through every
    // whole value from 1 to 126.
    const fmt::Zov6Model many = newLibraryModel({"Many", 127, 0, 128, ""});
    std::vector<int> expected(126);
    for (int i = 0; i < 126; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(dividers(many), expected);
    EXPECT_EQ(many.mtad.bands.back().upper, 1.0);
    EXPECT_EQ(many.mtad.articulations.size(), 128u);
    EXPECT_EQ(many.mtad.articulations.back().name, "ART 128");
    EXPECT_EQ(newLibraryStatus(128), "Direct / 128 articulations");
}

// Names the file has no room for are refused before the library is made:
// the longest is named with its limit, and names beyond the count, which
// the library never holds, play no part.
TEST(NewLibrarySetupTest, NamesTheFileHasNoRoomForAreRefused) {
    // Longer by itself than the 65536 bytes the metadata must fit in, so it is refused whatever
    // else the library stores.
    const std::string tooLong(70000, 'R');
    const std::optional<std::string> refused = newLibraryRefusal({"Kit", 4, 0, 2, "Center, " + tooLong});
    ASSERT_TRUE(refused.has_value());
    std::smatch match;
    // The limit is read out of the message instead of being fixed here, so the boundary cases
    // below still hold if the rest of the metadata changes size. The match points into the
    // refusal's text, which must outlive it.
    ASSERT_TRUE(std::regex_match(*refused, match,
                                 std::regex("The articulation name is too long: this zov has room for at most "
                                            "([0-9]+) bytes of it, as a zov's metadata must fit in its first "
                                            "65536 bytes\\.")));
    const std::size_t limit = std::stoul(match[1]);
    // The limit belongs to this library with "Center" as its other name, so the boundary cases
    // keep that name. The refusal quotes the limit and not the length typed, which is why one byte
    // too many gives the same text as 70000 bytes.
    const struct {
        const char* what;
        std::int32_t articulations;
        std::string namesText;
        std::optional<std::string> refusal;
    } cases[] = {
        {"short names", 2, "Center, Rim", std::nullopt},
        {"at the limit", 2, "Center, " + std::string(limit, 'R'), std::nullopt},
        {"one byte past it", 2, "Center, " + std::string(limit + 1, 'R'), refused},
        {"the longest is named, wherever it is", 2, tooLong + ", Center", refused},
        {"beyond the count", 1, "Center, " + tooLong, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two optionals are equal when both are empty or both hold the same text, so this checks
        // the wording as well as the decision.
        EXPECT_EQ(newLibraryRefusal({"Kit", 4, 0, c.articulations, c.namesText}), c.refusal);
    }
}

// Only the ends are trimmed; the space inside "Kick Main" stays.
TEST(NewLibrarySetupTest, TheNameIsStoredTrimmed) {
    EXPECT_EQ(newLibraryModel({"  Kick Main \t", 4, 0, 1, ""}).mtad.name, "Kick Main");
    EXPECT_EQ(setupFrom({" Snare ", 250, 9, 0, ""}).name, "Snare");
    // Counts from outside the dialog are held within their ranges too.
    const ::tw6::maker::Setup s = setupFrom({"x", 250, 9, 0, ""});
    EXPECT_EQ(s.dynamics, 127);
    EXPECT_EQ(s.rooms, 3);
    EXPECT_EQ(s.articulations, 1);
    // The answers carry neither of these texts, so the setup leaves them empty.
    EXPECT_TRUE(s.collection.empty());
    EXPECT_TRUE(s.description.empty());
}

}  // namespace
}  // namespace tw6::maker
