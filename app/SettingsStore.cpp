#include "app/SettingsStore.h"

#include <array>
#include <cstdlib>

#include "analysis/SilenceTrim.h"

namespace tw6::maker {

namespace {

constexpr std::array<std::string_view, 7> kObsoleteKeys{
    "pairRoomsByOrder",        "filenameDynamics", "trimTailsOnImport", "autoTrimOnImport",
    "trimThresholdBelowPeakDb", "trimPreRollMs",   "trimPostRollMs",
};

// A change is written 3 s later unless something saves it sooner, so that a
// burst of changes costs one write.
constexpr int kDelayedSaveMs = 3000;

juce::String key(std::string_view k) { return juce::String(k.data(), k.size()); }

}  // namespace

std::span<const std::string_view> obsoleteSettingsKeys() { return kObsoleteKeys; }

int nearestChoice(std::span<const int> choices, int value) {
    int best = choices.front();
    long long bestDistance = std::llabs(static_cast<long long>(best) - value);
    for (int c : choices.subspan(1)) {
        const long long d = std::llabs(static_cast<long long>(c) - value);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

juce::PropertiesFile::Options settingsFileOptions() {
    juce::PropertiesFile::Options o;
    o.applicationName = "ZOV Rudod";
    o.filenameSuffix = "settings";
    o.folderName = "Fenwright/ZovMaker";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = kDelayedSaveMs;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File configurationFolder() {
    // The toolkit of this platform resolves its configuration folder from
    // ~/.config/user-dirs.dirs and never reads $XDG_CONFIG_HOME, so a user (or
    // a test) that moves the folder away from ~/.config would still get its
    // settings written there. An absolute $XDG_CONFIG_HOME wins, as the XDG
    // rules say; a relative one is ignored, as they also say.
    const juce::String xdg = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath(xdg)) return juce::File(xdg);
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File defaultSettingsFile() {
    // The toolkit's own default file on Linux lies in a hidden folder of the
    // home directory; the settings belong in the configuration folder.
    const auto o = settingsFileOptions();
    return configurationFolder().getChildFile(o.folderName).getChildFile(o.applicationName + "." + o.filenameSuffix);
}

SettingsStore::SettingsStore() : SettingsStore(defaultSettingsFile()) {}

SettingsStore::SettingsStore(const juce::File& file) : properties(file, settingsFileOptions()) { load(); }

void SettingsStore::load() {
    imports.trimSilence = properties.getBoolValue(key(kTrimSilenceKey), true);
    imports.startDb = nearestChoice(lib::trim::kStartChoicesDb, properties.getIntValue(key(kTrimStartKey), -60));
    imports.endDb = nearestChoice(lib::trim::kEndChoicesDb, properties.getIntValue(key(kTrimEndKey), -90));
    // Snapped thresholds are not written back: the file changes only when
    // the user changes something, or when it held keys of an earlier version.
    for (std::string_view k : kObsoleteKeys) properties.removeValue(key(k));
    properties.saveIfNeeded();
}

void SettingsStore::saveImports() {
    properties.setValue(key(kTrimSilenceKey), imports.trimSilence ? 1 : 0);
    properties.setValue(key(kTrimStartKey), static_cast<int>(imports.startDb));
    properties.setValue(key(kTrimEndKey), static_cast<int>(imports.endDb));
    properties.saveIfNeeded();
}

void SettingsStore::saveAudioState(juce::AudioDeviceManager& deviceManager) {
    const auto state = deviceManager.createStateXml();
    if (state == nullptr) return;  // no device setup chosen or restored yet
    properties.setValue(key(kAudioDeviceKey),
                        state->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    properties.saveIfNeeded();
}

juce::String SettingsStore::audioDeviceState() const { return properties.getValue(key(kAudioDeviceKey)); }

}  // namespace tw6::maker
