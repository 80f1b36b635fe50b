/*
 * Offers, words and carries out the deletion of a dynamic group. The menu and the question check
 * the position and the minimum of two groups themselves, while deleteGroup leaves that to
 * deleteBandCommand and takes a null command as a refusal.
 */
#include "ui/editor/menus/GroupMenu.h"

#include <string>

#include "editing/GroupEdits.h"

namespace tw6::ui::zovedit::logic {

namespace {
bool isGroup(const ZovEditModel& model, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < model.bands.size();
}
}  // namespace

std::vector<MenuEntry> groupMenuItems(const ZovEditModel& model, int position) {
    if (!isGroup(model, position)) return {};
    return {MenuEntry::item(kDeleteGroupItem, "Delete dynamic group...", model.bands.size() >= 2)};
}

std::optional<DeleteQuestion> groupDeleteQuestion(const ZovEditModel& model, int position) {
    if (model.bands.size() < 2 || !isGroup(model, position)) return std::nullopt;
    // Positions count from 0 and the shown numbers from 1, so position 2 is named as group 3.
    const int destination = deletionDestination(position) + 1;
    return DeleteQuestion{"Delete dynamic group",
                          "Delete dynamic group " + std::to_string(position + 1) +
                              "? Its samples on every room channel and articulation page will move to dynamic group " +
                              std::to_string(destination) + ". You can undo this."};
}

bool deleteGroup(ZovEditModel& model, int position) {
    // A refused deletion never reaches runCmd, and false also covers a command that runCmd turns
    // down.
    auto cmd = deleteBandCommand(model, position);
    return cmd != nullptr && model.runCmd(std::move(cmd));
}

}  // namespace tw6::ui::zovedit::logic
