/*
 * Turns header, strip and detail-strip gestures into commands or plain values, which the caller
 * then runs or applies. The creators fill a command with both the old and the new state where the
 * edit replaces something, and leave the definitions, groups and samples themselves alone. Two of
 * them do advance a counter in the model, for the group id and the position key, so they check
 * everything that can fail first. The strip functions expect the order list that the strip was
 * filled from.
 */
#include "ui/editor/overlay/HeaderVerbs.h"

#include <algorithm>
#include <cmath>

#include "editing/DynamicsArithmetic.h"

namespace tw6::ui::zovedit::logic {

namespace {

constexpr int kLowestLevel = 0;
constexpr int kHighestLevel = 127;
// The one impulse of a library's only group: the middle of the scale.
constexpr double kLoneImpulse = 0.5;
// Chip items 1..6 are drum types 0 (kick) .. 5 (unknown).
constexpr int kFirstDrumItem = 1;
constexpr int kLastDrumItem = 6;
// Names offered for new articulations before the numbered ones.
constexpr const char* kArticulationNames[] = {"EDGE", "SIDESTICK", "FLAM", "RUFF"};

// Ids 3 and 7 give 8, so gaps are not filled; an empty list gives 1. Channels and articulations
// are numbered separately, so one id may occur in both lists.
std::uint64_t nextDefId(const std::vector<ZovEditModel::NamedDef>& defs) {
    std::uint64_t largest = 0;
    for (const auto& def : defs) largest = std::max(largest, def.id);
    return largest + 1;
}

}  // namespace

std::optional<GroupSplit> planGroupSplit(const std::vector<int>& bounds, std::size_t groups) {
    if (groups == 0) return GroupSplit{0, {}, {kLoneImpulse}};
    // bounds[i] divides group i from group i + 1. A divider that is not there reads as the end of
    // the scale, so bounds may be shorter than the groups call for.
    auto lo = [&](std::size_t i) { return i == 0 || i - 1 >= bounds.size() ? kLowestLevel : bounds[i - 1]; };
    auto hi = [&](std::size_t i) { return i >= bounds.size() ? kHighestLevel : bounds[i]; };
    std::size_t widest = 0;
    int width = -1;
    for (std::size_t i = 0; i < groups; ++i) {
        if (hi(i) - lo(i) > width) {  // ties keep the lower group
            width = hi(i) - lo(i);
            widest = i;
        }
    }
    if (width < kMinSplitWidth) return std::nullopt;
    // With bounds 40 and 80 and three groups the spans are 40, 40 and 47. The last is cut at
    // lround(103.5) = 104, giving 40, 80, 104 and a new group at position 3.
    const int cut = static_cast<int>(std::lround((lo(widest) + hi(widest)) * 0.5));
    std::vector<int> after = bounds;
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(std::min(widest, after.size())), cut);
    ImpulseSolution solution = solveImpulses(after);
    GroupSplit split;
    split.position = static_cast<std::int32_t>(widest + 1);
    // When the solver cannot meet the dividers exactly, its own are taken, so that the stored
    // bounds and impulses describe the same groups.
    split.bounds = solution.exact ? std::move(after) : std::move(solution.bounds);
    split.impulses = std::move(solution.impulses);
    return split;
}

std::unique_ptr<AddBandCmd> addGroupCmd(ZovEditModel& model) {
    std::optional<GroupSplit> split = planGroupSplit(model.bounds, model.bands.size());
    if (!split) return nullptr;
    auto cmd = std::make_unique<AddBandCmd>();
    cmd->index = split->position;
    // Ids are never given back, so no two groups of one edit share one.
    cmd->id = model.nextBandId++;
    cmd->bandName = "New";
    cmd->oldBounds = model.bounds;
    cmd->newBounds = std::move(split->bounds);
    cmd->oldImpulses = model.impulses;
    cmd->newImpulses = std::move(split->impulses);
    return cmd;
}

std::unique_ptr<SetDrumTypeCmd> drumTypeCmd(const ZovEditModel& model, int itemId) {
    if (itemId < kFirstDrumItem || itemId > kLastDrumItem) return nullptr;
    const auto type = static_cast<std::uint8_t>(itemId - kFirstDrumItem);
    // Choosing the current type makes no command, so it leaves no undo step without effect.
    if (type == model.drumType) return nullptr;
    auto cmd = std::make_unique<SetDrumTypeCmd>();
    cmd->oldType = model.drumType;
    cmd->newType = type;
    return cmd;
}

