/*
 * Builds the settings dialog's controls from the store and writes each import change back at once.
 * A click or a pick runs a callback that copies the control's value into the store's imports, then
 * calls saveImports. The device selector works on the device manager directly, and nothing here
 * stores its setup. DONE and the title bar's close button both end in closeButtonPressed, which
 * hides the window and then runs onHidden.
 */
#include "app/SettingsWindow.h"

#include <algorithm>

#include "analysis/SilenceTrim.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

namespace {

// Item ids are the index plus one because a ComboBox reserves id 0 for no selection. Selecting
// without a notification keeps the filling from counting as a user's change.
template <std::size_t N>
void fillChoices(juce::ComboBox& box, const std::array<int, N>& choices, int current) {
    const int selected = nearestChoice(choices, current);
    for (std::size_t i = 0; i < N; ++i) {
        box.addItem(juce::String::fromUTF8(lib::trim::choiceLabel(choices[i]).c_str()), static_cast<int>(i) + 1);
        if (choices[i] == selected) box.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
    }
}

// The choice at the box's selected position; no selection counts as the
// first entry.
template <std::size_t N>
int chosen(const juce::ComboBox& box, const std::array<int, N>& choices) {
    const int index = std::clamp(box.getSelectedItemIndex(), 0, static_cast<int>(N) - 1);
    return choices[static_cast<std::size_t>(index)];
}

// Content layout: 10 px margin, a 30 px bottom row for DONE with 8 px above
// it, then rows of 28 px separated by 6 px.
constexpr int kMargin = 10;
constexpr int kRowHeight = 28;
constexpr int kRowGap = 6;
constexpr int kBottomRow = 30;
constexpr int kBottomGap = 8;
constexpr int kDoneWidth = 90;
constexpr int kToggleIndent = 10;
constexpr int kBoxLeft = 154;  // leaves room for the attached label
constexpr int kBoxWidth = 120;

}  // namespace

// The store and the device manager are held by reference and must outlive the content. The
// selector offers up to two output channels, no inputs and no MIDI.
SettingsWindow::Content::Content(SettingsStore& store, juce::AudioDeviceManager& deviceManager)
    : deviceSelector(deviceManager, 0, 0, 0, 2, false, false, false, false), settings(store) {
    autoTrimToggle.setButtonText("Auto-trim samples on import");
    autoTrimToggle.setToggleState(settings.imports.trimSilence, juce::dontSendNotification);
    autoTrimToggle.onClick = [this] {
        settings.imports.trimSilence = autoTrimToggle.getToggleState();
        settings.saveImports();
        enableThresholds();
    };
    addAndMakeVisible(autoTrimToggle);

    startLabel.setText("Start threshold", juce::dontSendNotification);
    endLabel.setText("End threshold", juce::dontSendNotification);

    fillChoices(startBox, lib::trim::kStartChoicesDb, settings.imports.startDb);
    fillChoices(endBox, lib::trim::kEndChoicesDb, settings.imports.endDb);
    startBox.onChange = [this] {
        settings.imports.startDb = chosen(startBox, lib::trim::kStartChoicesDb);
        settings.saveImports();
    };
    endBox.onChange = [this] {
        settings.imports.endDb = chosen(endBox, lib::trim::kEndChoicesDb);
        settings.saveImports();
    };
    enableThresholds();

    // Attached labels follow their boxes, at the left, so resized() gives them no bounds.
    startLabel.attachToComponent(&startBox, true);
    endLabel.attachToComponent(&endBox, true);

    addAndMakeVisible(startLabel);
    addAndMakeVisible(endLabel);
    addAndMakeVisible(startBox);
    addAndMakeVisible(endBox);
    addAndMakeVisible(deviceSelector);
    addAndMakeVisible(doneButton);
    doneButton.onClick = [this] {
        if (onDone) onDone();
    };
}

void SettingsWindow::Content::enableThresholds() {
    startBox.setEnabled(settings.imports.trimSilence);
    endBox.setEnabled(settings.imports.trimSilence);
}

// Cuts rows off a shrinking area, so the order of the calls sets the positions. At 640 x 594 the
// toggle starts at y 10, the boxes at 44 and 78, and the device selector takes the 434 px left
// from y 112.
void SettingsWindow::Content::resized() {
    auto area = getLocalBounds().reduced(kMargin);
    auto bottom = area.removeFromBottom(kBottomRow);
    doneButton.setBounds(bottom.removeFromRight(kDoneWidth));
    area.removeFromBottom(kBottomGap);

    autoTrimToggle.setBounds(area.removeFromTop(kRowHeight).withTrimmedLeft(kToggleIndent));
    area.removeFromTop(kRowGap);
    for (juce::ComboBox* box : {&startBox, &endBox}) {
        const auto row = area.removeFromTop(kRowHeight);
        box->setBounds(row.getX() + kBoxLeft, row.getY(), kBoxWidth, row.getHeight());
        area.removeFromTop(kRowGap);
    }
    deviceSelector.setBounds(area);
}

SettingsWindow::SettingsWindow(SettingsStore& store, juce::AudioDeviceManager& deviceManager)
    : juce::DialogWindow("ZOV Rudod - Settings", ui::colourOf(ui::Tok::panel), true, true) {
    setTitleBarButtonsRequired(juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    auto content = std::make_unique<Content>(store, deviceManager);
    content->onDone = [this] { closeButtonPressed(); };
    // The size must be set first, since setContentOwned with true fits the window to the content;
    // the window then owns and deletes it.
    content->setSize(kWidth, kHeight);
    setContentOwned(content.release(), true);
}

void SettingsWindow::closeButtonPressed() {
    setVisible(false);
    if (onHidden) onHidden();
}

}  // namespace tw6::maker
