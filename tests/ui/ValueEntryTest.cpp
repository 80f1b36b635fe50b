/*
 * Checks how typed text is read as a number, how numbers are written back as text, and how the
 * entry field over a slider opens, commits and closes. The first tests feed tables of cases
 * straight to the parsing, formatting and geometry functions. The later ones share a fixture whose
 * slider logs its gestures, so a test sees both the resulting value and whether anything was
 * reported on the way. Key presses reach the entry through the message queue, so those tests pump
 * messages before looking at the outcome.
 */
#include "ui/kit/T6HSlider.h"
#include "ui/kit/TypedNumber.h"
#include "ui/kit/ValueEntry.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tw6::ui::widgets;
namespace logic = tw6::ui::logic;

const double kInf = std::numeric_limits<double>::infinity();

TEST(TypedNumber, Parses) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The minus sign and the 6 after it are separate literals because a hex escape takes in every
    // hex digit that follows. L negates its number, so "L 30" gives -30 and "L -4" gives 4. A
    // space after a minus is accepted before "inf" but not before a digit.
    const Case cases[] = {
        {"1,5", 1.5},
        {"1,000", 1.0},  // one comma and no point: a decimal comma
        {"1,000,000", 1000000.0},
        {"1,000.5", 1000.5},
        {"\xE2\x88\x92" "6", -6.0},        // U+2212 minus sign
        {"\xE2\x80\x93" "6", -6.0},        // en dash
        {"\xE2\x80\x94" "6", -6.0},        // em dash
        {"\xE2\x80\x93" "inf", -kInf},
        {"-inf", -kInf},
        {"- inf", -kInf},
        {"\xE2\x88\x9E", kInf},            // the infinity sign
        {"inf", kInf},
        {"+INF", kInf},
        {"infinity and beyond", kInf},
        {"L 30", -30.0},
        {"l30", -30.0},
        {"R30", 30.0},
        {"r 2.5", 2.5},
        {"L -4", 4.0},
        {"L.5", -0.5},
        {"C", 0.0},
        {"centre", 0.0},
        {"Center", 0.0},
        {"c5", std::nullopt},
        {"12 dB", 12.0},
        {"12dB", 12.0},
        {"50 %", 50.0},
        {"2.5k", 2500.0},
        {"2.5 k", 2500.0},
        {"2.5 kHz", 2500.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"+3", 3.0},
        {"  7 \t\r\n", 7.0},
        {"- 5", std::nullopt},
        {"\xE2\x88\x92 5", std::nullopt},  // the minus sign, a space and 5
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {",", std::nullopt},
        {"L", std::nullopt},
        {"Lx", std::nullopt},
        {"..5", std::nullopt},
        {"1e999", std::nullopt},  // not finite
        {"-", std::nullopt},
        {"0x10", 16.0},           // read as strtod reads it
    };
    for (const Case& c : cases) {
        const auto got = logic::parseTypedNumber(c.text);
        // Ends the test when only one side holds a number, so *c.value below is read only when it
        // exists. The comparison there is exact, which suits the infinities too.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (got) {
            EXPECT_EQ(*got, *c.value) << "'" << c.text << "'";
        }
    }
}

TEST(TypedNumber, NormalizesGlyphs) {
    EXPECT_EQ(logic::detail::normalizeGlyphs("\xE2\x88\x92" "1 \xE2\x80\x93 \xE2\x80\x94 \xE2\x88\x9E"), "-1 - - inf");
    EXPECT_EQ(logic::detail::normalizeGlyphs("plain"), "plain");
    EXPECT_EQ(std::size(logic::detail::kMinusLike), 3u);
}

