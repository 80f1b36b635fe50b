/*
 * Changes the groups and the channel and articulation definitions of a model through commands that
 * can be undone and performed again. A command finds its group by id or its definition by list
 * index, writes the state it carries and moves counters on the model. Stored positions and indices
 * hold only for the state a command was made in, so undo has to run in the reverse order of
 * perform. The model's entry points at the end check their arguments, record what a command will
 * need and hand it to runCmd; pruning builds child commands of its own and runs them directly.
 */
#include "editing/StructureEdits.h"

#include <algorithm>

#include "editing/DynamicsArithmetic.h"

namespace tw6::ui::zovedit::logic {

namespace {

// The counters every change of groups or definitions moves.
void countStructureChange(ZovEditModel& model) {
    // Undo counts up here as well instead of winding back, so a state returned to by undo still
    // shows as a change against a remembered count.
    ++model.structureCount;
    ++model.editCount;
    ++model.sampleGeneration;
    ++model.sortGeneration;
}

// Counts the elements in use, not the vectors' capacity: 5 old and 7 new bounds give 48 bytes.
std::size_t boundsBytes(const std::vector<int>& a, const std::vector<int>& b) { return 4 * (a.size() + b.size()); }
std::size_t impulseBytes(const std::vector<double>& a, const std::vector<double>& b) {
    return 8 * (a.size() + b.size());
}

// bands and bandIds run in parallel and must change together. The position has to be a valid one,
// as erasing at the end is undefined.
void eraseBandAt(ZovEditModel& model, std::size_t pos) {
    model.bands.erase(model.bands.begin() + static_cast<std::ptrdiff_t>(pos));
    model.bandIds.erase(model.bandIds.begin() + static_cast<std::ptrdiff_t>(pos));
}

// An index out of range is clamped: -1 inserts at the front, 9 among 4 groups appends.
void insertBandAt(ZovEditModel& model, std::int32_t index, ZovEditModel::Band band) {
    const std::size_t pos = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), model.bands.size());
    // The id is read before the band is moved from on the next line.
    model.bandIds.insert(model.bandIds.begin() + static_cast<std::ptrdiff_t>(pos), band.id);
    model.bands.insert(model.bands.begin() + static_cast<std::ptrdiff_t>(pos), std::move(band));
}

}  // namespace

// ---- Groups ----

bool AddBandCmd::perform(ZovEditModel& model) {
    ZovEditModel::Band band;
    band.id = id;
    band.name = bandName;
    insertBandAt(model, index, std::move(band));
    model.applyBoundsAndImpulses(newBounds, newImpulses);
    countStructureChange(model);
    return true;
}

bool AddBandCmd::undo(ZovEditModel& model) {
    // Found by id, not by the stored index, which the insertion may have clamped.
    const std::int32_t pos = model.bandPosition(id);
    if (pos < 0) return false;
    eraseBandAt(model, static_cast<std::size_t>(pos));
    model.applyBoundsAndImpulses(oldBounds, oldImpulses);
    countStructureChange(model);
    return true;
}

std::size_t AddBandCmd::bytes() const {
    return sizeof(*this) + bandName.size() + boundsBytes(oldBounds, newBounds) + impulseBytes(oldImpulses, newImpulses);
}

bool DeleteBandCmd::perform(ZovEditModel& model) {
    // Looked up before the moves run: a refused perform must leave nothing
    // changed, since nothing is recorded to take the moves back.
    if (model.bandPosition(id) < 0) return false;
    // The samples leave while their group still stands; the group is erased only afterwards.
    moves.perform(model);
    const std::int32_t pos = model.bandPosition(id);
    eraseBandAt(model, static_cast<std::size_t>(pos));
    model.applyBoundsAndImpulses(newBounds, newImpulses);
    countStructureChange(model);
    return true;
}

bool DeleteBandCmd::undo(ZovEditModel& model) {
    ZovEditModel::Band band;
    // The rebuilt group takes its old id, so that other commands in the history that look it up by
    // id find it again.
    band.id = id;
    band.name = bandName;
    band.impulse = impulse;
    band.fileRecord = fileRecord;
    insertBandAt(model, index, std::move(band));
    // The samples go back into the rebuilt group at their old keys.
    moves.undo(model);
    model.applyBoundsAndImpulses(oldBounds, oldImpulses);
    countStructureChange(model);
    return true;
}

