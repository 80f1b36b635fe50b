// The drum type and dynamic-group steps: set-drum-type, add-group,
// delete-group, rename-group and move-divider. Each runs at most one command,
// so undoing the step undoes exactly that command. New dividers always get
// their impulses from the dynamics arithmetic, and when no impulses give the
// dividers exactly, the dividers those impulses give are the ones stored.
#include "tool/Session.h"

#include "editing/DynamicsArithmetic.h"
#include "editing/GroupEdits.h"
#include "editing/MetadataRoom.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::AddBandCmd;
using ui::zovedit::logic::RenameBandCmd;
using ui::zovedit::logic::SetBoundsCmd;
using ui::zovedit::logic::SetDrumTypeCmd;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::deleteBandCommand;
using ui::zovedit::logic::normaliseGroupName;
using ui::zovedit::logic::solveImpulses;

// The velocity scale that dynamic groups divide.
constexpr int kLowestVelocity = 0;
constexpr int kHighestVelocity = 127;
// A group narrower than this cannot be split into two usable groups.
constexpr int kMinSplitWidth = 12;
// A dragged divider keeps this many velocity steps from its neighbours and
// from the ends of the scale (so it lies within 6 to 121).
constexpr int kDividerGap = 6;

// The order of the words must match the numbers in the map of stepSetDrumType, since that step
// stores the number and reports it through this table. Anything past 5 reads as unknown.
const char* drumTypeReportWord(std::uint8_t type) {
    static const char* const kWords[] = {"kick", "snare", "hi-hat", "tom", "cymbal", "unknown"};
    return type < 6 ? kWords[type] : "unknown";
}

// Dividers and the impulses that go with them, ready for a command.
struct Layout {
    // Both lists come from one solveImpulses call and go into a command together; pairing dividers
    // with impulses from another call would break the match.
    std::vector<int> bounds;
    std::vector<double> impulses;
};

// When the solution isn't exact, the whole divider list is replaced, so dividers other than the
// new or moved one can shift as well.
Layout layoutFor(const std::vector<int>& dividers) {
    auto solution = solveImpulses(dividers);
    return {solution.exact ? dividers : std::move(solution.bounds), std::move(solution.impulses)};
}

// Both edge functions rely on bounds holding a divider between each pair of neighbouring groups,
// since they index it directly.
int lowEdge(const ZovEditModel& m, std::size_t i) { return i == 0 ? kLowestVelocity : m.bounds[i - 1]; }
int highEdge(const ZovEditModel& m, std::size_t i) { return i + 1 >= m.bands.size() ? kHighestVelocity : m.bounds[i]; }


}  // namespace

std::optional<json::Value> Session::stepSetDrumType(const json::Value& step, Failure& failure) {
    static const std::map<std::string, std::uint8_t> words = {
        {"kick", 0}, {"snare", 1}, {"hi-hat", 2}, {"hihat", 2}, {"hh", 2}, {"tom", 3}, {"cymbal", 4}, {"unknown", 5},
    };
    std::string text;
    if (!getString(step, "type", text, true, failure)) return std::nullopt;
    // This way " Hi-Hat " and "HH" both reach 2.
    const auto found = words.find(lower(trimmed(text)));
    if (found == words.end())
        return none(failure, "invalid", "\"type\" must be kick, snare, hi-hat, tom, cymbal or unknown.");

    ZovEditModel& m = editModel();
    // Setting the type already in force runs no command, so it adds nothing to undo; the reply has
    // the same form either way.
    if (found->second != m.drumType) {
        auto cmd = std::make_unique<SetDrumTypeCmd>();
        cmd->oldType = m.drumType;
        cmd->newType = found->second;
        const std::string change = std::string("the drum type ") + drumTypeReportWord(found->second);
        // Room is asked for before the command runs, so a refusal leaves the model as it was.
        if (auto refusal = noRoomFor(*cmd, {}, change)) return none(failure, "refused", *refusal);
        m.runCmd(std::move(cmd));
    }
    json::Value result = json::object();
    result.set("drumType", json::Value(drumTypeReportWord(m.drumType)));
    return result;
}

