// Opening a library reads a working copy, never the chosen file itself: the
// chosen file is copied into the program's own folder in the temporary folder
// as "zovrudod-<pid>-<hex>.zov", the copy is told apart (zov 6 by its magic,
// anything else as a legacy library) and read or converted. The editor then
// reads only the copy, which lives as long as something holds it and is
// deleted with its last holder.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

#include "editing/MakerRecords.h"
#include "editing/ScratchFiles.h"

namespace tw6::maker {

// The program a user reads about in the sentences that name it.
inline constexpr const char* kDesktopProgramName = "ZOV Rudod";

// The open failures the user sees: a working copy that could not be made
// (saying why), a library the editor could not open (both numbered, see
// editing/FailureTexts.h).
std::string workingCopyFailedText(const WorkingCopyFailure& failure);
std::string openFailedText();

// The program's own folder for working copies: "zovrudod-<uid>" in the
// system's temporary folder (see editing/ScratchFiles.h).
std::string workingCopyFolder();

// A new working copy for an open: a name in workingCopyFolder(), made or
// checked first, "zovrudod-" + this process's id + "-" + lower-case hex of one
// random 32-bit number + ".zov", so that a later run can tell a copy whose
// process has gone (stale copies are swept from the folder here first).
// The file is made empty at once and locked as in use until it goes with the
// last holder (or with the process when it is ended by SIGTERM or SIGHUP),
// so that no other run's sweep takes it. Null, with `failure` filled, when
// the folder cannot be made or is not this user's own private one, or the
// file cannot be made there.
std::shared_ptr<juce::TemporaryFile> makeWorkingCopy(WorkingCopyFailure& failure);

// True when the first 64 bytes of the file could be read and begin with the
// zov 6 magic; every other file is read as a legacy library.
bool looksLikeZov6(const juce::File& file);

// The library name a converted legacy file takes from its path: the text
// after the last "/" or "\", cut before its last "." unless that "." is its
// first character.
std::string libraryNameFromPath(const std::string& fullPath);

// What the open worker hands to the message thread.
struct OpenOutcome {
    OpenedZov opened;
    std::string error;  // the user's text; empty on success
};

// The open worker's whole job: copies `chosen` to `workingCopy` (only a
// regular file; anything else is refused, saying what it is), then
// reads a zov 6 copy (closing it again) or converts a legacy one. Touches
// only files.
OpenOutcome openIntoWorkingCopy(const juce::File& chosen, const juce::File& workingCopy);

}  // namespace tw6::maker
