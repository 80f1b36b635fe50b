// The header's texts and the header verbs' decisions, without components:
// title and summary, channel labels, strip contents, the zoom readout and
// its snapping, the add-group split table, the drum type, the names "＋"
// gives, strip clicks and drags, and the detail strip's cycle.
#include <gtest/gtest.h>

#include <cmath>

#include "editing/DynamicsArithmetic.h"
#include "support/EditModelFixtures.h"
#include "ui/editor/overlay/HeaderTexts.h"
#include "ui/editor/overlay/HeaderVerbs.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/TextStyles.h"

namespace tw6::ui::zovedit::logic {
namespace {

// The checks call the header's free functions directly, with plain values or a ZovEditModel, and
// compare what comes back. Tables of cases run in loops that print the input or expected text when
// a row fails. Models are filled through Opened or the spreadLibrary fixture. The command builders
// return a command that is inspected before anything runs it; only the add-group test goes on to
// pass one to runCmd. u8 decodes the escaped UTF-8 bytes in expected texts, because juce::String's
// plain constructor is meant for ASCII.
juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

// The elements are juce::String so that literals and the result of plusLabel() can stand in one
// list.
juce::StringArray strings(std::initializer_list<juce::String> list) {
    juce::StringArray a;
    for (const juce::String& s : list) a.add(s);
    return a;
}

TEST(HeaderTexts, TitleAndSummary) {
    EXPECT_EQ(headerTitle(""), "No zov loaded");
    EXPECT_EQ(headerTitle("Studio Snare"), "Studio Snare");
    EXPECT_EQ(headerTitle("Caf\xc3\xa9"), u8("Caf\xc3\xa9"));

    struct Case {
        std::uint64_t samples;
        std::size_t groups;
        const char* text;
    };
    // Only the group count picks the ending: exactly 1 gives GROUP, while 0 and 4 give GROUPS.
    // SAMPLES stays plural even for 1.
    const Case cases[] = {
        {0, 1, "0 SAMPLES \xc2\xb7 1 DYNAMIC GROUP"},
        {1, 4, "1 SAMPLES \xc2\xb7 4 DYNAMIC GROUPS"},
        {1, 1, "1 SAMPLES \xc2\xb7 1 DYNAMIC GROUP"},
        {3000, 0, "3000 SAMPLES \xc2\xb7 0 DYNAMIC GROUPS"},
    };
    for (const Case& c : cases) EXPECT_EQ(headerSummary(c.samples, c.groups), u8(c.text)) << c.text;
}

// The match ignores case and tests a prefix, not a whole word, so "Roomy" keeps its "y" and
// becomes "Room channely". The rest of the name is kept as typed. "A Room" stays as it is because
// the word does not lead, and "Roo" because the prefix is incomplete.
TEST(HeaderTexts, ChannelLabelReplacesALeadingRoom) {
    const std::pair<const char*, const char*> cases[] = {
        {"Room A", "Room channel A"}, {"ROOM", "Room channel"},   {"Roomy", "Room channely"},
        {"room b", "Room channel b"}, {"Direct", "Direct"},       {"Overheads", "Overheads"},
        {"Roo", "Roo"},               {"", ""},                   {"A Room", "A Room"},
        {"R\xc3\xb6om", "R\xc3\xb6om"},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(ZovEditOverlay::channelLabel(name), u8(label)) << name;
}

TEST(HeaderTexts, PlusIsFullWidthButDrawnAsAPlainPlus) {
    EXPECT_EQ(plusLabel().length(), 1);
    EXPECT_EQ(static_cast<int>(plusLabel()[0]), 0xFF0B);
    EXPECT_EQ(widgets::displayText(plusLabel()), "+");
    const juce::Font font = widgets::designFont(ui::logic::IconLabel::kLabelType);
    // Width is measured on the text as drawn. Measuring the full-width character instead would
    // size a segment for a glyph that never appears.
    EXPECT_FLOAT_EQ(widgets::textWidth(font, plusLabel()), widgets::textWidth(font, "+"));
}

// A model opened from a library with the given channel and articulation names.
struct Opened {
    ZovEditModel model;
    // Ids are the list position plus one, so the display order starts out equal to the order of
    // the names given here.
    Opened(const std::vector<std::string>& channels, const std::vector<std::string>& articulations) {
        fmt::Zov6Model lib;
        lib.mtad.name = "Strips";
        for (std::size_t c = 0; c < channels.size(); ++c)
            lib.mtad.layers.push_back(test::layerDef(c + 1, channels[c], c < 4 ? c : 6));
        for (std::size_t a = 0; a < articulations.size(); ++a)
            lib.mtad.articulations.push_back(test::articulationDef(a + 1, articulations[a]));
        lib.mtad.bands.push_back(test::bandRecord(1, "Only"));
        test::openModel(model, lib);
    }
};

TEST(HeaderTexts, ChannelStripShowsLabelsInUpperCaseAndLimitsPlus) {
    Opened four({"Direct", "Room A", "Room B", "Room C"}, {"CENTER"});
    // true asks for the channel strip, false for the articulation strip.
    StripContents s = stripContents(four.model, true);
    EXPECT_EQ(s.labels, strings({"ALL", "DIRECT", "ROOM CHANNEL A", "ROOM CHANNEL B", "ROOM CHANNEL C",
                                           plusLabel()}));
    EXPECT_EQ(s.order, (std::vector<int>{0, 1, 2, 3}));
    // Four channels are the limit. The "＋" keeps its segment and is only disabled, so the strip
    // has the same layout whether or not it is full.
    EXPECT_FALSE(s.plusEnabled);

    Opened three({"Direct", "Room A", "Room B"}, {"CENTER"});
    EXPECT_TRUE(stripContents(three.model, true).plusEnabled);
}

TEST(HeaderTexts, ArticulationStripKeepsNamesAndLimitsPlus) {
    Opened few({"Direct"}, {"center", "Edge"});
    const StripContents s = stripContents(few.model, false);
    EXPECT_EQ(s.labels, strings({"ALL", "center", "Edge", plusLabel()}));

    // 127 articulations still leave room for one more; the 128th disables "＋".
    std::vector<std::string> names;
    for (int i = 0; i < 127; ++i) names.push_back("A" + std::to_string(i));
    Opened under({"Direct"}, names);
    EXPECT_TRUE(stripContents(under.model, false).plusEnabled);
    names.push_back("A127");
    Opened full({"Direct"}, names);
    EXPECT_FALSE(stripContents(full.model, false).plusEnabled);
    // 130 is "ALL", the 128 names and "＋".
    EXPECT_EQ(stripContents(full.model, false).labels.size(), 130);
}

// The filter holds an index into the model's channels, while a segment is a display position plus
// one for "ALL". The two differ as soon as the order is not the identity.
TEST(HeaderTexts, SelectedSegmentFollowsTheFilterThroughTheDisplayOrder) {
    Opened o({"Direct", "Room A", "Room B"}, {"CENTER"});
    // Display order Direct, Room B, Room A: channelOrder = [0, 2, 1].
    o.model.channels[1].id = 3;
    // The ids are now 1, 3, 2, and the order comes out by ascending id, not by place in the
    // vector.
    o.model.channels[2].id = 2;
    ASSERT_EQ(stripContents(o.model, true).order, (std::vector<int>{0, 2, 1}));

    // Filter 2 is Room B, shown second, so segment 2; filter 1 is Room A, shown third, so segment
    // 3. -1 means "ALL", and 9, which matches no channel, also falls back to segment 0.
    const std::pair<std::int32_t, int> cases[] = {{-1, 0}, {0, 1}, {2, 2}, {1, 3}, {9, 0}};
    for (const auto& [filter, segment] : cases) {
        o.model.filter.channel = filter;
        EXPECT_EQ(stripContents(o.model, true).selected, segment) << filter;
    }
}

TEST(HeaderTexts, ZoomReadout) {
    // Trailing zeros go only after the decimal point: 1.50 reads 1.5, but 10 keeps its zero.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1\xc3\x97"}, {1.25, "1.25\xc3\x97"}, {1.5, "1.5\xc3\x97"}, {2.0, "2\xc3\x97"},
        {2.75, "2.75\xc3\x97"}, {4.0, "4\xc3\x97"}, {10.0, "10\xc3\x97"},
    };
    for (const auto& [zoom, text] : cases) EXPECT_EQ(zoomReadout(zoom), u8(text)) << zoom;
}

TEST(HeaderTexts, AutoSortStatusCountsTheMovedSamples) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "Auto-sort: every sample is already in its group"},
        {1, "Auto-sort moved 1 sample"},
        {4, "Auto-sort moved 4 samples"},
        {12000, "Auto-sort moved 12000 samples"},
    };
    for (const auto& [moved, text] : cases) EXPECT_EQ(autoSortStatus(moved), text) << moved;
}

