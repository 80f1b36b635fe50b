// The import completion: on the message thread, once the import job has
// prepared its samples, each sample gets its dynamic group (the group the
// files were dropped on, else the one its recorded hit level recommends), and
// all of them are added to the library as one undo step "Import samples",
// with their playback ranges and their import keys. The outcome is told in a
// report text and a status line.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "app/ImportJob.h"
#include "editing/ImportKeys.h"
#include "editing/ZovEditViewModel.h"
#include "ui/editor/overlay/JuceZovHistorySink.h"

namespace tw6::maker {

struct ImportOutcome {
    std::uint64_t added = 0;    // samples the library took
    std::uint64_t unclear = 0;  // placed by level, but the level gave no clear group
    std::uint64_t unplaced = 0; // of those, kept in the middle group: the level gave no place at all
    juce::String report;        // the import report
    juce::String status;        // the status line
    bool showReport = false;    // nothing was added, or files were left out
};

// Adds the prepared samples of `result` (their audio moves into the library)
// to channel and articulation (positions) and records their keys in `keys`.
// Samples the model refuses are skipped without a word.
ImportOutcome placeImportedSamples(ui::zovedit::logic::ZovEditViewModel& viewModel,
                                   ui::zovedit::JuceZovHistorySink& history, ImportKeyMap& keys, ImportResult& result,
                                   std::uint32_t channel, std::uint32_t articulation);

// The report text: the count and destination, the placement, the note on the
// retained source audio, the samples placed near a boundary and those kept in
// the middle group (`unplaced`, a part of `unclear`) when there are any, then
// the lines.
juce::String importReportText(std::uint64_t added, const juce::String& channelName,
                              const juce::String& articulationName, const juce::String* groupName,
                              std::uint64_t unclear, std::uint64_t unplaced, const juce::StringArray& lines);

}  // namespace tw6::maker
