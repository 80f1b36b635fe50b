// The new-library dialog as the user meets it: what it opens with, how the
// counts hold their values, when CREATE ZOV is allowed, which inputs end it
// with which result, its layout and a few of its colours.
#include "app/NewZovDialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

constexpr int kNoResult = -99;

class NewZovDialogTest : public testing::Test {
protected:
    // The fields' own change messages from building are delivered before the
    // test types, as they are before a user can.
    void SetUp() override { test::pumpMessages(20); }

    NewZovDialog dialog;
    NewZovDialog::Content& c = dialog.content();
    int result = kNoResult;

    // Shows the dialog modally, as its owner does, and records its result.
    void showModal() {
        dialog.centreWithSize(dialog.getWidth(), dialog.getHeight());
        dialog.enterModalState(true, juce::ModalCallbackFunction::create([this](int r) { result = r; }), false);
    }
    // The result after `action`, or kNoResult when the dialog stays open.
    int resultAfter(const std::function<void()>& action) {
        result = kNoResult;
        showModal();
        action();
        for (int i = 0; i < 30 && result == kNoResult; ++i) test::pumpMessages(10);
        if (result == kNoResult) {
            dialog.exitModalState(kNoResult);
            test::pumpMessages(20);
            return kNoResult;
        }
        return result;
    }
    // The field loses the keyboard focus, as when the user moves on; told
    // directly, since the X server's own focus comes and goes at its pace.
    static void leave(juce::TextEditor& e) {
        e.focusLost(juce::Component::focusChangedDirectly);
        test::pumpMessages(20);
    }
    static bool press(juce::Component& c, int key) { return c.keyPressed(juce::KeyPress(key)); }
    // Types over the field's text; the field tells of the change
    // asynchronously, as it does for the user.
    static void type(juce::TextEditor& e, const juce::String& text) {
        e.selectAll();
        e.insertTextAtCaret(text);
        test::pumpMessages(20);
    }
};

TEST_F(NewZovDialogTest, OpensWithTheDefaults) {
    EXPECT_EQ(dialog.getName(), "New ZOV");
    EXPECT_TRUE(dialog.isUsingNativeTitleBar());
    EXPECT_FALSE(dialog.isResizable());
    EXPECT_EQ(dialog.getContentComponent(), &c);
    EXPECT_EQ(c.getWidth(), 620);
    EXPECT_EQ(c.getHeight(), 520);
    EXPECT_EQ(&c.getLookAndFeel(), &c.look);

    EXPECT_EQ(c.nameField.getText(), "Untitled");
    EXPECT_EQ(c.nameField.getName(), "ZOV name");
    EXPECT_EQ(c.nameField.getTitle(), "ZOV name");
    EXPECT_EQ(c.namesField.getText(), "");
    EXPECT_EQ(c.namesField.getTitle(), "Articulation names");
    EXPECT_EQ(c.namesField.getTextToShowWhenEmpty(), "Center, Rimshot, Sidestick");
    EXPECT_TRUE(c.createButton.isEnabled());
    EXPECT_EQ(c.createButton.variant, ui::widgets::T6Button::Primary);
    EXPECT_EQ(c.dismissButton.variant, ui::widgets::T6Button::Standard);
    EXPECT_EQ(c.createButton.getButtonText(), "CREATE ZOV");
    EXPECT_EQ(c.dismissButton.getButtonText(), "CANCEL");

    const struct {
        NewZovDialog::Count* count;
        const char *caption, *title, *hint, *text;
        bool decrease, increase;
    } counts[] = {
        {&c.dynamicsCount, "DYNAMIC GROUPS", "Dynamic groups", "1 - 127 groups", "4", true, true},
        {&c.roomsCount, "ROOM CHANNELS", "Room channels", "0 - 3, plus Direct", "0", false, true},
        {&c.articulationsCount, "ARTICULATIONS", "Articulations", "1 - 128 articulations", "1", false, true},
    };
    for (const auto& k : counts) {
        SCOPED_TRACE(k.title);
        EXPECT_EQ(k.count->caption.getText(), k.caption);
        EXPECT_EQ(k.count->hint.getText(), k.hint);
        EXPECT_EQ(k.count->editor.getTitle(), k.title);
        EXPECT_EQ(k.count->editor.getText(), k.text);
        EXPECT_EQ(k.count->decrease.isEnabled(), k.decrease);
        EXPECT_EQ(k.count->increase.isEnabled(), k.increase);
        EXPECT_EQ(k.count->decrease.getTitle(), juce::String("Decrease ") + k.title);
        EXPECT_EQ(k.count->increase.getName(), juce::String("Increase ") + k.title);
        EXPECT_FALSE(k.count->increase.getWantsKeyboardFocus());
    }
    const NewLibraryAnswers a = dialog.answers();
    EXPECT_EQ(a.name, "Untitled");
    EXPECT_EQ(a.dynamics, 4);
    EXPECT_EQ(a.rooms, 0);
    EXPECT_EQ(a.articulations, 1);
    EXPECT_EQ(a.namesText, "");
}

