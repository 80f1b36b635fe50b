#include "app/SaveTarget.h"

#include <string>
#include <vector>

#include "editing/AudioReader.h"
#include "editing/SaveName.h"

namespace tw6::maker {

namespace {

bool isSet(const juce::File& f) { return f.getFullPathName().isNotEmpty(); }

// The extensions the import reads: a save named after a recording drops the
// recording's extension, and every other dot stays part of the name.
const std::vector<std::string>& audioExtensions() {
    static const std::vector<std::string> extensions = AudioFormats().reader().extensions;
    return extensions;
}

juce::String zovName(const juce::String& fileName) {
    return juce::String::fromUTF8(zovFileName(fileName.toStdString(), audioExtensions()).c_str());
}

}  // namespace

bool sameFile(const juce::File& a, const juce::File& b) {
    return isSet(a) && isSet(b) && a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}

SaveRoute saveRoute(const SaveFacts& facts) {
    if (facts.busy || !facts.mounted) return SaveRoute::Drop;
    // The clip editor's pending edit is not part of the library yet; saving
    // around it would write something other than what the user sees.
    if (facts.sampleEditorOpen) return SaveRoute::SampleEditorBlocks;
    if (!facts.saveAs && isSet(facts.target) && !sameFile(facts.target, facts.source)) return SaveRoute::Direct;
    return SaveRoute::Dialog;
}

juce::File proposedSaveFile(const juce::File& target, const juce::File& source, const juce::File& documents,
                            const juce::String& libraryName) {
    const juce::File start =
        isSet(target) ? target : documents.getChildFile(zovName(juce::File::createLegalFileName(libraryName)));
    if (!sameFile(start, source)) return start;
    const juce::File folder = start.getParentDirectory();
    const juce::String stem = start.getFileNameWithoutExtension() + kPreservedSuffix;
    const juce::File sibling = folder.getChildFile(stem + kZovExtension);
    if (!sibling.exists()) return sibling;
    return folder.getNonexistentChildFile(stem, kZovExtension, true);
}

juce::File userDirsDocuments(const juce::String& userDirsText, const juce::File& home) {
    juce::File named;
    juce::StringArray lines;
    lines.addLines(userDirsText);
    for (const juce::String& raw : lines) {
        const juce::String line = raw.trim();
        if (!line.startsWith("XDG_DOCUMENTS_DIR")) continue;
        const juce::String rest = line.substring(juce::String("XDG_DOCUMENTS_DIR").length()).trimStart();
        if (!rest.startsWithChar('=')) continue;
        // The value is a shell-quoted string; a backslash quotes the next character.
        const juce::String quoted = rest.substring(1).trim();
        if (!quoted.startsWithChar('"')) continue;
        juce::String value;
        bool closed = false;
        for (int i = 1; i < quoted.length() && !closed; ++i) {
            const juce::juce_wchar c = quoted[i];
            if (c == '\\' && i + 1 < quoted.length()) value += quoted[++i];
            else if (c == '"') closed = true;
            else value += c;
        }
        if (!closed) continue;
        // Only "$HOME/..." and absolute paths are allowed; the last line counts.
        if (value == "$HOME" || value.startsWith("$HOME/")) {
            const juce::String below = value.substring(5).trimCharactersAtStart("/");
            named = below.isEmpty() ? home : home.getChildFile(below);
        } else if (value.startsWithChar('/')) {
            named = juce::File(value);
        }
    }
    return named;
}

juce::File firstSaveFolder(const juce::File& configHome, const juce::File& home) {
    const juce::File userDirs = configHome.getChildFile("user-dirs.dirs");
    const juce::File named = userDirs.existsAsFile() ? userDirsDocuments(userDirs.loadFileAsString(), home) : juce::File();
    const juce::File documents = isSet(named) ? named : home.getChildFile("Documents");
    return documents.isDirectory() ? documents : home;
}

juce::File firstSaveFolder() {
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const juce::String config = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // A relative XDG_CONFIG_HOME is invalid and ignored, as xdg-user-dirs does.
    const juce::File configHome = juce::File::isAbsolutePath(config) ? juce::File(config) : home.getChildFile(".config");
    return firstSaveFolder(configHome, home);
}

juce::String replaceQuestion(const juce::File& target) {
    return "There's already a file called: " + target.getFullPathName() + "\n\nAre you sure you want to overwrite it?";
}

juce::File asZovFile(const juce::File& chosen) {
    return chosen.getParentDirectory().getChildFile(zovName(chosen.getFileName()));
}

}  // namespace tw6::maker
