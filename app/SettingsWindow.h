// SettingsWindow is the small window in which the user changes the settings:
// the auto-trim switch, the two trim thresholds and the audio output device.
// Every change is stored at once, so the window is only hidden when closed and
// shows the same controls again when reopened.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "app/SettingsStore.h"
#include "ui/kit/T6Button.h"

namespace tw6::maker {

class SettingsWindow : public juce::DialogWindow {
public:
    class Content : public juce::Component {
    public:
        Content(SettingsStore& store, juce::AudioDeviceManager& deviceManager);

        void resized() override;

        juce::ToggleButton autoTrimToggle;
        juce::Label startLabel;
        juce::Label endLabel;
        juce::ComboBox startBox;
        juce::ComboBox endBox;
        juce::AudioDeviceSelectorComponent deviceSelector;
        ui::widgets::T6Button doneButton{"DONE"};
        std::function<void()> onDone;

    private:
        void enableThresholds();

        SettingsStore& settings;
    };

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 594;

    // The window with its content, sized to it; not yet shown.
    SettingsWindow(SettingsStore& store, juce::AudioDeviceManager& deviceManager);

    // Closing only hides: the controls keep mirroring the store.
    void closeButtonPressed() override;
    // Runs each time the window hides (its close button or DONE).
    std::function<void()> onHidden;

    Content& content() { return *static_cast<Content*>(getContentComponent()); }
};

}  // namespace tw6::maker
