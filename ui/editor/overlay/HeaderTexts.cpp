/*
 * Builds the header and strip texts as values, without touching a component. stripContents fixes
 * the numbering that clicks rely on: segment 0 is ALL, segment k stands for order[k - 1], and the
 * plus sign comes last. Stored names are UTF-8 and are decoded with fromUTF8 before they become
 * labels.
 */
#include "ui/editor/overlay/HeaderTexts.h"

#include "ui/editor/menus/DefMenu.h"

#include <algorithm>
#include <cstdio>

namespace tw6::ui::zovedit::logic {

namespace {
// The bytes are UTF-8, so these constants have to go through fromUTF8; the plain juce::String
// constructor expects ASCII.
const char* const kMiddleDot = " \xc2\xb7 ";
const char* const kTimes = "\xc3\x97";
}  // namespace

juce::String headerTitle(const std::string& libraryName) {
    if (libraryName.empty()) return "No zov loaded";
    return juce::String::fromUTF8(libraryName.data(), static_cast<int>(libraryName.size()));
}

juce::String headerSummary(std::uint64_t liveSamples, std::size_t groups) {
    return juce::String(static_cast<juce::uint64>(liveSamples)) + " SAMPLES" + juce::String::fromUTF8(kMiddleDot) +
           juce::String(static_cast<juce::uint64>(groups)) + (groups == 1 ? " DYNAMIC GROUP" : " DYNAMIC GROUPS");
}

juce::String plusLabel() { return juce::String::charToString(static_cast<juce::juce_wchar>(0xFF0B)); }

StripContents stripContents(const ZovEditModel& model, bool isChannel) {
    StripContents s;
    const auto& defs = model.defs(isChannel);
    const std::int32_t filter = isChannel ? model.filter.channel : model.filter.articulation;
    s.labels.add("ALL");
    int position = 0;
    for (const std::uint32_t i : model.displayOrder(isChannel)) {
        const std::string& n = defs[i].name;
        const std::string shown = isChannel ? channelLabelText(n) : n;
        const juce::String name = juce::String::fromUTF8(shown.data(), static_cast<int>(shown.size()));
        // Upper case is applied after the relabelling, so "Room A" becomes "Room channel A" and
        // then "ROOM CHANNEL A".
        s.labels.add(isChannel ? name.toUpperCase() : name);
        s.order.push_back(static_cast<int>(i));
        ++position;
        // The last match wins, should an index ever be listed twice.
        if (filter >= 0 && static_cast<std::int32_t>(i) == filter) s.selected = position;
    }
    s.labels.add(plusLabel());
    // ALL and the plus sign are both in the list by now, so the upper limit is at least 1 even
    // without definitions.
    s.selected = std::clamp(s.selected, 0, s.labels.size() - 1);
    s.plusEnabled = defs.size() < (isChannel ? kMaxChannelDefs : kMaxArticulationDefs);
    return s;
}

juce::String zoomReadout(double zoom) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", zoom);
    std::string t(text);
    // Zeros are stripped only behind a point, and the point stops the loop: "10.00" becomes "10."
    // and then "10", not "1".
    if (t.find('.') != std::string::npos) {
        while (!t.empty() && t.back() == '0') t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
    }
    return juce::String(t) + juce::String::fromUTF8(kTimes);
}

juce::String autoSortStatus(std::size_t moved) {
    if (moved == 0) return "Auto-sort: every sample is already in its group";
    return "Auto-sort moved " + juce::String(static_cast<juce::uint64>(moved)) + (moved == 1 ? " sample" : " samples");
}

}  // namespace tw6::ui::zovedit::logic
