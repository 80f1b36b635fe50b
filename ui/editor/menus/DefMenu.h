// The context menu of the room-channel and articulation strips: its only
// verbs delete one definition with all its samples, after a confirmation
// that names how many samples go with it. The items and the texts are pure
// functions; the overlay shows them and carries out the answers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editing/ZovEditDataSource.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// One line of the menu: an item (id = definition index + 1) or a section
// header that explains why the item above it is disabled.
struct DefMenuItem {
    int id = 0;
    std::string text;
    bool enabled = false;
    bool header = false;

    bool operator==(const DefMenuItem&) const = default;
};

// The display label of a channel name: its first four characters, when they
// read "room" in any case, become "Room channel".
std::string channelLabelText(const std::string& name);

// Whether channel d is the Direct channel. With the opened library at hand,
// a channel is Direct when the definition it came from there has kind 0 or
// none; a channel made in the editor never is. Without one, channel 0 is.
bool isDirectChannel(const ZovEditModel& model, const ZovEditDataSource* source, std::uint32_t d);

// A library keeps its Direct channel, one channel and one articulation.
bool defDeletable(const ZovEditModel& model, const ZovEditDataSource* source, bool isChannel, std::uint32_t d);

// The menu for a right-click on strip segment `segment`, whose definition
// segments show `stripList` in order: one item for a definition segment, every
// definition in display order for "ALL" and "＋". Empty for a negative segment.
std::vector<DefMenuItem> defMenuItems(const ZovEditModel& model, const ZovEditDataSource* source, bool isChannel,
                                      int segment, const std::vector<int>& stripList);

// Live samples on definition d, whatever the filter shows.
std::uint64_t samplesOnDef(const ZovEditModel& model, bool isChannel, std::uint32_t d);

// The confirmation's title and message for deleting a definition shown as
// `shownName` that carries n samples.
std::string defDeleteTitle(bool isChannel);
std::string defDeleteMessage(bool isChannel, const std::string& shownName, std::uint64_t n);

// Where the menu opens: at the pointer, as a 1 x 1 target in screen space.
juce::PopupMenu::Options defMenuPlacement(juce::Point<int> screenPoint);

}  // namespace tw6::ui::zovedit::logic