std::size_t DeleteBandCmd::bytes() const {
    return sizeof(*this) + bandName.size() + sizeof(MoveSamplesCmd::Rec) * moves.entries.size() +
           boundsBytes(oldBounds, newBounds) + impulseBytes(oldImpulses, newImpulses);
}

bool RenameBandCmd::apply(ZovEditModel& model, const std::string& value) const {
    const std::int32_t pos = model.bandPosition(id);
    if (pos < 0) return false;
    model.bands[static_cast<std::size_t>(pos)].name = value;
    model.countBand(id);
    // A rename moves no group and no sample, so the structure, sample and sort counters stay as
    // they are.
    ++model.editCount;
    model.groupsEdited = true;
    return true;
}

bool SetBoundsCmd::perform(ZovEditModel& model) {
    model.applyBoundsAndImpulses(newBounds, newImpulses);
    ++model.editCount;
    return true;
}

bool SetBoundsCmd::undo(ZovEditModel& model) {
    model.applyBoundsAndImpulses(oldBounds, oldImpulses);
    ++model.editCount;
    return true;
}

std::size_t SetBoundsCmd::bytes() const {
    return sizeof(*this) + boundsBytes(oldBounds, newBounds) + impulseBytes(oldImpulses, newImpulses);
}

// ---- Definitions ----

bool AddDefCmd::perform(ZovEditModel& model) {
    ZovEditModel::NamedDef def;
    def.id = id;
    def.name = defName;
    def.sourceIndex = -1;
    // An articulation keeps the defaults of these two fields.
    if (isChannel) {
        def.editorKind = editorKind;
        def.shown = true;
    }
    // Appending leaves the existing indices as they were, so no sample has to be rewritten.
    model.defs(isChannel).push_back(std::move(def));
    countStructureChange(model);
    return true;
}

bool AddDefCmd::undo(ZovEditModel& model) {
    std::vector<ZovEditModel::NamedDef>& list = model.defs(isChannel);
    // Later edits are undone first, which puts this definition back at the end under its own id,
    // even if a reorder had rewritten the ids in between. The check keeps any other definition
    // from being popped.
    if (!list.empty() && list.back().id == id) list.pop_back();
    countStructureChange(model);
    return true;
}

bool DeleteDefCmd::run(ZovEditModel& model, bool undoing) {
    std::vector<ZovEditModel::NamedDef>& list = model.defs(isChannel);
    // Undo inserts the definition before the samples change, and perform erases it after them. The
    // list thus has its longer length during the loop in both directions, and old and new sample
    // indices both lie within it.
    if (undoing) {
        const std::size_t pos = std::min<std::size_t>(index, list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), def);
    }
    for (const Rec& rec : entries) {
        if (rec.chipIndex >= model.chips.size()) continue;
        ZChip& s = model.chips[rec.chipIndex];
        if (rec.kind == kShifted) {
            // Out under the old list key, back in under the new one.
            model.detachFromBand(s);
            std::uint32_t& field = isChannel ? s.channel : s.articulation;
            // With definition 2 deleted, a sample on 4 goes to 3, and undo returns it to 4.
            // Samples on 0 or 1 need no entry.
            field = undoing ? field + 1 : field - 1;
            model.attachToBand(s, s.band, s.positionKey);
        } else if (!undoing) {
            model.retireLive(s.uid);
        } else {
            // A removed sample stays in chips with its fields, so its slot, group and key are
            // enough to bring it back to life.
            model.liveIndex[s.uid] = rec.chipIndex;
            model.attachToBand(s, s.band, s.positionKey);
            ++model.liveCount;
        }
    }
    if (undoing) {
        // The whole filter is restored because it can't be worked back: after the deletion, -1 may
        // mean that the deleted definition was shown or that none was.
        model.filter = savedFilter;
    } else {
        if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        std::int32_t& shown = isChannel ? model.filter.channel : model.filter.articulation;
        // Widened to a signed type: against an unsigned index, a shown value of -1 would compare
        // as a huge number and be decremented.
        const auto deleted = static_cast<std::int64_t>(index);
        if (shown == deleted) shown = -1;
        else if (shown > deleted) --shown;
    }
    model.defsEdited = true;
    model.countAllBands();
    countStructureChange(model);
    return true;
}