// Splits the widest group at its middle: that group keeps the lower half and the new one takes the
// upper half. With dividers 40 and 80 the widths are 40, 40 and 47, so the third is split at
// 103.5, rounded to 104; the divider goes in at index 2 and the group at index 3. layoutFor may
// then adjust the dividers.
std::optional<json::Value> Session::stepAddGroup(const json::Value&, Failure& failure) {
    ZovEditModel& m = editModel();
    auto cmd = std::make_unique<AddBandCmd>();
    cmd->bandName = "New";
    cmd->oldBounds = m.bounds;
    cmd->oldImpulses = m.impulses;
    if (m.bands.empty()) {
        cmd->index = 0;
        // With no group to split, the first one takes the whole scale, so newBounds stays empty.
        cmd->newImpulses = {0.5};
    } else {
        std::size_t widest = 0;
        int width = -1;
        for (std::size_t i = 0; i < m.bands.size(); ++i) {
            const int w = highEdge(m, i) - lowEdge(m, i);
            // The strict comparison makes the lowest of equally wide groups win.
            if (w > width) {
                width = w;
                widest = i;
            }
        }
        if (width < kMinSplitWidth)
            return none(failure, "refused",
                        "The widest dynamic group is narrower than 12 velocity steps, so it can't be split.");
        const int middle = static_cast<int>(std::lround((lowEdge(m, widest) + highEdge(m, widest)) * 0.5));
        std::vector<int> dividers = m.bounds;
        dividers.insert(dividers.begin() + static_cast<std::ptrdiff_t>(widest), middle);
        Layout layout = layoutFor(dividers);
        cmd->index = static_cast<std::int32_t>(widest + 1);
        cmd->newBounds = std::move(layout.bounds);
        cmd->newImpulses = std::move(layout.impulses);
    }
    // The id is only borrowed until the room check has passed, so a refused step leaves the
    // counter alone.
    cmd->id = m.nextBandId;
    if (auto refusal = noRoomFor(*cmd, {}, "another dynamic group")) return none(failure, "refused", *refusal);
    // Ids are never given back, not even by undo, so no two groups of one
    // edit ever share one.
    ++m.nextBandId;
    m.runCmd(std::move(cmd));
    json::Value result = json::object();
    result.set("groups", groupsJson());
    return result;
}

// groupRef turns the reference into a place counted from 0. The last remaining group is refused
// before a command is built. The reply lists the groups as they stand after the deletion, so those
// above the deleted one have moved down an index.
std::optional<json::Value> Session::stepDeleteGroup(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    const json::Value* ref = step.find("group");
    const auto k = groupRef(ref ? *ref : kAbsent, failure);
    if (!k) return std::nullopt;
    ZovEditModel& m = editModel();
    if (m.bands.size() < 2) return none(failure, "refused", "A zov keeps at least one dynamic group.");
    if (*k < 0 || static_cast<std::size_t>(*k) >= m.bands.size())
        return none(failure, "refused", "The dynamic group could not be deleted.");

    auto cmd = deleteBandCommand(m, *k);
    if (!m.runCmd(std::move(cmd))) return none(failure, "refused", "The dynamic group could not be deleted.");

    json::Value result = json::object();
    result.set("groups", groupsJson());
    return result;
}