TEST(TypedNumber, EditableNumber) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // The decimals are an upper limit: 10.0 at three loses the zeros after the point but not the
    // one before it. A negative count acts as zero, so 2.345 at -3 gives "2". A value that rounds
    // to zero drops its sign, and NaN comes out as "-inf".
    const Case cases[] = {
        {1.5, 2, "1.5"},
        {2, 2, "2"},
        {100, 0, "100"},
        {-0.001, 2, "0"},
        {0.1234567891, 12, "0.123456789"},  // nine decimals at most
        {-24, 3, "-24"},
        {2.345, -3, "2"},
        {1234.5, 1, "1234.5"},
        {10.0, 3, "10"},
        {kInf, 2, "inf"},
        {-kInf, 2, "-inf"},
        {std::nan(""), 2, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(logic::editableNumber(c.value, c.decimals), c.text) << c.value;
    // The text for display has the minus sign U+2212 where the editable text has an ASCII hyphen;
    // the parser reads both.
    EXPECT_EQ(logic::displayNumber(-24, 3), "\xE2\x88\x92" "24");
    EXPECT_EQ(logic::displayNumber(24, 3), "24");
}

TEST(ValueEntry, GeometryHintAndTitle) {
    struct Case {
        const char* name;
        juce::Rectangle<int> slider;
        int hostW, hostH;
        juce::Rectangle<int> field;
    };
    // The field is at least 72 wide and 22 high, centred on the slider, then pushed inside the
    // host. The narrow slider's centre is x = 120, so its field starts at 120 - 36 = 84. At the
    // right and bottom edge centring would give 754 and 584, which are pulled back to 800 - 72 =
    // 728 and 600 - 22 = 578.
    const Case cases[] = {
        {"wide slider", {100, 100, 200, 20}, 800, 600, {100, 99, 200, 22}},
        {"narrow slider gets 72 centred", {100, 100, 40, 20}, 800, 600, {84, 99, 72, 22}},
        {"at the left edge", {0, 0, 40, 10}, 800, 600, {0, 0, 72, 22}},
        {"at the right and bottom edge", {780, 590, 20, 10}, 800, 600, {728, 578, 72, 22}},
        {"host narrower than the field", {0, 0, 40, 20}, 50, 600, {0, 0, 50, 22}},
        {"host lower than the field", {0, 0, 100, 10}, 800, 15, {0, 0, 100, 15}},
    };
    for (const Case& c : cases) EXPECT_EQ(valueEntryBounds(c.slider, c.hostW, c.hostH), c.field) << c.name;

    EXPECT_EQ(valueEntryHint(0, 100, "%"), juce::String::fromUTF8("0 \xE2\x80\x93 100 %"));
    EXPECT_EQ(valueEntryHint(-24, 24, ""), juce::String::fromUTF8("\xE2\x88\x92" "24 \xE2\x80\x93 24"));
    EXPECT_EQ(valueEntryHint(0.0001, 0.5, ""), juce::String::fromUTF8("0 \xE2\x80\x93 0.5"));
    // The first name wins, the second stands in when it is empty, and "Value" when both are.
    EXPECT_EQ(valueEntryTitle("Gain", "ignored"), "Gain: type a value");
    EXPECT_EQ(valueEntryTitle("", "Room A default level"), "Room A default level: type a value");
    EXPECT_EQ(valueEntryTitle("", ""), "Value: type a value");
}

// A window-like host with a slider inside a panel, and a record of the
// slider's gestures and changes.
struct EntryFixture : ::testing::Test {
    juce::Component host;
    juce::Component panel;
    T6HSlider slider{"Gain"};
    std::vector<std::string> events;

    EntryFixture() {
        host.setSize(400, 300);
        panel.setBounds(50, 50, 300, 100);
        host.addAndMakeVisible(panel);
        slider.setRange(-24.0, 24.0);
        slider.setValue(0.0, juce::dontSendNotification);
        slider.setDoubleClickReturnValue(true, 0.0);
        slider.setBounds(10, 20, 200, 20);
        panel.addAndMakeVisible(slider);
        // The callbacks are attached after the range and value are set, so the set-up leaves the
        // log empty.
        slider.onDragStart = [this] { events.push_back("start"); };
        slider.onValueChange = [this] { events.push_back("value " + logic::editableNumber(slider.getValue(), 3)); };
        slider.onDragEnd = [this] { events.push_back("end"); };
    }
    // Runs while the members still exist, so work left in the message queue can finish before the
    // components go.
    ~EntryFixture() override { tw6::test::pumpMessages(5); }

    void open() { slider.valueEntry.open(slider, slider.formatValue(slider.getValue()), "", slider.unit); }
    juce::TextEditor& field() { return *slider.valueEntry.field(); }
};

TEST_F(EntryFixture, OpensOverTheSliderInTheTopmostAncestor) {
    open();
    ASSERT_TRUE(slider.valueEntry.isOpen());
    EXPECT_EQ(slider.valueEntry.targetSlider(), &slider);
    EXPECT_EQ(field().getParentComponent(), &host);
    EXPECT_EQ(host.getIndexOfChildComponent(&field()), host.getNumChildComponents() - 1);
    // In the host's coordinates the slider starts at 50 + 10 = 60 and 50 + 20 = 70; the field is 2
    // higher than the slider, so centring lifts it by one to 69.
    EXPECT_EQ(field().getBounds(), juce::Rectangle<int>(60, 69, 200, 22));
    EXPECT_EQ(field().getText(), "0");
    EXPECT_EQ(field().getTitle(), "Gain: type a value");
    EXPECT_EQ(field().getName(), "Gain: type a value");
    EXPECT_EQ(field().getTooltip(), juce::String::fromUTF8("\xE2\x88\x92" "24 \xE2\x80\x93 24"));
    EXPECT_EQ(field().getTextToShowWhenEmpty(), field().getTooltip());
    EXPECT_FALSE(field().isMultiLine());
    EXPECT_TRUE(events.empty());
}

TEST_F(EntryFixture, CommitSetsTheClampedValueAsOneGesture) {
    struct Case {
        const char* typed;
        double value;
    };
    // The order matters: each row must end on a value different from the row before, as 24 is
    // followed by -24, because a slider reports a change only when its value moves. Two
    // neighbouring rows with the same result would log no value event and break the count of
    // three.
    const Case cases[] = {
        {"12 dB", 12},
        {"100", 24},
        {"-inf", -24},
        {"\xE2\x88\x9E", 24},         // the infinity sign
        {"\xE2\x80\x93" "inf", -24},  // en dash
        {"inf", 24},
        {"L 30", -24},
        {"R30", 24},
        {"C", 0},
        {"\xE2\x88\x92" "6", -6},
        {"1,5", 1.5},
    };
    for (const Case& c : cases) {
        events.clear();
        open();
        field().setText(juce::String::fromUTF8(c.typed));
        EXPECT_TRUE(slider.valueEntry.commit()) << c.typed;
        EXPECT_FALSE(slider.valueEntry.isOpen()) << c.typed;
        EXPECT_EQ(slider.getValue(), c.value) << c.typed;
        ASSERT_EQ(events.size(), 3u) << c.typed;
        EXPECT_EQ(events.front(), "start");
        EXPECT_EQ(events.back(), "end");
    }
}

TEST_F(EntryFixture, ReturnOnUnchangedTextClosesSilently) {
    open();
    // Unchanged text counts as a successful commit, yet no gesture is started for it.
    EXPECT_TRUE(slider.valueEntry.commit());
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(slider.valueEntry.commit());  // nothing open: nothing to commit
}

TEST_F(EntryFixture, TextThatIsNotANumber) {
    open();
    field().setText("abc");
    EXPECT_FALSE(slider.valueEntry.commit());
    EXPECT_TRUE(slider.valueEntry.isOpen());
    EXPECT_EQ(field().getText(), "abc");
    // Return keeps the field open too.
    field().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    tw6::test::pumpMessages(5);  // the editor reports its keys asynchronously
    EXPECT_TRUE(slider.valueEntry.isOpen());
    // Focus loss closes it without a change.
    field().onFocusLost();
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_EQ(slider.getValue(), 0.0);
    EXPECT_TRUE(events.empty());
}

// Escape drops the typed 5, Return commits it, and losing the focus commits the typed 7 as Return
// would.
TEST_F(EntryFixture, KeysAndFocusLoss) {
    open();
    field().setText("5");
    field().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    tw6::test::pumpMessages(5);
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_EQ(slider.getValue(), 0.0);

    open();
    field().setText("5");
    field().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    tw6::test::pumpMessages(5);
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_EQ(slider.getValue(), 5.0);

    open();
    field().setText("7");
    field().onFocusLost();
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_EQ(slider.getValue(), 7.0);
    tw6::test::pumpMessages(5);  // the retired editors are deleted after their callbacks
    EXPECT_EQ(host.getNumChildComponents(), 1);  // the panel alone: no field is left behind
}

TEST_F(EntryFixture, NothingOpensOnADisabledSliderOrAnEmptyRange) {
    // The slider's own flag is left alone: a component counts as enabled only when its parents are
    // too.
    panel.setEnabled(false);
    open();
    EXPECT_FALSE(slider.valueEntry.isOpen());
    panel.setEnabled(true);
    slider.setRange(3.0, 3.0);
    open();
    EXPECT_FALSE(slider.valueEntry.isOpen());
}

TEST_F(EntryFixture, ReopeningReplacesTheFieldAndDestructionRemovesIt) {
    open();
    // A SafePointer turns null when its component is deleted, so this tells a deleted field from
    // one that is merely closed.
    juce::Component::SafePointer<juce::TextEditor> first(&field());
    open();
    tw6::test::pumpMessages(5);
    EXPECT_EQ(first.getComponent(), nullptr);
    EXPECT_TRUE(slider.valueEntry.isOpen());
    {
        T6HSlider temporary("Temp");
        temporary.setRange(0, 1);
        temporary.setBounds(0, 0, 100, 20);
        panel.addAndMakeVisible(temporary);
        temporary.valueEntry.open(temporary, "0", "", "");
        EXPECT_TRUE(temporary.valueEntry.isOpen());
    }
    // The field is a child of the host, not of the slider, so it has to be removed when the slider
    // goes. The first slider's field is still open here, hence the search by title and not by
    // count.
    for (int i = 0; i < host.getNumChildComponents(); ++i)
        EXPECT_NE(host.getChildComponent(i)->getName(), "Temp: type a value");
}

// The ids tie the menu to its answer: 1 opens the entry, 2 resets to the double-click value, and 0
// is what a dismissed menu gives.
TEST_F(EntryFixture, ValueMenuItemsAndResults) {
    auto items = valueMenuItems(slider, "0");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[0].text, juce::String::fromUTF8("Type a value\xE2\x80\xA6"));
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[1].text, "Reset to default (0)");
    EXPECT_TRUE(items[1].enabled);
    EXPECT_EQ(valueMenuItems(slider, "")[1].text, "Reset to default");

    // Away from the default, so that the reset below has a change to report.
    slider.setValue(9.0, juce::dontSendNotification);
    applyValueMenuResult(0, slider.valueEntry, slider, "9", "", "");
    EXPECT_FALSE(slider.valueEntry.isOpen());
    EXPECT_TRUE(events.empty());
    applyValueMenuResult(2, slider.valueEntry, slider, "9", "", "");
    EXPECT_EQ(slider.getValue(), 0.0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "value 0", "end"}));
    applyValueMenuResult(1, slider.valueEntry, slider, "0", "Gain", "dB");
    ASSERT_TRUE(slider.valueEntry.isOpen());
    EXPECT_EQ(field().getTooltip(), juce::String::fromUTF8("\xE2\x88\x92" "24 \xE2\x80\x93 24 dB"));

    slider.setDoubleClickReturnValue(false, 0.0);
    EXPECT_FALSE(valueMenuItems(slider, "")[1].enabled);
    panel.setEnabled(false);
    items = valueMenuItems(slider, "");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_FALSE(items[1].enabled);
}

TEST_F(EntryFixture, AnAnswerAfterTheSliderIsGoneDoesNothing) {
    auto doomed = std::make_unique<T6HSlider>("Doomed");
    doomed->setRange(0, 1);
    doomed->setBounds(0, 0, 100, 20);
    panel.addAndMakeVisible(*doomed);
    // A menu answers asynchronously, when its slider may already be deleted. The answer is built
    // from references while the slider lives, and must notice by itself that the slider has gone.
    const auto answer = valueMenuAnswer(doomed->valueEntry, *doomed, "0", "", "");
    doomed.reset();
    answer(1);
    answer(2);
    EXPECT_EQ(host.getNumChildComponents(), 1);  // no field opened anywhere

    const auto live = valueMenuAnswer(slider.valueEntry, slider, "0", "", "");
    slider.setValue(5.0, juce::dontSendNotification);
    live(0);
    EXPECT_EQ(slider.getValue(), 5.0);
    live(2);
    EXPECT_EQ(slider.getValue(), 0.0);
    live(1);
    EXPECT_TRUE(slider.valueEntry.isOpen());
}

}  // namespace
