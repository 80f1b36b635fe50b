#include "app/SaveTarget.h"

namespace tw6::maker {

namespace {

bool isSet(const juce::File& f) { return f.getFullPathName().isNotEmpty(); }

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
        isSet(target) ? target : documents.getChildFile(juce::File::createLegalFileName(libraryName) + kZovExtension);
    if (!sameFile(start, source)) return start;
    const juce::File folder = start.getParentDirectory();
    const juce::String stem = start.getFileNameWithoutExtension() + kPreservedSuffix;
    const juce::File sibling = folder.getChildFile(stem + kZovExtension);
    if (!sibling.exists()) return sibling;
    return folder.getNonexistentChildFile(stem, kZovExtension, true);
}

juce::File asZovFile(const juce::File& chosen) { return chosen.withFileExtension(kZovExtension); }

}  // namespace tw6::maker
