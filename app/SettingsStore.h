// SettingsStore keeps the desktop program's settings between runs: the import
// trim settings and the audio output device setup, in memory and in one
// properties file (XML) in the user's configuration folder. Every change is
// written at once; loading brings stored thresholds to the nearest offered
// choice and removes the keys of earlier versions.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <span>
#include <string_view>

#include "editing/MakerRecords.h"

namespace tw6::maker {

// The keys of the settings file.
inline constexpr std::string_view kTrimSilenceKey = "trimSilenceOnImport";
inline constexpr std::string_view kTrimStartKey = "trimStartDbOnImport";
inline constexpr std::string_view kTrimEndKey = "trimEndDbOnImport";
inline constexpr std::string_view kAudioDeviceKey = "audioDevice";

// Keys that earlier versions stored; they mean nothing now and are removed
// from the file at every load.
std::span<const std::string_view> obsoleteSettingsKeys();

// The choice of `choices` nearest to `value`. A tie goes to the earlier
// entry, which in the threshold lists is the higher threshold. `choices`
// must not be empty.
int nearestChoice(std::span<const int> choices, int value);

// The options the settings file is opened with: application "ZOV Rudod",
// suffix "settings", folder "Fenwright/ZovMaker", XML, saved 3 s after a
// change unless saved at once.
juce::PropertiesFile::Options settingsFileOptions();

// The user's configuration folder: an absolute $XDG_CONFIG_HOME, else the
// toolkit's (~/.config unless user-dirs.dirs moves it).
juce::File configurationFolder();

// Where the settings live on this platform: the configuration folder, then
// Fenwright/ZovMaker/ZOV Rudod.settings.
juce::File defaultSettingsFile();

class SettingsStore {
public:
    // Loads the settings file at its default place.
    SettingsStore();
    // Loads the settings file at `file` (tests keep their own).
    explicit SettingsStore(const juce::File& file);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The import trim settings in effect; the settings window and the import
    // read and change them here, then call saveImports.
    ImportSettings imports{false, -60, -90};

    // Writes the three import keys and saves the file at once when anything
    // changed. A file that cannot be written is not reported: the settings
    // stay in effect for the running program.
    void saveImports();

    // Stores the device manager's setup under "audioDevice" and saves at once
    // when it changed; nothing while the manager has no explicit setup.
    void saveAudioState(juce::AudioDeviceManager& deviceManager);

    // The stored device setup as XML text; empty when none is stored.
    juce::String audioDeviceState() const;

    const juce::File& file() const { return properties.getFile(); }

private:
    void load();

    juce::PropertiesFile properties;
};

}  // namespace tw6::maker
