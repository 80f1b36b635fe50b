// The channel and articulation steps: add-channel, delete-channel,
// move-channel, set-channel-level, add-articulation, delete-articulation and
// move-articulation. Positions count in display order, the numbering of the
// document report; each step runs at most one command.
#include "tool/DefinitionSteps.h"

#include "editing/MetadataRoom.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditViewModel.h"
#include "tool/References.h"
#include "tool/Session.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::AddDefCmd;
using ui::zovedit::logic::ReorderDefsCmd;
using ui::zovedit::logic::SetChannelLevelCmd;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;

// Direct and Room A, B and C: the channels the host plays.
constexpr std::size_t kMaxChannels = 4;
// The host's articulation slots.
constexpr std::size_t kMaxArticulations = 128;
// Names offered for new articulations before the numbered ones.
constexpr const char* kArticulationNames[] = {"EDGE", "SIDESTICK", "FLAM", "RUFF"};

// Kinds 0 to 3 are the ones stepSetChannelLevel accepts; keep the two in step when a kind is
// added.
const char* kindWord(int kind) {
    switch (kind) {
        case 0: return "direct";
        case 1: return "room A";
        case 2: return "room B";
        case 3: return "room C";
        default: return "custom";
    }
}

// The 1-based display position of list index `index`, 0 when it has none.
std::int64_t displayPosition(const ZovEditModel& m, bool channels, std::uint32_t index) {
    // The display order lists list indexes in the order they are shown. With order 2, 0, 1 the
    // index 0 stands second, so the result is 2. Zero can mean "none" because positions start at
    // 1.
    const std::vector<std::uint32_t> order = m.displayOrder(channels);
    const auto at = std::find(order.begin(), order.end(), index);
    return at == order.end() ? 0 : static_cast<std::int64_t>(at - order.begin()) + 1;
}

// The ids serve as order keys, as moveDef shows by saving them as the old keys of a reorder. One
// more than the largest is unused and sorts above the rest: ids 1, 2 and 5 give 6, and an empty
// list gives 1.
std::uint64_t nextOrderKey(const std::vector<ZovEditModel::NamedDef>& defs) {
    std::uint64_t key = 0;
    for (const auto& def : defs) key = std::max(key, def.id);
    return key + 1;
}

// The level a channel starts at in the host, as a gain (1.0 = 100 %).
double effectiveGain(const ZovEditModel::NamedDef& def) {
    // A level set in this edit wins, even when it is 0, since the test is whether a value is
    // present. A definition with source index -1 has no stored level to fall back on and starts at
    // full level; one from the library uses its stored level, or full level if none was stored.
    if (def.editedLevel) return *def.editedLevel;
    if (def.sourceIndex == -1) return 1.0;
    return def.storedLevel.value_or(1.0);
}

// The gain in percent with one decimal, as the document report shows it.
double percent(double gain) {
    // The negated comparison together with the finite test turns NaN, infinities, zero and
    // negative gains into 0. Gains above 1 are capped at 100. Scaling by 1000 before rounding
    // keeps one decimal: 0.3333 becomes 333 and then 33.3.
    if (!std::isfinite(gain) || !(gain > 0.0)) return 0.0;
    return std::round(std::min(gain, 1.0) * 1000.0) / 10.0;
}

std::optional<std::uint32_t> resolveDef(const ZovEditModel& m, bool channels, const json::Value& step,
                                        Failure& failure) {
    // A step without the key hands defRef a default value in place of a reference, so resolveDef
    // writes no failure text of its own. It is static because it never changes.
    static const json::Value kAbsent;
    const char* key = channels ? "channel" : "articulation";
    const json::Value* ref = step.find(key);
    return defRef(m.defs(channels), m.displayOrder(channels), ref ? *ref : kAbsent, key, failure);
}

// Counts the samples on one channel or articulation by list index, not by display position.
std::uint64_t liveOn(const std::vector<const ZChip*>& live, bool channels, std::uint32_t index) {
    return static_cast<std::uint64_t>(std::count_if(live.begin(), live.end(), [&](const ZChip* chip) {
        return (channels ? chip->channel : chip->articulation) == index;
    }));
}

}  // namespace

