// The import job: what runs in the worker slot when audio files are imported.
// It expands folders, puts the files in natural order, decodes each one,
// checks it against the limits, finds its trimmed playback range and
// measures its hit, and collects the prepared samples and one report line per
// file left out. It reads nothing but its inputs and the files, so it runs on
// the worker thread; its result is placed into the library on the message
// thread (ImportCompletion.h).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "editing/AudioReader.h"
#include "editing/ImportWalk.h"
#include "editing/MakerRecords.h"
#include "editing/SamplePreparation.h"

namespace tw6::maker {

// The memory limits of an import. Tests inject small ones.
struct ImportLimits {
    // One file: 64 Mi decoded values (256 MiB of floats), all channels together.
    std::int64_t maxFileValues = kMaxDecodedValues;
    // One selection: 512 MiB of decoded audio over the accepted files.
    std::uint64_t maxSelectionBytes = kImportBatchBytes;
};

// Fixed on the message thread when the job starts; the worker reads nothing else.
struct ImportJobInputs {
    std::vector<juce::File> files;     // chosen or dropped entries, files or folders
    std::uint32_t channel = 0;         // destination channel, by position
    std::uint32_t articulation = 0;    // destination articulation, by position
    std::uint64_t channelId = 0;       // the destination definitions' ids, for the import keys
    std::uint64_t articulationId = 0;
    std::set<std::string> liveKeys;    // keys of files already imported and still present
    ImportSettings settings;
    int group = -1;                    // dynamic group dropped on, -1 for placement by level
};

struct ImportResult {
    std::vector<Sample> samples;  // prepared, in file order
    juce::StringArray lines;      // report lines, in file order
    ImportSettings settings;
    int group = -1;
    bool cancelled = false;
    // Memory ran out while the files were read: nothing is added, and no
    // file is reported as left out.
    bool outOfMemory = false;
};

// The entries expanded (folders to the audio files below them, hidden ones
// left out) and sorted by full path in natural order, as the paths' bytes, so
// that a file whose name is not UTF-8 is read like any other; beside them,
// what the folders' permissions keep out of reach and what the system
// failed to list or look at, in the same order.
// `isAudio` answers by the file name whether a registered format claims it.
struct ExpandedImportEntries {
    std::vector<std::string> files;
    std::vector<OutOfReachEntry> outOfReach;
    std::vector<UnreadableEntry> unreadable;
};
ExpandedImportEntries expandImportEntries(const std::vector<juce::File>& entries,
                                          const std::function<bool(const std::string&)>& isAudio);

// Runs the whole walk. `cancel` is polled before and after each file and
// inside the measurement; `progress` counts the files that ended as a
// prepared sample or as a numbered failure. Memory that runs out ends the
// walk with `outOfMemory` and nothing else in the result.
ImportResult runImportJob(const ImportJobInputs& inputs, const ImportLimits& limits, const std::atomic<bool>& cancel,
                          std::atomic<int>& progress);

// How the import's file chooser is set up: for a folder, or for files.
struct ImportChooserSetup {
    juce::String title;
    juce::String patterns;
    int flags = 0;  // juce::FileBrowserComponent flags
};
ImportChooserSetup importChooserSetup(bool folder, const juce::AudioFormatManager& formats);

// The file chooser's pattern: "*.ext" for every extension the registered
// formats claim, in registration order, each once (ignoring case), joined with ";".
juce::String importFilePatterns(const juce::AudioFormatManager& formats);

}  // namespace tw6::maker
