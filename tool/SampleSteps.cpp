// The sample placement and flag steps: move-samples, set-channel,
// set-articulation, set-mute, set-solo, set-sort-lock and delete-samples.
// Every command a step runs files under the step's one transaction; samples
// that already have the requested value get no command but are reported.
#include "tool/Session.h"

#include "editing/SampleEdits.h"
#include "editing/ZovEditModel.h"
#include "tool/References.h"

#include <memory>
#include <string>
#include <vector>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::MoveSamplesCmd;
using ui::zovedit::logic::RemoveSamplesCmd;
using ui::zovedit::logic::SetFlagCmd;
using ui::zovedit::logic::SetSortLockCmd;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;

const json::Value& member(const json::Value& step, const char* key) {
    static const json::Value kAbsent;
    const json::Value* found = step.find(key);
    return found ? *found : kAbsent;
}

// Mute and Solo share SetFlagCmd, while SortLock has a command of its own.
enum class Flag { Mute, Solo, SortLock };

}  // namespace

std::optional<json::Value> Session::stepMoveSamples(const json::Value& step, Failure& failure) {
    // Both references are resolved before a command runs, so a bad "group" leaves the samples
    // where they are.
    const auto uids = samplesRef(member(step, "samples"), failure);
    if (!uids) return std::nullopt;
    const auto group = groupRef(member(step, "group"), failure);
    if (!group) return std::nullopt;

    ZovEditModel& m = editModel();
    // The position was counted in `bands` but the id is read from `bandIds`, so it is checked
    // against the second list before use.
    if (*group >= 0 && static_cast<std::size_t>(*group) < m.bandIds.size()) {
        const std::uint32_t target = m.bandIds[static_cast<std::size_t>(*group)];
        auto cmd = std::make_unique<MoveSamplesCmd>();
        for (std::uint64_t uid : *uids) {
            const ZChip* chip = m.chipByUid(uid);
            // A sample already in the target group keeps its position key and its sort lock. The
            // others take new keys in the order of `uids`, and their records hold the old band,
            // key and lock beside the new ones.
            if (chip == nullptr || chip->band == target) continue;
            // Placed by hand, so kept there through auto-sort.
            cmd->entries.push_back(MoveSamplesCmd::Rec{uid, chip->band, chip->positionKey, target,
                                                       m.takePositionKey(), chip->sortLocked, true, true});
        }
        // One command carries all the moves, and none runs when there is nothing to move.
        if (!cmd->entries.empty()) m.runCmd(std::move(cmd));
    }
    json::Value result = json::object();
    result.set("samples", uidList(*uids));
    // Back to the 1-based number that recipes use: the second group is index 1 here and 2 in the
    // reply, even if the step gave its name.
    result.set("group", json::number(*group + 1));
    return result;
}

namespace {

std::optional<json::Value> assignStep(Session& session, bool channels, const json::Value& step, Failure& failure) {
    const auto uids = session.samplesRef(member(step, "samples"), failure);
    if (!uids) return std::nullopt;
    ZovEditModel& m = session.editModel();
    // The same word is the step's key, the noun in the messages and the key in the reply.
    const char* key = channels ? "channel" : "articulation";
    const auto index = defRef(m.defs(channels), m.displayOrder(channels), member(step, key), key, failure);
    if (!index) return std::nullopt;
    // setField takes the storage index, not the display position; 'l' selects the channel and 'a'
    // the articulation. No comparison with the present value is made here.
    for (std::uint64_t uid : *uids) m.setField(uid, channels ? 'l' : 'a', *index);
    json::Value result = json::object();
    result.set("samples", uidList(*uids));
    // The stored name is reported, so a step that gave a position or another case shows which
    // definition was meant.
    result.set(key, json::string(m.defs(channels)[*index].name));
    return result;
}

std::optional<json::Value> flagStep(Session& session, Flag flag, const json::Value& step, Failure& failure) {
    const auto uids = session.samplesRef(member(step, "samples"), failure);
    if (!uids) return std::nullopt;
    // The sort lock is read from and reported under "locked", not the name of its step.
    const char* key = flag == Flag::Mute ? "mute" : flag == Flag::Solo ? "solo" : "locked";
    bool value = false;
    // The value is required and read before the loop, so a missing or wrong one fails with no flag
    // changed.
    if (!getBool(step, key, value, true, failure)) return std::nullopt;

    ZovEditModel& m = session.editModel();
    for (std::uint64_t uid : *uids) {
        // Looked up afresh for each uid, so no chip pointer is held across a command.
        const ZChip* chip = m.chipByUid(uid);
        if (chip == nullptr) continue;
        if (flag == Flag::SortLock) {
            // With one sample locked and one not, locking both runs a single command, yet the
            // reply lists both.
            if (chip->sortLocked == value) continue;
            auto cmd = std::make_unique<SetSortLockCmd>();
            cmd->uid = uid;
            cmd->oldValue = chip->sortLocked;
            cmd->newValue = value;
            m.runCmd(std::move(cmd));
        } else {
            const bool now = flag == Flag::Mute ? chip->mute : chip->solo;
            if (now == value) continue;
            auto cmd = std::make_unique<SetFlagCmd>();
            cmd->uid = uid;
            // Tells the shared command which of the two flags to set; `now` was read from that
            // same flag, so the old value belongs to it.
            cmd->isMute = flag == Flag::Mute;
            cmd->oldValue = now;
            cmd->newValue = value;
            m.runCmd(std::move(cmd));
        }
    }
    json::Value result = json::object();
    result.set("samples", uidList(*uids));
    result.set(key, json::boolean(value));
    return result;
}

}  // namespace

// The boolean passed on makes the shared step work on channels; stepSetArticulation passes false.
std::optional<json::Value> Session::stepSetChannel(const json::Value& step, Failure& failure) {
    return assignStep(*this, true, step, failure);
}

std::optional<json::Value> Session::stepSetArticulation(const json::Value& step, Failure& failure) {
    return assignStep(*this, false, step, failure);
}

std::optional<json::Value> Session::stepSetMute(const json::Value& step, Failure& failure) {
    return flagStep(*this, Flag::Mute, step, failure);
}

std::optional<json::Value> Session::stepSetSolo(const json::Value& step, Failure& failure) {
    return flagStep(*this, Flag::Solo, step, failure);
}

std::optional<json::Value> Session::stepSetSortLock(const json::Value& step, Failure& failure) {
    return flagStep(*this, Flag::SortLock, step, failure);
}

std::optional<json::Value> Session::stepDeleteSamples(const json::Value& step, Failure& failure) {
    const auto uids = samplesRef(member(step, "samples"), failure);
    if (!uids) return std::nullopt;
    ZovEditModel& m = editModel();
    auto cmd = std::make_unique<RemoveSamplesCmd>();
    for (std::uint64_t uid : *uids) {
        // The record keeps the band and position key, which say where the sample stood before it
        // was removed.
        if (const ZChip* chip = m.chipByUid(uid)) cmd->entries.push_back({uid, chip->band, chip->positionKey});
    }
    // The empty test has to come first: the second operand gives the command away, after which
    // `cmd` can no longer be read.
    if (cmd->entries.empty() || !m.runCmd(std::move(cmd)))
        return none(failure, "refused", "The samples could not be deleted.");
    json::Value result = json::object();
    // The uids are plain numbers copied before the removal, so they can still be listed once the
    // samples are gone.
    result.set("deleted", uidList(*uids));
    return result;
}

}  // namespace tw6::maker::cli