// Moves one definition to a 1-based display position by building the wanted order first and then
// turning it into one new key per definition. Returns true without running a command when it
// already stands there; every false return has filled the failure.
bool moveDef(ZovEditModel& model, bool channels, std::uint32_t index, std::int64_t position, Failure& failure) {
    const auto refuse = [&failure] {
        fail(failure, "refused", "It could not be moved.");
        return false;
    };
    const std::vector<std::uint32_t> order = model.displayOrder(channels);
    const std::size_t n = order.size();
    const auto at = std::find(order.begin(), order.end(), index);
    // The lower bound is tested before the cast, so a negative position cannot turn into a huge
    // unsigned one. An empty list is refused too, since the index is not found in it.
    if (at == order.end() || position < 1 || static_cast<std::uint64_t>(position) > n) return refuse();
    const std::int64_t current = static_cast<std::int64_t>(at - order.begin()) + 1;
    if (position == current) return true;

    // The definition now at the wanted position serves as the landmark, because positions shift
    // once the moved one is taken out.
    const std::uint32_t target = order[static_cast<std::size_t>(position - 1)];
    // Since position differs from current, this can only be true if the display order named the
    // same index twice.
    if (target == index) return refuse();
    std::vector<std::uint32_t> moved = order;
    moved.erase(moved.begin() + (current - 1));
    auto place = std::find(moved.begin(), moved.end(), target);
    // Moving down the list lands after the landmark, moving up lands before it. From 0, 1, 2, 3,
    // moving index 0 to position 3 has landmark 2: removal leaves 1, 2, 3 and the result is 1, 2,
    // 0, 3. Moving index 3 to position 2 has landmark 1 and gives 0, 3, 1, 2.
    if (position > current) ++place;
    moved.insert(place, index);
    if (moved == order) return refuse();

    const std::vector<ZovEditModel::NamedDef>& list = model.defs(channels);
    auto cmd = std::make_unique<ReorderDefsCmd>();
    cmd->isChannel = channels;
    cmd->oldKeys.reserve(n);
    // Both key vectors run by list index, not by display position, so the loop goes over the list
    // itself.
    for (const auto& def : list) cmd->oldKeys.push_back(def.id);
    cmd->newKeys.assign(n, 0);
    // This inverts the order into keys counted from 1: the order 1, 2, 0, 3 gives the keys 3, 1,
    // 2, 4. It relies on the display order naming each list index exactly once; otherwise an entry
    // would keep the key 0.
    for (std::size_t q = 0; q < n; ++q) cmd->newKeys[moved[q]] = q + 1;
    if (!model.runCmd(std::move(cmd))) return refuse();
    return true;
}

std::optional<json::Value> Session::stepAddChannel(const json::Value&, Failure& failure) {
    ZovEditModel& m = editModel();
    const std::size_t count = m.channels.size();
    if (count >= kMaxChannels)
        return none(failure, "refused",
                    "ZOV Rudod supports Direct and Room A, B and C: a zov has at most 4 channels.");
    // The letter follows the number of channels, not the room kinds in use.
    // A library without any channel gets a plain "Room".
    std::string name = "Room";
    // 0x40 is the character just before A, so one existing channel gives "Room A" and three give
    // "Room C". The limit check above keeps the count from going further.
    if (count > 0) name += std::string(" ") + static_cast<char>(0x40 + count);

    auto cmd = std::make_unique<AddDefCmd>();
    cmd->isChannel = true;
    cmd->defName = name;
    cmd->id = nextOrderKey(m.channels);
    // The room check needs the finished command, name and id included, and must come before
    // runCmd, because the move leaves cmd empty.
    if (auto refusal = noRoomFor(*cmd, {}, "another channel")) return none(failure, "refused", *refusal);
    if (!m.runCmd(std::move(cmd))) return none(failure, "refused", "The channel could not be added.");

    // The new channel is taken to be the last list entry. Kinds are asked for only now so that
    // they include it, and they are looked up by the same list index.
    const std::uint32_t index = static_cast<std::uint32_t>(m.channels.size() - 1);
    const std::vector<int> kinds = m.channelKinds(true);
    json::Value result = json::object();
    // The reply gives the display position, the number later steps can use to refer to the
    // channel, not the list index.
    result.set("index", json::number(static_cast<double>(displayPosition(m, true, index))));
    result.set("name", json::string(m.channels[index].name));
    result.set("kind", json::Value(kindWord(kinds[index])));
    return result;
}