bool ReorderDefsCmd::apply(ZovEditModel& model, const std::vector<std::uint64_t>& keys) const {
    std::vector<ZovEditModel::NamedDef>& list = model.defs(isChannel);
    if (keys.size() != list.size()) return false;
    // Only the ids change places, not the definitions, so the indices that samples hold stay
    // right.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = keys[i];
    model.defsEdited = true;
    model.countAllBands();
    countStructureChange(model);
    return true;
}

bool ShowLayerCmd::apply(ZovEditModel& model, bool shown) const {
    if (index >= model.channels.size()) return false;
    model.channels[index].shown = shown;
    countStructureChange(model);
    return true;
}

bool SetChannelLevelCmd::perform(ZovEditModel& model) {
    if (index >= model.channels.size()) return false;
    // Read at perform time, so undo is meaningful only after a perform.
    priorEdited_ = model.channels[index].editedLevel;
    model.channels[index].editedLevel = newLevel;
    ++model.editCount;
    return true;
}

bool SetChannelLevelCmd::undo(ZovEditModel& model) {
    if (index >= model.channels.size()) return false;
    model.channels[index].editedLevel = priorEdited_;
    ++model.editCount;
    return true;
}

bool SetDrumTypeCmd::perform(ZovEditModel& model) {
    model.drumType = newType;
    ++model.editCount;
    return true;
}

bool SetDrumTypeCmd::undo(ZovEditModel& model) {
    model.drumType = oldType;
    ++model.editCount;
    return true;
}

// ---- Pruning ----

bool PruneEmptyGroupsCmd::perform(ZovEditModel& model) {
    // Performing again replays the recorded children in their first order, each meeting the state
    // it was built for.
    if (built) {
        for (auto& child : children) child->perform(model);
        return true;
    }
    built = true;
    // A default filter rather than the model's own, so that the current view doesn't decide which
    // groups count as empty.
    const FilterState all;
    // From the end down, so that the positions still to be examined stay
    // valid while earlier children delete.
    for (std::size_t pos = model.bands.size(); pos-- > 0;) {
        const ZovEditModel::Band& band = model.bands[pos];
        if (band.index.visibleCount(all) != 0) continue;
        auto cmd = std::make_unique<DeleteBandCmd>();
        cmd->index = static_cast<std::int32_t>(pos);
        cmd->id = band.id;
        cmd->bandName = band.name;
        cmd->impulse = band.impulse;
        cmd->fileRecord = band.fileRecord;
        // Taken from the model as the earlier children left it, so each child's old lists are the
        // previous child's new ones.
        cmd->oldBounds = model.bounds;
        cmd->oldImpulses = model.impulses;
        cmd->newImpulses = model.impulses;
        if (pos < cmd->newImpulses.size()) cmd->newImpulses.erase(cmd->newImpulses.begin() + static_cast<std::ptrdiff_t>(pos));
        cmd->newBounds = boundsFromImpulses(cmd->newImpulses);
        // This erases the element that band refers to, so everything needed from it is copied
        // beforehand.
        cmd->perform(model);
        children.push_back(std::move(cmd));
    }
    for (bool isChannel : {true, false}) {
        // Deleting a definition shifts only the indices above it, so what
        // the lower definitions hold can be counted once beforehand.
        const std::size_t count = model.defs(isChannel).size();
        std::vector<std::uint64_t> users(count, 0);
        for (const auto& [uid, chipIndex] : model.liveIndex) {
            const ZChip& chip = model.chips[chipIndex];
            const std::uint32_t i = isChannel ? chip.channel : chip.articulation;
            if (i < count) ++users[i];
        }
        for (std::size_t i = count; i-- > 0;) {
            if (users[i] != 0) continue;
            auto cmd = std::make_unique<DeleteDefCmd>();
            cmd->isChannel = isChannel;
            cmd->index = static_cast<std::uint32_t>(i);
            cmd->def = model.defs(isChannel)[i];
            cmd->savedFilter = model.filter;
            for (std::size_t c = 0; c < model.chips.size(); ++c) {
                const ZChip& chip = model.chips[c];
                // The same uid may stand in more than one slot; only the slot liveIndex names is
                // the live one.
                if (!model.isLive(chip.uid) || model.liveIndex.at(chip.uid) != c) continue;
                const std::uint32_t at = isChannel ? chip.channel : chip.articulation;
                // No live sample uses definition i, so there are shifted entries only. With users
                // of 3, 0, 5 and 0, index 3 goes without entries, then index 1 goes and the five
                // samples on 2 move to 1.
                if (at > i) cmd->entries.push_back(DeleteDefCmd::Rec{static_cast<std::uint32_t>(c), DeleteDefCmd::kShifted});
            }
            cmd->perform(model);
            children.push_back(std::move(cmd));
        }
    }
    return !children.empty();
}