std::optional<json::Value> Session::stepRenameGroup(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    const json::Value* ref = step.find("group");
    const auto k = groupRef(ref ? *ref : kAbsent, failure);
    if (!k) return std::nullopt;
    std::string text;
    if (!getString(step, "name", text, true, failure)) return std::nullopt;
    // The emptiness test comes after normalising, so text that normalises to nothing is refused
    // too.
    const std::string name = normaliseGroupName(text);
    if (name.empty()) return none(failure, "invalid", "A dynamic group needs a name.");

    ZovEditModel& m = editModel();
    if (*k < 0 || static_cast<std::size_t>(*k) >= m.bands.size())
        return none(failure, "refused", "The dynamic group could not be renamed.");
    const ZovEditModel::Band& band = m.bands[static_cast<std::size_t>(*k)];
    bool changed = false;
    // Compares with the stored name, not the one groupName shows. A group stored as "Band 2" but
    // shown as "Band 3" can thus be given "Band 3" as a name of its own, which then no longer
    // follows its place.
    if (name != band.name) {
        auto cmd = std::make_unique<RenameBandCmd>();
        cmd->id = band.id;
        cmd->oldName = band.name;
        cmd->newName = name;
        const RecordText texts[] = {groupNameText(static_cast<std::size_t>(*k))};
        if (auto refusal = noRoomFor(*cmd, texts, "this name")) return none(failure, "invalid", *refusal);
        changed = m.runCmd(std::move(cmd));
    }
    json::Value result = json::object();
    result.set("group", json::number(*k + 1));
    result.set("name", json::string(groupName(*k)));
    result.set("changed", json::boolean(changed));
    return result;
}

std::optional<json::Value> Session::stepMoveDivider(const json::Value& step, Failure& failure) {
    ZovEditModel& m = editModel();
    const std::int64_t count = static_cast<std::int64_t>(m.bounds.size());
    if (count == 0) return none(failure, "refused", "A zov with one dynamic group has no divider.");
    std::int64_t d = 0;
    std::int64_t v = 0;
    if (!getInt(step, "divider", d, 1, count, true, failure)) return std::nullopt;
    if (!getInt(step, "velocity", v, kLowestVelocity, kHighestVelocity, true, failure)) return std::nullopt;
    if (d < 1 || d > count) return none(failure, "refused", "The divider could not be moved.");

    const std::size_t at = static_cast<std::size_t>(d - 1);
    const int from = m.bounds[at];
    // The same drag the editor's boundary makes: limits from the neighbours
    // as they stand, the upper one first, so that neighbours closer than two
    // gaps leave the divider at the lower limit.
    m.draggedDivider = static_cast<std::int32_t>(at);
    // The model's drag fields serve as working space and are reset before the function can return,
    // so no half-finished drag stays behind.
    m.dragBounds = m.bounds;
    const int lowerLimit = at == 0 ? kDividerGap : m.dragBounds[at - 1] + kDividerGap;
    const int upperLimit =
        at + 1 == m.dragBounds.size() ? kHighestVelocity - kDividerGap : m.dragBounds[at + 1] - kDividerGap;
    // With dividers 40, 50 and 90, moving the second to velocity 10 gives 46, from limits 46 and
    // 84. With 40, 44 and 48 the limits cross at 46 and 42, and the outer max settles on 46.
    m.dragBounds[at] = std::max(lowerLimit, std::min(static_cast<int>(v), upperLimit));
    std::vector<int> dividers = std::move(m.dragBounds);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    m.dragBounds.clear();
    m.draggedDivider = -1;

    // Tests the limited position, so a move that the limits hold in place runs no command.
    if (dividers != m.bounds) {
        Layout layout = layoutFor(dividers);
        auto cmd = std::make_unique<SetBoundsCmd>();
        cmd->oldBounds = m.bounds;
        cmd->oldImpulses = m.impulses;
        cmd->newBounds = std::move(layout.bounds);
        cmd->newImpulses = std::move(layout.impulses);
        if (auto refusal = noRoomFor(*cmd, {}, "this divider position")) return none(failure, "refused", *refusal);
        m.runCmd(std::move(cmd));
    }
    json::Value result = json::object();
    result.set("divider", json::number(static_cast<double>(d)));
    result.set("requested", json::number(static_cast<double>(v)));
    result.set("from", json::number(from));
    // Taken from the model after the command, so it shows both the limits and any shift by the
    // impulse arithmetic; requested keeps the velocity as given.
    result.set("to", json::number(m.bounds[at]));
    result.set("groups", groupsJson());
    return result;
}

}  // namespace tw6::maker::cli