TEST_F(NewZovDialogTest, CountsHoldTheirRange) {
    auto& dyn = c.dynamicsCount;
    showModal();
    // 250 stays as typed; "+" goes off at once; the value is already held.
    type(dyn.editor, "250");
    EXPECT_EQ(dyn.editor.getText(), "250");
    EXPECT_FALSE(dyn.increase.isEnabled());
    EXPECT_TRUE(dyn.decrease.isEnabled());
    EXPECT_EQ(dyn.value(), 127);
    // Leaving the field writes the held value.
    leave(dyn.editor);
    EXPECT_EQ(dyn.editor.getText(), "127");

    // Letters, a minus sign and a fourth digit cannot be typed.
    auto& rooms = c.roomsCount;
    type(rooms.editor, "a-2x");
    EXPECT_EQ(rooms.editor.getText(), "2");
    type(rooms.editor, "1234");
    EXPECT_EQ(rooms.editor.getText(), "123");
    // All text deleted: the minimum, "-" off, written back on leaving.
    type(rooms.editor, "");
    EXPECT_EQ(rooms.value(), 0);
    EXPECT_FALSE(rooms.decrease.isEnabled());
    leave(rooms.editor);
    EXPECT_EQ(rooms.editor.getText(), "0");

    // The buttons step by one and stop at the ends, where they go off.
    for (int i = 0; i < 5; ++i) rooms.increase.triggerClick();
    test::pumpMessages(20);
    EXPECT_EQ(rooms.editor.getText(), "3");
    EXPECT_FALSE(rooms.increase.isEnabled());
    rooms.decrease.triggerClick();
    test::pumpMessages(20);
    EXPECT_EQ(rooms.value(), 2);
    EXPECT_TRUE(rooms.increase.isEnabled());
    auto& arts = c.articulationsCount;
    arts.set(500);
    EXPECT_EQ(arts.editor.getText(), "128");
    EXPECT_FALSE(arts.increase.isEnabled());
    arts.set(-3);
    EXPECT_EQ(arts.editor.getText(), "1");
    EXPECT_FALSE(arts.decrease.isEnabled());
    dialog.exitModalState(0);
    test::pumpMessages(20);
}

TEST_F(NewZovDialogTest, ReturnCreatesOnlyWithAName) {
    // Return in every field submits while the name holds something.
    for (juce::TextEditor* e : {&c.nameField, &c.namesField, &c.dynamicsCount.editor, &c.roomsCount.editor,
                                &c.articulationsCount.editor}) {
        SCOPED_TRACE(e->getTitle());
        EXPECT_EQ(resultAfter([&] { press(*e, juce::KeyPress::returnKey); }), 1);
    }
    // Return while a count still shows 250 creates with 127 groups.
    type(c.dynamicsCount.editor, "250");
    EXPECT_EQ(resultAfter([&] { press(c.dynamicsCount.editor, juce::KeyPress::returnKey); }), 1);
    EXPECT_EQ(dialog.answers().dynamics, 127);

    for (const char* blank : {"", "   ", " \t "}) {
        SCOPED_TRACE(blank);
        type(c.nameField, blank);
        EXPECT_FALSE(c.createButton.isEnabled());
        EXPECT_EQ(resultAfter([&] { press(c.nameField, juce::KeyPress::returnKey); }), kNoResult);
        EXPECT_EQ(resultAfter([&] { press(c.roomsCount.editor, juce::KeyPress::returnKey); }), kNoResult);
        EXPECT_EQ(resultAfter([&] { c.createButton.triggerClick(); }), kNoResult);
        // Escape still cancels.
        EXPECT_EQ(resultAfter([&] { press(c.namesField, juce::KeyPress::escapeKey); }), 0);
    }
    type(c.nameField, "  K ");
    EXPECT_TRUE(c.createButton.isEnabled());
    EXPECT_EQ(resultAfter([&] { c.createButton.triggerClick(); }), 1);
    EXPECT_EQ(dialog.answers().name, "  K ");  // trimmed when the library is built
}

TEST_F(NewZovDialogTest, EveryCancelGivesZero) {
    for (juce::TextEditor* e : {&c.nameField, &c.namesField, &c.dynamicsCount.editor, &c.roomsCount.editor,
                                &c.articulationsCount.editor}) {
        SCOPED_TRACE(e->getTitle());
        EXPECT_EQ(resultAfter([&] { press(*e, juce::KeyPress::escapeKey); }), 0);
    }
    EXPECT_EQ(resultAfter([&] { c.dismissButton.triggerClick(); }), 0);
    EXPECT_EQ(resultAfter([&] { dialog.closeButtonPressed(); }), 0);
    // Escape that reaches the window itself hides it, which ends it with 0.
    EXPECT_EQ(resultAfter([&] { press(dialog, juce::KeyPress::escapeKey); }), 0);
    EXPECT_FALSE(dialog.isVisible());
}

