/*
 * Applies clicks, drops, typed names and finished boundary drags to the editable model. Clicks
 * change the selection and its anchor directly, while moves, renames and new bounds go through the
 * model's own move or a command it runs. Clicks and drops look the sample up by uid first, so one
 * that is no longer live changes nothing. gestureTargets decides what a gesture covers for both
 * the ghost's count and the drop, which keeps the number shown in step with the samples handed to
 * the move.
 */
#include "ui/editor/columns/ChipEvents.h"

#include <algorithm>
#include <memory>

#include "editing/DynamicsArithmetic.h"
#include "editing/GroupEdits.h"
#include "editing/StructureEdits.h"

namespace tw6::ui::zovedit::logic {

namespace {
constexpr int kGhostMinColumn = 126;
constexpr int kGhostInset = 6;
constexpr int kGhostMaxWidth = 220;
constexpr int kUnknownGroupColour = 15;
}  // namespace

bool clickSample(ZovEditModel& model, std::uint64_t uid, bool toggle, bool extend) {
    const ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return false;
    if (toggle) {
        // erase returns 0 for a sample that was not selected, which is then added; the anchor
        // moves here even when the click deselects it.
        if (model.selection.erase(uid) == 0) model.selection.insert(uid);
        model.anchorUid = uid;
        return true;
    }
    // Zero stands for no anchor. An anchor that is no longer live, or sits in another group, falls
    // through to the plain single selection.
    const ZChip* anchor = model.anchorUid != 0 ? model.liveChip(model.anchorUid) : nullptr;
    if (extend && anchor != nullptr && anchor->band == chip->band) {
        model.selectRange(*anchor, *chip);
        return true;
    }
    model.selection.clear();
    model.selection.insert(uid);
    model.anchorUid = uid;
    return true;
}

bool clearSelection(ZovEditModel& model) {
    if (model.selection.empty()) return false;
    model.selection.clear();
    model.anchorUid = 0;
    return true;
}

std::vector<std::uint64_t> gestureTargets(const ZovEditModel& model, std::uint64_t uid) {
    if (model.selection.size() >= 2 && model.selection.count(uid) != 0)
        return {model.selection.begin(), model.selection.end()};
    return {uid};
}

int dropTargetAt(const std::vector<std::pair<int, int>>& columns, int x) {
    if (columns.empty()) return -1;
    int found = -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto [left, width] = columns[i];
        // The search goes on after a hit because columns can overlap at the minimum width: with
        // (0, 1) and (0, 20), x 0 gives column 1.
        if (x >= left && x < left + width) found = static_cast<int>(i);
    }
    if (found >= 0) return found;
    return x < 0 ? 0 : static_cast<int>(columns.size()) - 1;
}

GhostLook ghostLook(const ZovEditModel& model, std::uint64_t uid) {
    GhostLook look;
    const ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return look;
    look.name = chip->name.empty() ? std::string("Sample") : chip->name;
    const std::int32_t position = model.bandPosition(chip->band);
    look.colourIndex = position < 0 ? kUnknownGroupColour : (position & 15);
    look.count = static_cast<int>(gestureTargets(model, uid).size());
    return look;
}

int ghostWidth(int firstColumnWidth) {
    return std::min(std::max(firstColumnWidth, kGhostMinColumn) - kGhostInset, kGhostMaxWidth);
}

bool dropSamples(ZovEditModel& model, std::uint64_t uid, int target, bool commit) {
    const ZChip* chip = model.liveChip(uid);
    if (!commit || target < 0 || chip == nullptr) return false;
    // Only the dragged sample's group is compared, so a drop on its own group also leaves selected
    // samples from other groups where they are.
    if (model.bandPosition(chip->band) == target) return false;
    model.moveChips(gestureTargets(model, uid), target);
    return true;
}

bool renameGroup(ZovEditModel& model, int position, const std::string& typed) {
    auto cmd = renameGroupCmd(model, position, typed);
    return cmd != nullptr && model.runCmd(std::move(cmd));
}

std::unique_ptr<RenameBandCmd> renameGroupCmd(const ZovEditModel& model, int position, const std::string& typed) {
    if (position < 0 || static_cast<std::size_t>(position) >= model.bands.size()) return nullptr;
    const std::string name = normaliseGroupName(typed);
    const ZovEditModel::Band& band = model.bands[static_cast<std::size_t>(position)];
    if (name.empty() || name == band.name) return nullptr;
    auto cmd = std::make_unique<RenameBandCmd>();
    cmd->id = band.id;
    cmd->oldName = band.name;
    cmd->newName = name;
    return cmd;
}

bool commitBoundaryDrag(ZovEditModel& model) {
    if (model.draggedDivider < 0) return false;
    std::vector<int> dragged = model.dragBounds;
    // Cleared before the comparison, so an unchanged drag ends too.
    model.draggedDivider = -1;
    if (dragged == model.bounds) return false;
    ImpulseSolution solved = solveImpulses(dragged);
    auto cmd = std::make_unique<SetBoundsCmd>();
    cmd->oldBounds = model.bounds;
    // The command's bounds and impulses have to agree, so an inexact solution replaces the dragged
    // list with its own bounds.
    cmd->newBounds = solved.exact ? std::move(dragged) : std::move(solved.bounds);
    cmd->oldImpulses = model.impulses;
    cmd->newImpulses = std::move(solved.impulses);
    return model.runCmd(std::move(cmd));
}

}  // namespace tw6::ui::zovedit::logic
