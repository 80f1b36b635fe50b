// The texts of the library editor's header and filter strips, computed from
// the editable model alone: the title and the size summary, the label a
// channel name shows as, the segments of the two filter strips with the
// segment that the filter selects, the zoom readout, and the status line that
// AUTO-SORT ends with. The overlay copies them into its labels and strips
// after every change.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// The host plays a Direct channel and up to three room channels...
inline constexpr std::size_t kMaxChannelDefs = 4;
// ...and has this many articulation slots.
inline constexpr std::size_t kMaxArticulationDefs = 128;

// The library name, or "No zov loaded" when it is empty.
juce::String headerTitle(const std::string& libraryName);

// "<n> SAMPLES · <g> DYNAMIC GROUPS" ("GROUP" for exactly one group; the
// word SAMPLES stays plural for every count).
juce::String headerSummary(std::uint64_t liveSamples, std::size_t groups);

// "＋" (U+FF0B), the last segment of both strips. Drawn as "+" (the default
// font has no glyph for it); the label itself keeps the full-width sign.
juce::String plusLabel();

// What one filter strip shows: "ALL", one segment per definition in display
// order, then "＋"; the definition index behind each middle segment; the
// segment the filter selects; and whether "＋" may add another definition.
struct StripContents {
    juce::StringArray labels;
    std::vector<int> order;  // order[k - 1] is the definition of segment k
    int selected = 0;
    bool plusEnabled = true;
};

// The channel strip (labels are channelLabelText of each name in upper case) or
// the articulation strip (names exactly as stored). A filter index that is
// -1 or no longer listed selects "ALL".
StripContents stripContents(const ZovEditModel& model, bool isChannel);

// The zoom with two decimals, trailing zeros and then a trailing point
// removed, followed by "×": 1 -> 1×, 1.25 -> 1.25×, 1.5 -> 1.5×.
juce::String zoomReadout(double zoom);

// What the status line says when AUTO-SORT has filed the samples and `moved`
// of them changed group: "Auto-sort moved 4 samples" ("1 sample"), or
// "Auto-sort: every sample is already in its group" when none did.
juce::String autoSortStatus(std::size_t moved);

}  // namespace tw6::ui::zovedit::logic