// Names the file has no room for keep the dialog open with what was typed,
// so that they can be shortened, and say why: in a warning box, or, where
// no box has room, in the owner's status line at once.
TEST_F(NewZovDialogTest, ARefusalKeepsTheDialogOpenAndSaysWhy) {
    juce::String status;
    dialog.showStatus = [&](const juce::String& text) { status = text; };
    type(c.nameField, "Kit");
    type(c.articulationsCount.editor, "2");
    type(c.namesField, "Center, " + juce::String::repeatedString("R", 70000));
    const std::optional<std::string> refusal = newLibraryRefusal(dialog.answers());
    ASSERT_TRUE(refusal.has_value());
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room for the box" : "no room for it");
        dialog.roomForWindow = [room](std::size_t) { return room; };
        status.clear();
        result = kNoResult;
        showModal();
        c.createButton.triggerClick();
        if (room) {
            auto* alert = test::waitForAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->getName(), "Cannot create the zov");
            EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            test::answer(1);
        } else {
            ASSERT_TRUE(test::pumpUntil([&] { return status.isNotEmpty(); }));
            EXPECT_EQ(test::currentAlert(), nullptr);
            EXPECT_EQ(status, "Cannot create the zov: " + juce::String::fromUTF8(refusal->c_str()));
        }
        EXPECT_EQ(result, kNoResult);
        EXPECT_TRUE(dialog.isCurrentlyModal());
        dialog.exitModalState(0);
        test::pumpMessages(20);
    }
}

// The rows from the top: heading 34, intro 26, gap 22, caption 18,
// field 44, gap 24, counts 112, gap 24, caption 18, gap 8, field 44, gap 6,
// help 20; the buttons at the bottom of the working area.
TEST_F(NewZovDialogTest, Layout) {
    const struct {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    } rows[] = {
        {&c.heading, {32, 24, 556, 34}},        {&c.intro, {32, 58, 556, 26}},
        {&c.nameCaption, {32, 106, 556, 18}},    {&c.nameField, {32, 124, 556, 44}},
        {&c.dynamicsCount, {32, 192, 177, 112}}, {&c.roomsCount, {221, 192, 177, 112}},
        {&c.articulationsCount, {410, 192, 178, 112}}, {&c.namesCaption, {32, 328, 490, 18}},
        {&c.optionalNote, {522, 328, 66, 18}},   {&c.namesField, {32, 354, 556, 44}},
        {&c.namesHelp, {32, 404, 556, 20}},      {&c.dismissButton, {336, 458, 98, 38}},
        {&c.createButton, {446, 458, 142, 38}},
    };
    for (const auto& r : rows) EXPECT_EQ(r.component->getBounds(), r.bounds) << r.component->getName();

    auto& dyn = c.dynamicsCount;
    EXPECT_EQ(dyn.caption.getBounds(), juce::Rectangle<int>(14, 12, 149, 18));
    EXPECT_EQ(dyn.hint.getBounds(), juce::Rectangle<int>(14, 30, 149, 20));
    EXPECT_EQ(dyn.decrease.getBounds(), juce::Rectangle<int>(14, 60, 34, 40));
    EXPECT_EQ(dyn.editor.getBounds(), juce::Rectangle<int>(53, 60, 71, 40));
    EXPECT_EQ(dyn.increase.getBounds(), juce::Rectangle<int>(129, 60, 34, 40));

    // A content squeezed below its rows: nothing gets a negative size.
    c.setSize(40, 60);
    for (const auto& r : rows) {
        EXPECT_GE(r.component->getWidth(), 0);
        EXPECT_GE(r.component->getHeight(), 0);
    }
}

TEST_F(NewZovDialogTest, Colours) {
    using ui::Tok;
    const juce::Image img = test::paintToImage(c);
    EXPECT_TRUE(test::near(img.getPixelAt(10, 10), ui::colourOf(Tok::bg)));
    EXPECT_TRUE(test::near(img.getPixelAt(300, 438), ui::colourOf(Tok::edge)));   // the separator
    EXPECT_TRUE(test::near(img.getPixelAt(300, 437), ui::colourOf(Tok::bg)));
    EXPECT_TRUE(test::near(img.getPixelAt(32 + 7, 192 + 55), ui::colourOf(Tok::panel)));  // inside a count
    EXPECT_TRUE(test::near(img.getPixelAt(500, 124 + 22), ui::colourOf(Tok::well)));      // the name well
    EXPECT_TRUE(test::near(img.getPixelAt(300, 124), ui::colourOf(Tok::edge)));           // its outline, unfocused

    EXPECT_EQ(c.heading.getFont().getHeight(), ui::widgets::designFont({26.0f, 700, 0.0f}).getHeight());
    EXPECT_EQ(c.heading.findColour(juce::Label::textColourId), ui::colourOf(Tok::textStrong));
    EXPECT_EQ(c.namesHelp.findColour(juce::Label::textColourId), ui::colourOf(Tok::textDim));
    EXPECT_EQ(c.nameField.findColour(juce::CaretComponent::caretColourId), ui::colourOf(Tok::accent));

    // A focused field's outline takes the accent.
    showModal();
    ASSERT_TRUE(test::focus(c.nameField));
    const juce::Image focused = test::paintToImage(c);
    EXPECT_TRUE(test::near(focused.getPixelAt(300, 124), ui::colourOf(Tok::accent)));
    dialog.exitModalState(0);
    test::pumpMessages(20);
}

}  // namespace
}  // namespace tw6::maker
