/*
 * Adds a finished import's samples to the library and words what came of it. One group per sample
 * is settled first, then the additions run inside a single history group, and the counts they
 * leave feed the report and status texts. The result is used up on the way: its audio is moved out
 * and its sample list emptied, so it can be placed only once.
 */
#include "app/ImportCompletion.h"

#include <algorithm>
#include <utility>

#include "editing/ImportPlacement.h"

namespace tw6::maker {

namespace {

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str(), static_cast<int>(s.size())); }

}  // namespace

juce::String importReportText(std::uint64_t added, const juce::String& channelName,
                              const juce::String& articulationName, const juce::String* groupName,
                              std::uint64_t unclear, std::uint64_t unplaced, const juce::StringArray& lines) {
    juce::String text = juce::String(static_cast<juce::int64>(added)) + " samples imported into " + channelName +
                        " / " + articulationName;
    // A null name, not an empty one, selects the auto-sort wording.
    if (groupName != nullptr) text << ". All samples placed in " << *groupName << ".";
    else text << ". Auto-sorted by recorded hit level.";
    text << " Complete source audio retained. Adjust playback bounds in the Clip Editor.";
    // The unplaced samples are already counted in the unclear ones, so they are taken out here and
    // each sample is told once: 5 unclear with 2 unplaced gives 3 near a boundary. The minimum
    // keeps the unsigned difference from wrapping.
    const std::uint64_t nearBoundary = unclear - std::min(unplaced, unclear);
    if (nearBoundary > 0)
        text << "\n" << juce::String(static_cast<juce::int64>(nearBoundary))
             << " samples lie near a group boundary, so their group is uncertain; they were placed by their level.";
    if (unplaced > 0)
        text << "\n" << juce::String(static_cast<juce::int64>(std::min(unplaced, unclear)))
             << " samples kept in the middle group because their dynamic level was unclear.";
    if (!lines.isEmpty()) text << "\n\n" << lines.joinIntoString("\n");
    return text;
}

ImportOutcome placeImportedSamples(ui::zovedit::logic::ZovEditViewModel& viewModel,
                                   ui::zovedit::JuceZovHistorySink& history, ImportKeyMap& keys, ImportResult& result,
                                   std::uint32_t channel, std::uint32_t articulation) {
    auto& m = viewModel.model;
    ImportOutcome out;
    // Each sample starts with the drop's group; a negative one is replaced below by placement from
    // the levels. The measurements are handed over in sample order because the loop reads
    // groups[i] for samples[i].
    std::vector<std::int32_t> groups(result.samples.size(), result.group);
    if (!result.samples.empty() && result.group < 0) {
        std::vector<lib::hitsort::Measurement> measurements;
        measurements.reserve(result.samples.size());
        for (const Sample& s : result.samples) measurements.push_back(s.measurement);
        ImportPlacement placed = placeImports(m, channel, articulation, measurements);
        groups = std::move(placed.groups);
        out.unclear = placed.unclear;
        out.unplaced = placed.unplaced;
    }

    // Every addition and range change is one undo step, and nothing runs
    // between the first addition and the last.
    const bool locked = result.group >= 0;
    history.group("Import samples", [&] {
        for (std::size_t i = 0; i < result.samples.size(); ++i) {
            Sample& s = result.samples[i];
            const std::uint64_t uid =
                viewModel.addExtractedSample(s.name, std::move(s.pcm), s.channels, static_cast<int>(s.rate), s.rms,
                                             channel, articulation, groups[i], s.measurement, locked, s.plainHash);
            // With uid 0 there is no sample to give a range or a key, and it is not counted: one
            // such among three leaves 2 added.
            if (uid == 0) continue;
            m.setSamplePlaybackRange(uid, s.playbackStart, s.playbackEnd);
            // Assignment replaces an existing entry, so a key already there now leads to the new
            // sample.
            keys[importKeyAt(m, s.path, channel, articulation)] = uid;
            ++out.added;
        }
    });
    // The audio has moved into the library; what is left is released.
    result.samples.clear();

    // A position outside the list gives an empty name instead of a read past its end.
    const juce::String channelName = channel < m.channels.size() ? utf8(m.channels[channel].name) : juce::String();
    const juce::String articulationName =
        articulation < m.articulations.size() ? utf8(m.articulations[articulation].name) : juce::String();
    juce::String groupName;
    const bool named = result.group >= 0;
    if (named && static_cast<std::size_t>(result.group) < m.bands.size())
        groupName = utf8(m.bands[static_cast<std::size_t>(result.group)].name);
    out.report = importReportText(out.added, channelName, articulationName, named ? &groupName : nullptr, out.unclear, out.unplaced,
                                  result.lines);
    out.status = juce::String(static_cast<juce::int64>(out.added)) + " samples imported";
    if (!result.lines.isEmpty()) out.status << " - see IMPORT REPORT";
    out.showReport = out.added == 0 || !result.lines.isEmpty();
    return out;
}

}  // namespace tw6::maker