// The checks run from cheap to final: the reference, the minimum of two channels, then whether it
// is Direct. Nothing in the model changes until deleteDef.
std::optional<json::Value> Session::stepDeleteChannel(const json::Value& step, Failure& failure) {
    ZovEditModel& m = editModel();
    const auto index = resolveDef(m, true, step, failure);
    if (!index) return std::nullopt;
    if (m.channels.size() < 2) return none(failure, "refused", "Keep the Direct channel and at least one channel.");

    // Without an opened library there are no stored kinds to consult, so the first list entry
    // counts as Direct.
    bool direct = *index == 0;
    if (const auto* source = viewModel->source()) {
        // Direct is what the opened library stored as Direct (or as no kind);
        // a channel made in this edit never is.
        const ZovEditModel::NamedDef& def = m.channels[*index];
        const auto& layers = source->model().mtad.layers;
        // The source index is checked at both ends before it is used on the layers, so a channel
        // with no layer behind it ends up as not Direct. The list index plays no part in this
        // case.
        direct = def.sourceIndex >= 0 && static_cast<std::size_t>(def.sourceIndex) < layers.size() &&
                 layers[static_cast<std::size_t>(def.sourceIndex)].kind.value_or(fmt::kLayerKindDirect) ==
                     fmt::kLayerKindDirect;
    }
    if (direct) return none(failure, "refused", "The Direct channel can't be deleted.");

    // The sample count and a copy of the name are taken before the deletion, after which the index
    // may stand for another channel or for none.
    const std::uint64_t samples = liveOn(liveChips(), true, *index);
    const std::string name = m.channels[*index].name;
    if (!m.deleteDef(true, *index)) return none(failure, "refused", "The channel could not be deleted.");
    json::Value result = json::object();
    result.set("deleted", json::string(name));
    result.set("samplesDeleted", json::number(static_cast<double>(samples)));
    return result;
}

std::optional<json::Value> Session::stepSetChannelLevel(const json::Value& step, Failure& failure) {
    ZovEditModel& m = editModel();
    const auto index = resolveDef(m, true, step, failure);
    if (!index) return std::nullopt;
    double level = 0.0;
    if (!getNumber(step, "level", level, 0.0, 100.0, true, failure)) return std::nullopt;
    const std::vector<int> kinds = m.channelKinds(true);
    // A custom channel is refused after the level has been read, so a bad level value is reported
    // first.
    if (kinds[*index] < 0 || kinds[*index] > 3)
        return none(failure, "refused", "Only Direct and Room A, B and C carry a default level.");

    // Percent becomes a gain: 70 gives 0.7. The result stays within 0 to 1 whatever getNumber let
    // through.
    const double gain = std::isfinite(level) && level >= 0.0 ? std::min(level, 100.0) / 100.0 : 0.0;
    const double before = effectiveGain(m.channels[*index]);
    bool changed = false;
    // The comparison is exact and uses the gain in effect, so setting 100 on a channel with
    // neither an edited nor a stored level runs no command and replies with changed false.
    if (gain != before) {
        auto cmd = std::make_unique<SetChannelLevelCmd>();
        cmd->index = *index;
        // The old level is the gain in effect, which may come from the library or the default and
        // not from an earlier edit.
        cmd->oldLevel = before;
        cmd->newLevel = gain;
        if (auto refusal = noRoomFor(*cmd, {}, "this level")) return none(failure, "refused", *refusal);
        if (!m.runCmd(std::move(cmd))) return none(failure, "refused", "The level could not be set.");
        changed = true;
    }
    json::Value result = json::object();
    result.set("channel", json::string(m.channels[*index].name));
    // The level is read back from the model, not echoed from the step, so the reply shows the
    // value in effect with one decimal.
    result.set("level", json::number(percent(effectiveGain(m.channels[*index]))));
    result.set("changed", json::boolean(changed));
    return result;
}