TEST(HeaderVerbs, ZoomSnapsToQuartersWithinOneToFour) {
    // The value is rounded to the nearest quarter and kept within the range: 1.37 is 5.48
    // quarters, so 5, so 1.25. A tie goes up: 1.125 is 4.5 quarters and gives 1.25. NaN compares
    // false with everything, so limits alone need not catch it; it must come out as 1.
    const std::pair<double, double> cases[] = {
        {1.37, 1.25}, {4.2, 4.0}, {4.25, 4.0}, {0.75, 1.0}, {1.125, 1.25}, {3.75 + 0.5, 4.0},
        {1.25 - 0.5, 1.0}, {2.0, 2.0}, {-3.0, 1.0}, {std::nan(""), 1.0}, {1e300, 4.0},
    };
    for (const auto& [asked, snapped] : cases) EXPECT_DOUBLE_EQ(snapZoom(asked), snapped) << asked;
}

// The arguments are the view start, anchor, view width, old zoom and new zoom. The result is
// (start + anchor) * new / old - anchor, and a negative anchor means the middle of the view.
TEST(HeaderVerbs, ZoomKeepsThePointUnderTheAnchor) {
    // Middle anchor, 1x to 2x on a 600 px view: the canvas point 300 moves to 600.
    EXPECT_DOUBLE_EQ(zoomedViewStart(0.0, -1.0, 600.0, 1.0, 2.0), 300.0);
    EXPECT_DOUBLE_EQ(zoomedViewStart(0.0, 100.0, 600.0, 1.0, 2.0), 100.0);
    // Middle anchor 300: (600 + 300) * 1 / 2 - 300 = 150.
    EXPECT_DOUBLE_EQ(zoomedViewStart(600.0, -1.0, 600.0, 2.0, 1.0), 150.0);
    // Zooming out from the start may ask for a negative start (the caller clamps).
    EXPECT_DOUBLE_EQ(zoomedViewStart(0.0, -1.0, 600.0, 2.0, 1.0), -150.0);
    // With no view width or no old zoom the start comes back unchanged; an old zoom of 0 would
    // otherwise be a divisor.
    EXPECT_DOUBLE_EQ(zoomedViewStart(42.0, -1.0, 0.0, 1.0, 2.0), 42.0);
    EXPECT_DOUBLE_EQ(zoomedViewStart(42.0, -1.0, 600.0, 0.0, 2.0), 42.0);
}