double snapZoom(double zoom) {
    // A request of 1.6 is 6.4 steps, rounds to 6 and gives 1.5; 9 is cut to 4.
    const double snapped = std::round(zoom / kZoomStep) * kZoomStep;
    // NaN compares false everywhere: it lands on the lower limit.
    if (!(snapped >= kMinZoom)) return kMinZoom;
    return std::min(snapped, kMaxZoom);
}

double zoomedViewStart(double start, double anchor, double viewWidth, double oldZoom, double newZoom) {
    if (viewWidth <= 0.0 || oldZoom <= 0.0) return start;
    const double a = anchor < 0.0 ? viewWidth * 0.5 : anchor;
    // The point's share of the old content width is applied to the new one. With start 100, a 400
    // px view and its middle as anchor, zooming from 2 to 4 gives 300 / 800 * 1600 - 200 = 400.
    return (start + a) / (oldZoom * viewWidth) * (viewWidth * newZoom) - a;
}

std::string newChannelName(std::size_t channelCount) {
    if (channelCount == 0) return "Room";
    // 0x40 is the character before 'A', so a count of 1 gives A; the result is a letter only up to
    // a count of 26.
    return std::string("Room ") + static_cast<char>(0x40 + channelCount);
}

std::string newArticulationName(const std::vector<ZovEditModel::NamedDef>& articulations) {
    for (const char* candidate : kArticulationNames) {
        const bool taken = std::any_of(articulations.begin(), articulations.end(),
                                       [&](const ZovEditModel::NamedDef& d) { return d.name == candidate; });
        if (!taken) return candidate;
    }
    return "ART " + std::to_string(articulations.size() + 1);
}

std::unique_ptr<AddDefCmd> addDefCmd(const ZovEditModel& model, bool isChannel) {
    const auto& defs = model.defs(isChannel);
    auto cmd = std::make_unique<AddDefCmd>();
    cmd->isChannel = isChannel;
    cmd->defName = isChannel ? newChannelName(defs.size()) : newArticulationName(defs);
    cmd->id = nextDefId(defs);
    return cmd;
}

SegmentChoice segmentChoice(const std::vector<int>& order, int segment) {
    const int n = static_cast<int>(order.size());
    // The plus segment lies one past the definitions, so it has to be caught before the range test
    // below. With order {2, 0}, segment 1 gives definition 2 and segment 3 adds.
    if (segment == n + 1) return {true, -1};
    if (segment < 1 || segment > n) return {false, -1};
    return {false, order[static_cast<std::size_t>(segment - 1)]};
}

std::optional<ReorderRequest> reorderRequest(const std::vector<int>& order, int from, int to) {
    const int n = static_cast<int>(order.size());
    if (from < 0 || to < 0 || from == to || from >= n || to >= n) return std::nullopt;
    const int a = order[static_cast<std::size_t>(from)];
    const int b = order[static_cast<std::size_t>(to)];
    if (a < 0 || b < 0) return std::nullopt;
    // Display positions become definition indices here, and the direction of the drag picks the
    // side of the target. Order {2, 0, 1} dragged from 0 to 2 asks for definition 2 after
    // definition 1.
    return ReorderRequest{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), to > from};
}

std::unique_ptr<AssignFieldCmd> cycleFieldCmd(ZovEditModel& model, std::uint64_t uid, char field) {
    const ZChip* chip = model.liveChip(uid);
    if (chip == nullptr || (field != 'l' && field != 'a')) return nullptr;
    const std::size_t count = model.defs(field == 'l').size();
    if (count == 0) return nullptr;
    auto cmd = std::make_unique<AssignFieldCmd>();
    cmd->uid = uid;
    cmd->field = field;
    cmd->oldKey = chip->positionKey;
    cmd->oldValue = field == 'l' ? chip->channel : chip->articulation;
    // With three definitions 2 wraps to 0. With one the value stays the same, but a command is
    // still made and gives the sample a new position key.
    cmd->newValue = (cmd->oldValue + 1) % count;
    cmd->newKey = model.takePositionKey();
    return cmd;
}

}  // namespace tw6::ui::zovedit::logic