std::optional<json::Value> Session::stepAddArticulation(const json::Value&, Failure& failure) {
    ZovEditModel& m = editModel();
    const std::size_t count = m.articulations.size();
    if (count >= kMaxArticulations) return none(failure, "refused", "A zov has at most 128 articulations.");
    std::string name;
    for (const char* offered : kArticulationNames) {
        // The comparison is exact, including case. If EDGE is taken, the next free name in the
        // table, SIDESTICK, is offered.
        const bool taken = std::any_of(m.articulations.begin(), m.articulations.end(),
                                       [&](const ZovEditModel::NamedDef& def) { return def.name == offered; });
        if (!taken) {
            name = offered;
            break;
        }
    }
    // Reached only when all four offered names are in use. With five articulations present the new
    // one becomes "ART 6".
    if (name.empty()) name = "ART " + std::to_string(count + 1);

    auto cmd = std::make_unique<AddDefCmd>();
    cmd->isChannel = false;
    cmd->defName = name;
    cmd->id = nextOrderKey(m.articulations);
    if (auto refusal = noRoomFor(*cmd, {}, "another articulation")) return none(failure, "refused", *refusal);
    if (!m.runCmd(std::move(cmd))) return none(failure, "refused", "The articulation could not be added.");
    // As with channels, the new entry is expected at the end of the list.
    const std::uint32_t index = static_cast<std::uint32_t>(m.articulations.size() - 1);
    json::Value result = json::object();
    result.set("index", json::number(static_cast<double>(displayPosition(m, false, index))));
    result.set("name", json::string(m.articulations[index].name));
    return result;
}

// Unlike channels, no articulation is protected by kind; the only rule is that one must remain.
// The count and name are again taken before the deletion.
std::optional<json::Value> Session::stepDeleteArticulation(const json::Value& step, Failure& failure) {
    ZovEditModel& m = editModel();
    const auto index = resolveDef(m, false, step, failure);
    if (!index) return std::nullopt;
    if (m.articulations.size() < 2) return none(failure, "refused", "Keep at least one articulation.");
    const std::uint64_t samples = liveOn(liveChips(), false, *index);
    const std::string name = m.articulations[*index].name;
    if (!m.deleteDef(false, *index)) return none(failure, "refused", "The articulation could not be deleted.");
    json::Value result = json::object();
    result.set("deleted", json::string(name));
    result.set("samplesDeleted", json::number(static_cast<double>(samples)));
    return result;
}

namespace {

std::optional<json::Value> moveStep(Session& session, bool channels, const json::Value& step, Failure& failure) {
    ZovEditModel& m = session.editModel();
    const auto index = resolveDef(m, channels, step, failure);
    if (!index) return std::nullopt;
    std::int64_t position = 0;
    // The upper bound is the number of definitions, so an out-of-range position is reported as a
    // bad parameter before moveDef would refuse it with its general text.
    if (!getInt(step, "position", position, 1, static_cast<std::int64_t>(m.defs(channels).size()), true, failure))
        return std::nullopt;
    if (!moveDef(m, channels, *index, position, failure)) return std::nullopt;
    json::Value result = json::object();
    // The same list index is used after the move, which relies on a reorder changing keys and not
    // the places in the list. Moving to the current position also replies normally.
    result.set("name", json::string(m.defs(channels)[*index].name));
    result.set("position", json::number(static_cast<double>(displayPosition(m, channels, *index))));
    return result;
}

}  // namespace

std::optional<json::Value> Session::stepMoveChannel(const json::Value& step, Failure& failure) {
    return moveStep(*this, true, step, failure);
}

std::optional<json::Value> Session::stepMoveArticulation(const json::Value& step, Failure& failure) {
    return moveStep(*this, false, step, failure);
}

}  // namespace tw6::maker::cli