TEST(HeaderVerbs, AddGroupSplitsTheFirstWidestGroup) {
    struct Case {
        std::vector<int> bounds;
        // Passed beside the bounds because empty bounds fit both one group and none: with 1 the
        // group splits at 64, with 0 a first group is made.
        std::size_t groups;
        // The new group is the upper half, so its index is that of the split group plus one:
        // splitting group 2 gives 3.
        std::int32_t position;
        std::vector<int> after;
    };
    // Bounds are the inner edges of the range 0 to 127, so the top group's width is 127 minus the
    // last bound. The last row sits at the limit: its widest groups are exactly 12 and still
    // split, at 6.
    const Case cases[] = {
        {{40, 80}, 3, 3, {40, 80, 104}},          // widths 40, 40, 47: the last, at lround(103.5)
        {{64}, 2, 1, {32, 64}},                   // widths 64, 63: the first, at 32
        {{32, 64, 96}, 4, 1, {16, 32, 64, 96}},   // equal widths keep the lower group
        {{}, 1, 1, {64}},                         // one group 0..127: lround(63.5) = 64
        {{12, 24, 36, 48, 60, 72, 84, 96, 108, 120}, 11, 1, {6, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120}},
    };
    for (const Case& c : cases) {
        const auto split = planGroupSplit(c.bounds, c.groups);
        ASSERT_TRUE(split.has_value()) << c.groups;
        EXPECT_EQ(split->position, c.position);
        EXPECT_EQ(split->bounds, c.after);
        EXPECT_EQ(split->impulses.size(), c.groups + 1);
        // Bounds and impulses describe the same groups, so deriving the bounds again from the
        // planned impulses must give the planned bounds.
        EXPECT_EQ(boundsFromImpulses(split->impulses), split->bounds);
    }
    // No group yet: one group with impulse 0.5.
    const auto first = planGroupSplit({}, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->position, 0);
    EXPECT_TRUE(first->bounds.empty());
    EXPECT_EQ(first->impulses, std::vector<double>{0.5});
    // Every group narrower than 12 levels: nothing.
    EXPECT_FALSE(planGroupSplit({11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121}, 12).has_value());
}

