// The context menu of a sample chip and the deletion of samples. The menu
// acts on the clicked sample, or on the whole selection when the clicked
// sample is one of two or more selected; labels, ticks and the new state of
// every toggle follow the clicked sample. Deleting always asks first and is
// one undo step. Items, results and question texts are pure functions of the
// model, tested without a popup or an alert.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editing/ZovEditModel.h"
#include "ui/editor/menus/MenuModel.h"
#include "ui/editor/overlay/JuceZovHistorySink.h"

namespace tw6::ui::zovedit::logic {

// Item ids. Each submenu owns a range that no other can reach: a library
// holds at most 128 articulations and 127 groups, so a chosen articulation
// can never be read as a room channel or a group.
struct ChipMenuId {
    static constexpr int kDelete = 1;
    static constexpr int kMute = 2;
    static constexpr int kSolo = 3;
    static constexpr int kEdit = 4;
    static constexpr int kSortLock = 5;
    static constexpr int kGroupBase = 100;          // + group position
    static constexpr int kMaxGroups = 200;
    static constexpr int kArticulationBase = 300;   // + articulation index
    static constexpr int kMaxArticulations = 128;
    static constexpr int kChannelBase = 1000;       // + channel index
    static constexpr int kMaxChannels = 1000;
};

// The menu for a chip of sample `uid`; empty when it is not a live sample.
// The orders are the strips' (definition indices in display order);
// `channelLabel` gives a channel name's label.
std::vector<MenuEntry> chipMenuItems(const ZovEditModel& model, std::uint64_t uid,
                                     const std::vector<int>& channelOrder, const std::vector<int>& articulationOrder,
                                     const std::function<std::string(const std::string&)>& channelLabel);

// What the overlay does after a chosen item has been applied.
enum class ChipMenuAction {
    Nothing,        // dismissed, or nothing left to act on
    Refresh,        // the after-edit refresh
    ConfirmDelete,  // ask, then delete the targets
    OpenEditor,     // open the clip editor on the first target
};

// Applies item `result` to `targets` (the clicked sample first when it acts
// alone; the selection otherwise). The placement toggle runs its commands as
// one undo step "Set dynamic placement" through `history`.
ChipMenuAction applyChipMenuResult(ZovEditModel& model, JuceZovHistorySink& history,
                                   const std::vector<std::uint64_t>& targets, int result);

// A question an alert asks before a deletion.
struct DeleteQuestion {
    std::string title;
    std::string message;
    bool operator==(const DeleteQuestion&) const = default;
};

// "Delete sample" / "Delete samples" with the sample's quoted name, "this
// sample" or the count as its subject.
DeleteQuestion sampleDeleteQuestion(const ZovEditModel& model, const std::vector<std::uint64_t>& uids);

// Removes every listed sample that is still live as one "Delete sample" step;
// false, with no step, when none is.
bool removeSamples(ZovEditModel& model, const std::vector<std::uint64_t>& uids);

}  // namespace tw6::ui::zovedit::logic
