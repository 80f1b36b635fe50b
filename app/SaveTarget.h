// Where a save goes: straight to the current target, or through a save
// dialog whose proposed file never points at a library that must be kept
// (a converted legacy library, a factory or publisher library). Pure: the
// folders and files come in as arguments and nothing is written.
#pragma once

#include <juce_core/juce_core.h>

namespace tw6::maker {

// Two files are the same file when their full paths match without regard to
// case: on a disk that ignores case a name differing only in case is the
// original itself, so it is never let through. A file that is not set
// matches nothing.
bool sameFile(const juce::File& a, const juce::File& b);

// What the save reads, gathered on the message thread.
struct SaveFacts {
    bool busy = false;
    bool mounted = false;
    bool sampleEditorOpen = false;  // changed or not
    bool saveAs = false;
    juce::File target;  // not set for a library never saved or opened
    juce::File source;  // the preserved original, if any
};

enum class SaveRoute {
    Drop,                // nothing to save, or a job runs
    SampleEditorBlocks,  // the clip editor is open
    Direct,              // write the target without asking
    Dialog,              // ask for a file, starting at the proposed one
};

SaveRoute saveRoute(const SaveFacts& facts);

// The file the save dialog starts at: the target when set, else the library
// name made legal, as a zov file name (see asZovFile), in `documents`. A start that is the preserved
// source becomes its sibling NAME_ZOV6.zov, or the first free numbered form
// NAME_ZOV6(2).zov, NAME_ZOV6(3).zov ... when that exists.
juce::File proposedSaveFile(const juce::File& target, const juce::File& source, const juce::File& documents,
                            const juce::String& libraryName);

// The documents folder that xdg-user-dirs names in the text of a
// user-dirs.dirs file (XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path),
// whether it exists or not; not set when the text names none.
juce::File userDirsDocuments(const juce::String& userDirsText, const juce::File& home);

// The folder a first save proposes: the documents folder of
// `configHome`/user-dirs.dirs when it exists; when that file names none,
// home/Documents when it exists; else `home`, which always exists. A
// proposal in a folder that is not there fails the save it starts.
juce::File firstSaveFolder(const juce::File& configHome, const juce::File& home);
// The same for this user: $XDG_CONFIG_HOME (else ~/.config) and $HOME.
juce::File firstSaveFolder();

// The file a dialog answer is saved as: ".zov" in any case stays, an audio
// extension becomes ".zov", and any other name gains ".zov", its dots kept.
juce::File asZovFile(const juce::File& chosen);

inline constexpr const char* kZovExtension = ".zov";
inline constexpr const char* kPreservedSuffix = "_ZOV6";
inline constexpr const char* kSaveDialogTitle = "Save zov";
inline constexpr const char* kSavePattern = "*.zov";

// Follows the refusal of a save aimed at a folder, device, named pipe or
// socket ("<path> is a named pipe, not a zov file.").
inline constexpr const char* kChooseAFileText = "Choose a file name for the zov.";

// The question before a save replaces an existing file, in the words of the
// toolkit's own file browser.
inline constexpr const char* kReplaceTitle = "File already exists";
inline constexpr const char* kReplaceButton = "Overwrite";
inline constexpr const char* kKeepButton = "Cancel";
juce::String replaceQuestion(const juce::File& target);

// The refusal of a save aimed at the preserved original itself.
inline constexpr const char* kSaveACopyTitle = "Save a copy";
inline constexpr const char* kSaveACopyText = "Choose a new filename to preserve the original library.";

}  // namespace tw6::maker