TEST(HeaderVerbs, AddGroupCommandTakesAnIdOnlyWhenItSplits) {
    ZovEditModel m;
    test::openModel(m, test::spreadLibrary(6, 1, 1, 3));
    // Sets uneven groups of widths 40, 40 and 47, so the split must fall in the third one.
    m.applyBoundsAndImpulses({40, 80}, solveImpulses({40, 80}).impulses);
    const std::uint32_t id = m.nextBandId;
    auto cmd = addGroupCmd(m);
    ASSERT_NE(cmd, nullptr);
    // The id is taken when the command is built, not when it runs.
    EXPECT_EQ(m.nextBandId, id + 1);
    EXPECT_EQ(cmd->id, id);
    EXPECT_EQ(cmd->bandName, "New");
    EXPECT_STREQ(cmd->name(), "Add dynamic");
    EXPECT_EQ(cmd->index, 3);
    EXPECT_EQ(cmd->oldBounds, (std::vector<int>{40, 80}));
    EXPECT_EQ(cmd->newBounds, (std::vector<int>{40, 80, 104}));
    // Compared before the command runs, while the model still holds the old impulses.
    EXPECT_EQ(cmd->oldImpulses, m.impulses);
    // Running moves the command away, so its fields have to be checked above this line.
    ASSERT_TRUE(m.runCmd(std::move(cmd)));
    ASSERT_EQ(m.bands.size(), 4u);
    EXPECT_EQ(m.bands[3].name, "New");
    EXPECT_EQ(m.bounds, (std::vector<int>{40, 80, 104}));

    ZovEditModel narrow;
    test::openModel(narrow, test::spreadLibrary(0, 1, 1, 12));
    const std::vector<int> b{11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121};
    narrow.applyBoundsAndImpulses(b, solveImpulses(b).impulses);
    const std::uint32_t before = narrow.nextBandId;
    EXPECT_EQ(addGroupCmd(narrow), nullptr);
    // A refused add must leave the id counter alone.
    EXPECT_EQ(narrow.nextBandId, before);
}

TEST(HeaderVerbs, DrumTypeItems) {
    ZovEditModel m;
    m.drumType = 0;  // kick
    // Item ids are the drum type plus one, and a combo box reports 0 when nothing is selected. Ids
    // outside 1 to 6 and the current type give no command, so no empty undo step can arise.
    EXPECT_EQ(drumTypeCmd(m, 0), nullptr);
    EXPECT_EQ(drumTypeCmd(m, -3), nullptr);
    EXPECT_EQ(drumTypeCmd(m, 1), nullptr);  // KICK on a kick library: unchanged
    EXPECT_EQ(drumTypeCmd(m, 7), nullptr);
    auto snare = drumTypeCmd(m, 2);
    ASSERT_NE(snare, nullptr);
    EXPECT_EQ(snare->oldType, 0);
    EXPECT_EQ(snare->newType, 1);
    EXPECT_STREQ(snare->name(), "Set drum type");
    // The snare command was never run, so the model is still a kick; item 6 maps to type 5.
    auto unknown = drumTypeCmd(m, 6);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->newType, 5);
}

TEST(HeaderVerbs, NamesThePlusGives) {
    // The letter comes from the number of channels present, the first one included: one channel
    // gives A, two give B. Zero has no letter.
    const std::pair<std::size_t, const char*> channels[] = {{1, "Room A"}, {2, "Room B"}, {3, "Room C"}, {0, "Room"}};
    for (const auto& [count, name] : channels) EXPECT_EQ(newChannelName(count), name) << count;

    auto defs = [](std::vector<std::string> names) {
        std::vector<ZovEditModel::NamedDef> list;
        for (auto& n : names) {
            ZovEditModel::NamedDef d;
            // The size is read before the push, so ids run from 1.
            d.id = list.size() + 1;
            d.name = n;
            list.push_back(d);
        }
        return list;
    };
    struct Case {
        std::vector<std::string> names;
        const char* next;
    };
    // The candidates are tried in the order EDGE, SIDESTICK, FLAM, RUFF, and the first one not in
    // use wins. Names compare exactly, so "edge" and "EDGE " with a trailing space do not block
    // EDGE. Once all four are taken the name is ART plus the count plus one: five names give ART
    // 6.
    const Case cases[] = {
        {{"CENTER", "EDGE", "FLAM"}, "SIDESTICK"},
        {{"CENTER", "EDGE", "SIDESTICK", "FLAM", "RUFF"}, "ART 6"},
        {{"CENTER", "edge"}, "EDGE"},
        {{"EDGE ", "CENTER"}, "EDGE"},
        {{}, "EDGE"},
        {{"EDGE", "SIDESTICK", "FLAM", "RUFF"}, "ART 5"},
    };
    for (const Case& c : cases) EXPECT_EQ(newArticulationName(defs(c.names)), c.next) << c.next;
}