bool PruneEmptyGroupsCmd::undo(ZovEditModel& model) {
    // Last child first, as each stored position counts in the list its predecessors had already
    // shortened.
    for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->undo(model);
    return true;
}

std::size_t PruneEmptyGroupsCmd::bytes() const {
    std::size_t total = sizeof(*this);
    for (const auto& child : children) total += child->bytes();
    return total;
}

// ---- Entry points of the model ----

void ZovEditModel::reorderDef(bool isChannel, std::uint32_t from, std::uint32_t to, bool after) {
    const std::vector<NamedDef>& list = defs(isChannel);
    const std::size_t n = list.size();
    if (from >= n || to >= n || from == to) return;
    const std::vector<std::uint32_t> old = displayOrder(isChannel);
    std::vector<std::uint32_t> order = old;
    // Taken out before the target is looked up, so the insertion point is right whichever way the
    // definition moves.
    order.erase(std::find(order.begin(), order.end(), from));
    auto at = std::find(order.begin(), order.end(), to);
    if (at == order.end()) return;
    if (after) ++at;
    order.insert(at, from);
    // A drop that changes nothing leaves no command behind.
    if (order == old) return;
    auto cmd = std::make_unique<ReorderDefsCmd>();
    cmd->isChannel = isChannel;
    cmd->oldKeys.reserve(n);
    for (const NamedDef& def : list) cmd->oldKeys.push_back(def.id);
    cmd->newKeys.assign(n, 0);
    // Keys are display places counted from 1, stored by list index. Moving 0 after 2 in the order
    // 0, 1, 2 gives 1, 2, 0 and the keys 3, 1, 2.
    for (std::size_t p = 0; p < n; ++p) cmd->newKeys[order[p]] = p + 1;
    runCmd(std::move(cmd));
}

bool ZovEditModel::deleteDef(bool isChannel, std::uint32_t index) {
    const std::vector<NamedDef>& list = defs(isChannel);
    // A library keeps at least one channel and one articulation: every
    // sample must be able to name both.
    if (list.size() <= 1 || index >= list.size()) return false;
    auto cmd = std::make_unique<DeleteDefCmd>();
    cmd->isChannel = isChannel;
    cmd->index = index;
    cmd->def = list[index];
    cmd->savedFilter = filter;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const ZChip& chip = chips[i];
        if (!isLive(chip.uid)) continue;
        const std::uint32_t at = isChannel ? chip.channel : chip.articulation;
        // Deleting index 1 leaves samples on 0 alone, removes those on 1 and shifts those on 2 and
        // above.
        if (at < index) continue;
        cmd->entries.push_back({static_cast<std::uint32_t>(i),
                                at == index ? DeleteDefCmd::kRemoved : DeleteDefCmd::kShifted});
    }
    return runCmd(std::move(cmd));
}

void ZovEditModel::pruneEmptyGroups() {
    if (!hasEmptyGroups()) return;
    runCmd(std::make_unique<PruneEmptyGroupsCmd>());
}

void ZovEditModel::markSaved() {
    savedCount = editCount;
    bool changed = false;
    for (const auto& [uid, chipIndex] : liveIndex) {
        ZChip& chip = chips[chipIndex];
        if (!chip.authored) {
            chip.authored = true;
            changed = true;
        }
    }
    // Moved only if a live sample was newly marked, so saving again without new samples leaves the
    // sort generation alone.
    if (changed) ++sortGeneration;
}

}  // namespace tw6::ui::zovedit::logic
