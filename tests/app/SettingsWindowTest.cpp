/*
 * Drives a real settings window over a SettingsStore and checks both directions: stored values
 * appear in the controls, and a change in a control reaches store.imports and the file without a
 * separate save step. Each test builds the store before the window, so the window, which writes
 * through the store, is destroyed first. Clicks arrive through the message queue and need pumping
 * before their effect can be checked, while combo box changes are sent synchronously.
 */
#include "app/SettingsWindow.h"

#include <gtest/gtest.h>

#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

class SettingsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("settings", "", false);
        ASSERT_TRUE(folder.createDirectory());
        file = folder.getChildFile("ZOV Rudod.settings");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Opens the file anew on each call, so the answer comes from disk and not from the store. A
    // missing key gives an empty string.
    juce::String stored(const char* key) {
        return juce::PropertiesFile(file, settingsFileOptions()).getValue(key);
    }

    juce::File folder;
    juce::File file;
    // Not initialised by the fixture. As a member it outlives the windows, which are locals of the
    // test bodies.
    juce::AudioDeviceManager devices;
};

TEST_F(SettingsWindowTest, ContentLayoutAtTheWindowSize) {
    SettingsStore store(file);
    SettingsWindow window(store, devices);
    auto& c = window.content();
    EXPECT_EQ(c.getWidth(), 640);
    EXPECT_EQ(c.getHeight(), 594);
    // Rows are 28 high with 6 between them: 10 + 28 + 6 = 44, 44 + 34 = 78, and 78 + 34 = 112,
    // where the selector starts.
    EXPECT_EQ(c.autoTrimToggle.getBounds(), juce::Rectangle<int>(20, 10, 610, 28));
    EXPECT_EQ(c.startBox.getBounds(), juce::Rectangle<int>(164, 44, 120, 28));
    EXPECT_EQ(c.endBox.getBounds(), juce::Rectangle<int>(164, 78, 120, 28));
    // The selector is given the rest of the window, full width; the toolkit's
    // selector then trims its height to the rows it shows.
    EXPECT_EQ(c.deviceSelector.getPosition(), juce::Point<int>(10, 112));
    EXPECT_EQ(c.deviceSelector.getWidth(), 620);
    EXPECT_LE(c.deviceSelector.getBottom(), 546);
    // Ends 10 short of the right and bottom edges (540 + 90 = 630, 554 + 30 = 584) and starts 8
    // below the lowest point the selector may reach.
    EXPECT_EQ(c.doneButton.getBounds(), juce::Rectangle<int>(540, 554, 90, 30));
    // The labels sit to the left of their boxes.
    EXPECT_LE(c.startLabel.getRight(), c.startBox.getX());
    EXPECT_EQ(c.startLabel.getText(), "Start threshold");
    EXPECT_EQ(c.endLabel.getText(), "End threshold");
    EXPECT_EQ(window.getName(), "ZOV Rudod - Settings");
    EXPECT_FALSE(window.isResizable());

    // A tiny content never gets negative sizes.
    c.setSize(30, 30);
    EXPECT_GE(c.deviceSelector.getHeight(), 0);
    EXPECT_GE(c.doneButton.getWidth(), 0);
}

TEST_F(SettingsWindowTest, ControlsMirrorTheStore) {
    {
        juce::PropertiesFile p(file, settingsFileOptions());
        p.setValue("trimStartDbOnImport", -27);
        p.setValue("trimEndDbOnImport", -63);
        ASSERT_TRUE(p.save());
    }
    SettingsStore store(file);
    SettingsWindow window(store, devices);
    auto& c = window.content();
    EXPECT_EQ(c.autoTrimToggle.getButtonText(), "Auto-trim samples on import");
    EXPECT_TRUE(c.autoTrimToggle.getToggleState());
    ASSERT_EQ(c.startBox.getNumItems(), 9);
    ASSERT_EQ(c.endBox.getNumItems(), 11);
    // The literal is split because a hex escape takes in every hex digit that follows, so the 2
    // and 4 would otherwise become part of the last escape.
    EXPECT_EQ(c.startBox.getItemText(0), juce::String::fromUTF8("\xe2\x88\x92" "24 dB"));
    EXPECT_EQ(c.endBox.getItemText(10), juce::String::fromUTF8("\xe2\x88\x92" "120 dB"));
    // Ids are the index plus one, since a JUCE combo box keeps id 0 for "nothing selected".
    EXPECT_EQ(c.startBox.getItemId(8), 9);
    EXPECT_EQ(c.startBox.getText(), juce::String::fromUTF8("\xe2\x88\x92" "24 dB"));  // -27 snapped
    EXPECT_EQ(c.endBox.getText(), juce::String::fromUTF8("\xe2\x88\x92" "60 dB"));    // -63 snapped
    EXPECT_TRUE(c.startBox.isEnabled());
    // Opening the window stores nothing.
    EXPECT_EQ(stored("trimStartDbOnImport"), "-27");
}

TEST_F(SettingsWindowTest, ChangesAreStoredAtOnce) {
    SettingsStore store(file);
    SettingsWindow window(store, devices);
    auto& c = window.content();

    c.autoTrimToggle.triggerClick();  // on -> off
    // triggerClick only posts the click, so the message loop has to run before the toggle changes.
    test::pumpMessages(20);
    EXPECT_FALSE(store.imports.trimSilence);
    EXPECT_EQ(stored("trimSilenceOnImport"), "0");
    EXPECT_FALSE(c.startBox.isEnabled());
    EXPECT_FALSE(c.endBox.isEnabled());

    c.autoTrimToggle.triggerClick();
    test::pumpMessages(20);
    EXPECT_TRUE(store.imports.trimSilence);
    EXPECT_EQ(stored("trimSilenceOnImport"), "1");
    EXPECT_TRUE(c.startBox.isEnabled());

    // Id 3 is index 2: -24 - 2 * 6 = -36. Likewise id 11 below is -60 - 10 * 6 = -120. The
    // synchronous notification runs the handler before the call returns, so no pumping is needed.
    c.startBox.setSelectedId(3, juce::sendNotificationSync);  // -36 dB
    EXPECT_EQ(store.imports.startDb, -36);
    EXPECT_EQ(stored("trimStartDbOnImport"), "-36");
    c.endBox.setSelectedId(11, juce::sendNotificationSync);  // -120 dB
    EXPECT_EQ(store.imports.endDb, -120);
    EXPECT_EQ(stored("trimEndDbOnImport"), "-120");
}

TEST_F(SettingsWindowTest, DoneCloseAndEscapeOnlyHide) {
    SettingsStore store(file);
    SettingsWindow window(store, devices);
    // The same window is shown again after each way of closing it, which works only if closing
    // hides it and does not destroy it.
    window.setVisible(true);
    window.content().doneButton.triggerClick();
    test::pumpMessages(20);
    EXPECT_FALSE(window.isVisible());

    window.setVisible(true);
    window.closeButtonPressed();
    EXPECT_FALSE(window.isVisible());

    window.setVisible(true);
    // The call goes through Component, where keyPressed is public, and virtual dispatch still
    // reaches the window's own handler. True means that the key was consumed.
    EXPECT_TRUE(static_cast<juce::Component&>(window).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tw6::maker
