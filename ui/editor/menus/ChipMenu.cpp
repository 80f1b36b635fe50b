/*
 * Builds a chip's menu as plain entries, turns the chosen id back into model edits, and words and
 * performs the deletion. The ids link the first two steps: a submenu entry is its range's base
 * plus an index, and applying a result subtracts that base again. Toggles, moves and definition
 * changes run at once, whereas delete and edit only return an action for the caller to carry out.
 * A confirmed deletion then goes through removeSamples.
 */
#include "ui/editor/menus/ChipMenu.h"

#include "editing/SampleEdits.h"

namespace tw6::ui::zovedit::logic {

std::vector<MenuEntry> chipMenuItems(const ZovEditModel& model, std::uint64_t uid,
                                     const std::vector<int>& channelOrder, const std::vector<int>& articulationOrder,
                                     const std::function<std::string(const std::string&)>& channelLabel) {
    const ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return {};
    // A click outside the selection acts on that one sample: with three selected, clicking one of
    // them offers "Delete 3 samples", clicking a fourth offers "Delete sample".
    const bool multi = model.selection.size() >= 2 && model.selection.count(uid) != 0;
    const std::size_t targets = multi ? model.selection.size() : 1;

    std::vector<MenuEntry> items;
    // The escaped bytes are a UTF-8 ellipsis, so entry texts must be read as UTF-8. Editing opens
    // a single sample and is disabled for a multiple selection.
    items.push_back(MenuEntry::item(ChipMenuId::kEdit, "Edit sample\xe2\x80\xa6", !multi));
    items.push_back(MenuEntry::separator());
    items.push_back(MenuEntry::item(ChipMenuId::kDelete,
                                    multi ? "Delete " + std::to_string(targets) + " samples" : "Delete sample"));
    items.push_back(MenuEntry::separator());
    items.push_back(MenuEntry::item(ChipMenuId::kMute, chip->mute ? "Unmute" : "Mute", true, chip->mute));
    items.push_back(MenuEntry::item(ChipMenuId::kSolo, chip->solo ? "Unsolo" : "Solo", true, chip->solo));
    items.push_back(MenuEntry::separator());

    // A negative position means the sample's band is not in the list; then no group is ticked and
    // all listed groups can be chosen.
    const std::int32_t own = model.bandPosition(chip->band);
    std::vector<MenuEntry> groups;
    // The cap keeps group ids within 100 to 299, below the first articulation id.
    for (std::size_t g = 0; g < model.bands.size() && g < static_cast<std::size_t>(ChipMenuId::kMaxGroups); ++g) {
        const bool mine = own >= 0 && static_cast<std::size_t>(own) == g;
        // Ids count from 0 and labels from 1: position 0 has id 100 and reads "Dynamic group 1".
        // The sample's own group is ticked but disabled, as moving there would change nothing.
        groups.push_back(MenuEntry::item(ChipMenuId::kGroupBase + static_cast<int>(g),
                                         "Dynamic group " + std::to_string(g + 1), !mine, mine));
    }
    items.push_back(MenuEntry::submenu("Move to group", std::move(groups)));
    items.push_back(MenuEntry::item(ChipMenuId::kSortLock,
                                    chip->sortLocked ? "Include in Auto Sort" : "Keep in this dynamic group"));

    std::vector<MenuEntry> articulations;
    for (int a : articulationOrder) {
        // The order list comes from the strip, so an index that no longer fits the model, or would
        // leave the id range, is left out before it is used as a subscript.
        if (a < 0 || a >= ChipMenuId::kMaxArticulations || static_cast<std::size_t>(a) >= model.articulations.size())
            continue;
        articulations.push_back(MenuEntry::item(ChipMenuId::kArticulationBase + a,
                                                model.articulations[static_cast<std::size_t>(a)].name, true,
                                                chip->articulation == static_cast<std::uint32_t>(a)));
    }
    items.push_back(MenuEntry::submenu("Articulation", std::move(articulations)));

    std::vector<MenuEntry> channels;
    for (int c : channelOrder) {
        if (c < 0 || c >= ChipMenuId::kMaxChannels || static_cast<std::size_t>(c) >= model.channels.size()) continue;
        const std::string& name = model.channels[static_cast<std::size_t>(c)].name;
        // The id carries the definition index, not the place in the strip, so reordering the
        // display does not change what an id means. Without a label function the stored name is
        // shown.
        channels.push_back(MenuEntry::item(ChipMenuId::kChannelBase + c, channelLabel ? channelLabel(name) : name, true,
                                           chip->channel == static_cast<std::uint32_t>(c)));
    }
    items.push_back(MenuEntry::submenu("Room channel", std::move(channels)));
    return items;
}

ChipMenuAction applyChipMenuResult(ZovEditModel& model, JuceZovHistorySink& history,
                                   const std::vector<std::uint64_t>& targets, int result) {
    // Zero is the result of a dismissed menu.
    if (result == 0 || targets.empty()) return ChipMenuAction::Nothing;
    const ZChip* first = model.liveChip(targets.front());
    switch (result) {
        case ChipMenuId::kDelete: return ChipMenuAction::ConfirmDelete;
        case ChipMenuId::kEdit: return ChipMenuAction::OpenEditor;
        case ChipMenuId::kMute:
        case ChipMenuId::kSolo: {
            if (first == nullptr) return ChipMenuAction::Nothing;
            const bool mute = result == ChipMenuId::kMute;
            // Every target gets the opposite of the first target's state, so a mixed selection
            // ends up uniform: first muted and second not leaves both unmuted. The value is copied
            // before the loop because the first edit changes the flag it was read from.
            const bool state = !(mute ? first->mute : first->solo);
            for (std::uint64_t uid : targets) {
                if (mute) model.setChipMute(uid, state);
                else model.setChipSolo(uid, state);
            }
            return ChipMenuAction::Refresh;
        }
        case ChipMenuId::kSortLock: {
            if (first == nullptr) return ChipMenuAction::Nothing;
            const bool lock = !first->sortLocked;
            history.group("Set dynamic placement", [&] {
                for (std::uint64_t uid : targets) {
                    const ZChip* chip = model.liveChip(uid);
                    // Samples already in the wanted state get no command. The first target always
                    // differs from `lock`, so the undo step is not empty.
                    if (chip == nullptr || chip->sortLocked == lock) continue;
                    auto cmd = std::make_unique<SetSortLockCmd>();
                    cmd->uid = uid;
                    // The old value is taken per sample, so that undo can restore each one's own
                    // state.
                    cmd->oldValue = chip->sortLocked;
                    cmd->newValue = lock;
                    model.runCmd(std::move(cmd));
                }
            });
            return ChipMenuAction::Refresh;
        }
        default: break;
    }
    if (result >= ChipMenuId::kGroupBase && result < ChipMenuId::kGroupBase + ChipMenuId::kMaxGroups) {
        model.moveChips(targets, result - ChipMenuId::kGroupBase);
        return ChipMenuAction::Refresh;
    }
    // A definition index past the list would be stored and read back by the
    // detail strip, the export and the pairing: such a result changes nothing.
    if (result >= ChipMenuId::kArticulationBase &&
        result < ChipMenuId::kArticulationBase + ChipMenuId::kMaxArticulations) {
        // 305 gives articulation 5; ids from 428 to 999 belong to no range and fall through to
        // Nothing.
        const auto a = static_cast<std::uint32_t>(result - ChipMenuId::kArticulationBase);
        if (a < model.articulations.size())
            for (std::uint64_t uid : targets) model.setField(uid, 'a', a);
        return ChipMenuAction::Refresh;
    }
    if (result >= ChipMenuId::kChannelBase && result < ChipMenuId::kChannelBase + ChipMenuId::kMaxChannels) {
        // 1003 gives channel 3, with the same bound on the list as for articulations.
        const auto c = static_cast<std::uint32_t>(result - ChipMenuId::kChannelBase);
        if (c < model.channels.size())
            for (std::uint64_t uid : targets) model.setField(uid, 'l', c);
        return ChipMenuAction::Refresh;
    }
    return ChipMenuAction::Nothing;
}

DeleteQuestion sampleDeleteQuestion(const ZovEditModel& model, const std::vector<std::uint64_t>& uids) {
    const std::size_t n = uids.size();
    std::string subject;
    if (n == 1) {
        const ZChip* chip = model.liveChip(uids.front());
        // A sample that is gone or has no name is called "this sample", which avoids showing empty
        // quotes.
        subject = chip != nullptr && !chip->name.empty() ? "\"" + chip->name + "\"" : std::string("this sample");
    } else {
        subject = std::to_string(n) + " samples";
    }
    return {n == 1 ? "Delete sample" : "Delete samples",
            "Delete " + subject + " from this zov? You can undo this."};
}

bool removeSamples(ZovEditModel& model, const std::vector<std::uint64_t>& uids) {
    auto cmd = RemoveSamplesCmd::forSamples(model, uids);
    // Stopping here keeps an empty command out of the undo history when none of the samples is
    // live.
    if (cmd == nullptr || cmd->entries.empty()) return false;
    return model.runCmd(std::move(cmd));
}

}  // namespace tw6::ui::zovedit::logic
