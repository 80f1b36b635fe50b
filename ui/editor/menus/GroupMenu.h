// The menu of a dynamic group column and the deletion of a group. A deletion
// always asks first and moves the group's samples, on every channel and
// articulation page, to a neighbouring group as one undo step; the last group
// cannot go. A menu or question that is still open when any edit, undo or
// redo happens loses its action: the position it names may no longer be the
// group the user saw.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editing/ZovEditModel.h"
#include "ui/editor/menus/ChipMenu.h"
#include "ui/editor/menus/MenuModel.h"

namespace tw6::ui::zovedit::logic {

constexpr int kDeleteGroupItem = 1;

// The group menu for position `position`; empty when it is not a group. Its
// one item is enabled only while the library has two groups or more.
std::vector<MenuEntry> groupMenuItems(const ZovEditModel& model, int position);

// The edit count a menu or question saw when it opened.
struct EditTicket {
    std::uint64_t editCount = 0;
    static EditTicket of(const ZovEditModel& model) { return {model.editCount}; }
    bool current(const ZovEditModel& model) const { return model.editCount == editCount; }
};

// The question before deleting group `position` (numbers 1-based), naming
// the group that takes its samples; none when the group cannot be deleted.
std::optional<DeleteQuestion> groupDeleteQuestion(const ZovEditModel& model, int position);

// Deletes group `position` as one "Delete dynamic" step; false, with no
// step, when it is not a group or it is the last one.
bool deleteGroup(ZovEditModel& model, int position);

}  // namespace tw6::ui::zovedit::logic