TEST(HeaderVerbs, AddDefinitionTakesTheLargestIdPlusOne) {
    Opened o({"Direct", "Room A"}, {"CENTER", "EDGE", "FLAM"});
    // The ids become 7 and 2, so the largest is neither the last nor the count. The new id must be
    // 8, while the name still follows the count of two.
    o.model.channels[0].id = 7;
    auto channel = addDefCmd(o.model, true);
    EXPECT_TRUE(channel->isChannel);
    EXPECT_EQ(channel->defName, "Room B");
    EXPECT_EQ(channel->id, 8u);
    EXPECT_FALSE(channel->editorKind.has_value());
    EXPECT_STREQ(channel->name(), "Add layer");
    auto articulation = addDefCmd(o.model, false);
    EXPECT_EQ(articulation->defName, "SIDESTICK");
    // Articulations are numbered apart from channels: their ids 1 to 3 give 4, whatever the
    // channel ids are.
    EXPECT_EQ(articulation->id, 4u);
    EXPECT_STREQ(articulation->name(), "Add articulation");

    ZovEditModel empty;
    EXPECT_EQ(addDefCmd(empty, false)->id, 1u);
    EXPECT_EQ(addDefCmd(empty, true)->id, 1u);
}

TEST(HeaderVerbs, StripClicksAndDrags) {
    const std::vector<int> order{0, 2, 1};
    struct Click {
        int segment;
        bool add;
        std::int32_t value;
    };
    // Segments 1 to 3 look up order[segment - 1], so segment 2 filters by channel 2. The segment
    // just past the order, 4 here, is "＋". -1, no segment, acts like "ALL".
    const Click clicks[] = {{0, false, -1}, {1, false, 0}, {2, false, 2}, {3, false, 1}, {4, true, -1}, {-1, false, -1}};
    for (const Click& c : clicks) {
        const SegmentChoice choice = segmentChoice(order, c.segment);
        EXPECT_EQ(choice.add, c.add) << c.segment;
        // The filter value counts only when the segment is not "＋".
        if (!c.add) {
            EXPECT_EQ(choice.filterValue, c.value) << c.segment;
        }
    }

    // The positions passed in are display positions; the request answers in definition indices:
    // the one moved, its target, and whether it lands after the target. Moving 0 to 2 puts
    // definition 3 after 2, and moving 2 to 0 puts definition 2 before 3.
    const std::vector<int> shown{3, 1, 2};
    const auto forward = reorderRequest(shown, 0, 2);
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(*forward, (ReorderRequest{3, 2, true}));
    const auto back = reorderRequest(shown, 2, 0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (ReorderRequest{2, 3, false}));
    // Refused are a drop on its own place and either end outside 0 to 2.
    const std::pair<int, int> refused[] = {{1, 1}, {-1, 0}, {0, -1}, {0, 3}, {3, 0}};
    for (const auto& [from, to] : refused) EXPECT_FALSE(reorderRequest(shown, from, to).has_value()) << from << to;
}

TEST(HeaderVerbs, CycleWrapsAfterTheLastDefinition) {
    ZovEditModel m;
    test::openModel(m, test::spreadLibrary(9, 1, 3, 1));
    // Points into the model's chips. It stays valid because the commands below are built but never
    // run.
    const ZChip* onLast = nullptr;
    for (const ZChip& c : m.chips)
        if (c.articulation == 2) onLast = &c;
    ASSERT_NE(onLast, nullptr);
    // Read first, because building the command takes this key and advances the counter.
    const std::uint64_t key = m.nextPositionKey;
    auto cmd = cycleFieldCmd(m, onLast->uid, 'a');
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->oldValue, 2u);
    // The step is (2 + 1) modulo 3 articulations, which wraps to 0.
    EXPECT_EQ(cmd->newValue, 0u);
    EXPECT_EQ(cmd->oldKey, onLast->positionKey);
    EXPECT_EQ(cmd->newKey, key);
    EXPECT_EQ(m.nextPositionKey, key + 1);
    EXPECT_STREQ(cmd->name(), "Reassign sample");

    // One channel: the sample stays on it but still moves to the end.
    auto channel = cycleFieldCmd(m, onLast->uid, 'l');
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->newValue, 0u);

    // An unknown sample, or a field letter other than those for articulation and channel, gives no
    // command.
    EXPECT_EQ(cycleFieldCmd(m, 9999, 'a'), nullptr);
    EXPECT_EQ(cycleFieldCmd(m, onLast->uid, 'x'), nullptr);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
