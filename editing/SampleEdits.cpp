/*
 * Carries out sample edits on a ZovEditModel and reverts them. The model's entry points at the end
 * check a request against the live sample, record old and new values in a command and pass it to
 * runCmd; the commands above then write one side or the other. Commands keep uids, not pointers,
 * and look the sample up on every run: a sample that is no longer live makes a single-sample
 * command return false, while removing and moving several skip it. Chips, live index, group
 * membership, group counts and generation counters describe the same samples, so a command updates
 * them together.
 */
#include "editing/SampleEdits.h"

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_set>

namespace tw6::ui::zovedit::logic {

// ---- AddSampleCmd ----

bool AddSampleCmd::perform(ZovEditModel& model) {
    // Only the first perform appends. With 5 chips present the sample gets index 5, and sourceRow
    // 5 with it; a redo finds chipIndex set and reuses entry 5, however many chips were added
    // since.
    if (chipIndex < 0) {
        chipIndex = static_cast<std::int32_t>(model.chips.size());
        image.sourceRow = static_cast<std::uint32_t>(chipIndex);
        model.chips.push_back(image);
    }
    const auto at = static_cast<std::uint32_t>(chipIndex);
    model.liveIndex[image.uid] = at;
    // On a redo this revives the tombstone in place.
    model.chips[at] = image;
    // Band and key come from `image`, so a redo puts the sample back under the key it had the
    // first time.
    model.attachToBand(model.chips[at], image.band, image.positionKey);
    ++model.liveCount;
    // Keeps nextUid above each uid added: with nextUid 10, uid 12 raises it to 13 and uid 4 leaves
    // it at 10. The largest uid is passed over because adding 1 would wrap to 0.
    if (image.uid != std::numeric_limits<std::uint64_t>::max()) model.nextUid = std::max(model.nextUid, image.uid + 1);
    model.countBand(image.band);
    ++model.sampleGeneration;
    ++model.editCount;
    return true;
}

bool AddSampleCmd::undo(ZovEditModel& model) {
    // The live chip must be read before retireLive below. Just its measurement and authored mark
    // are copied back; a redo writes the rest from `image` as it was.
    const ZChip* live = model.liveChip(image.uid);
    if (live == nullptr) return false;
    // A measurement or save mark taken since the perform comes back on redo.
    image.measurement = live->measurement;
    image.authored = live->authored;
    model.retireLive(image.uid);
    model.countBand(image.band);
    ++model.sampleGeneration;
    ++model.editCount;
    return true;
}

// The handle of a shared payload takes the room a copied payload's handle
// took, so the history's figures do not depend on how the payload is held.
static_assert(sizeof(std::shared_ptr<const void>) + sizeof(std::uint64_t) == sizeof(std::vector<std::uint8_t>));

std::size_t AddSampleCmd::bytes() const {
    return sizeof(*this) + image.name.size() + static_cast<std::size_t>(payloadBytes);
}

// ---- RemoveSamplesCmd ----

std::unique_ptr<RemoveSamplesCmd> RemoveSamplesCmd::forSamples(const ZovEditModel& model,
                                                               const std::vector<std::uint64_t>& uids) {
    auto cmd = std::make_unique<RemoveSamplesCmd>();
    std::unordered_set<std::uint64_t> seen;
    for (std::uint64_t uid : uids) {
        const ZChip* chip = model.liveChip(uid);
        // Given 7, 7 and 9 with 9 not live, one entry results, for 7. Band and key are recorded
        // now because undo needs them after the sample has left its group.
        if (chip == nullptr || !seen.insert(uid).second) continue;
        cmd->entries.push_back(Rec{uid, chip->band, chip->positionKey});
    }
    return cmd;
}

bool RemoveSamplesCmd::perform(ZovEditModel& model) {
    // Each perform records afresh what it removed, so a redo does not add to the list of the run
    // before.
    removed_.clear();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const Rec& rec = entries[e];
        auto it = model.liveIndex.find(rec.uid);
        if (it == model.liveIndex.end()) continue;  // gone already, or named twice
        // The chip index is copied out before retireLive, which takes the uid out of the live
        // index and with it the entry `it` points to.
        removed_.push_back(Removed{e, it->second});
        model.retireLive(rec.uid);
        model.countBand(rec.band);
    }
    ++model.sampleGeneration;
    ++model.editCount;
    return true;
}

bool RemoveSamplesCmd::undo(ZovEditModel& model) {
    // Walks removed_, not entries: if entries name 3, 5 and 8 and 5 was gone already, removed_
    // refers to entries 0 and 2, and 5 stays gone. Nothing of the chip itself is restored here,
    // since its place in `chips` still holds it.
    for (const Removed& r : removed_) {
        const Rec& rec = entries[r.entry];
        // Attaching a sample that is live already would enter its key twice
        // and count it twice.
        if (model.isLive(rec.uid)) continue;
        model.liveIndex[rec.uid] = r.chipIndex;
        model.attachToBand(model.chips[r.chipIndex], rec.band, rec.positionKey);
        ++model.liveCount;
        model.countBand(rec.band);
    }
    ++model.sampleGeneration;
    ++model.editCount;
    return true;
}

std::size_t RemoveSamplesCmd::bytes() const { return sizeof(*this) + sizeof(Rec) * entries.size(); }

// ---- MoveSamplesCmd ----

bool MoveSamplesCmd::perform(ZovEditModel& model) {
    for (const Rec& rec : entries) {
        ZChip* chip = model.liveChip(rec.uid);
        if (chip == nullptr) continue;
        // Detached first, so that the sample is never listed in two groups at once.
        model.detachFromBand(*chip);
        model.attachToBand(*chip, rec.toBand, rec.toKey);
        if (rec.setLock) chip->sortLocked = rec.newLocked;
    }
    // The entries may involve many source and target groups, so one full count after the loop
    // replaces two counts for each sample.
    model.countAllBands();
    ++model.editCount;
    return true;
}

bool MoveSamplesCmd::undo(ZovEditModel& model) {
    // Back in ascending order of the old keys, so that each sample returns
    // to its former place among the others.
    const Rec* single = entries.size() == 1 ? &entries.front() : nullptr;
    // Old keys 30, 10, 20 are put back as 10, 20, 30. Pointers are sorted instead of the entries,
    // whose order a redo still uses; a single entry needs neither the list nor the sort.
    std::vector<const Rec*> order;
    if (single == nullptr) {
        order.reserve(entries.size());
        for (const Rec& rec : entries) order.push_back(&rec);
        std::sort(order.begin(), order.end(), [](const Rec* a, const Rec* b) { return a->fromKey < b->fromKey; });
    }
    // For one entry the span covers the local `single` itself, which outlives the loop.
    const std::span<const Rec* const> sorted = single != nullptr ? std::span<const Rec* const>(&single, 1)
                                                                 : std::span<const Rec* const>(order);
    for (const Rec* rec : sorted) {
        ZChip* chip = model.liveChip(rec->uid);
        if (chip == nullptr) continue;
        model.detachFromBand(*chip);
        model.attachToBand(*chip, rec->fromBand, rec->fromKey);
        if (rec->setLock) chip->sortLocked = rec->oldLocked;
    }
    model.countAllBands();
    ++model.editCount;
    return true;
}

std::size_t MoveSamplesCmd::bytes() const { return sizeof(*this) + sizeof(Rec) * entries.size(); }

// ---- AssignFieldCmd ----

bool AssignFieldCmd::apply(ZovEditModel& model, std::uint64_t value, std::uint64_t key) const {
    ZChip* chip = model.liveChip(uid);
    // Tested before anything changes, so a refused command leaves the sample attached.
    if (chip == nullptr || (field != 'l' && field != 'a')) return false;
    // The sample leaves its group and rejoins the same one under another key, with the field
    // written in between. The reattachment reads chip->band, so detaching must leave that value
    // standing.
    model.detachFromBand(*chip);
    if (field == 'l') chip->channel = static_cast<std::uint32_t>(value);
    else chip->articulation = static_cast<std::uint32_t>(value);
    model.attachToBand(*chip, chip->band, key);
    model.countBand(chip->band);
    model.noteChanged(uid);
    ++model.editCount;
    return true;
}

// Value and key travel as a pair: undo brings back the old key too, and with it the sample's
// former place in the group.
bool AssignFieldCmd::perform(ZovEditModel& model) { return apply(model, newValue, newKey); }
bool AssignFieldCmd::undo(ZovEditModel& model) { return apply(model, oldValue, oldKey); }

// ---- SetFlagCmd ----

bool SetFlagCmd::apply(ZovEditModel& model, bool value) const {
    // Writes a given value instead of toggling, so the result does not depend on the flag's
    // present state.
    ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return false;
    (isMute ? chip->mute : chip->solo) = value;
    model.noteChanged(uid);
    ++model.editCount;
    return true;
}

bool SetFlagCmd::perform(ZovEditModel& model) { return apply(model, newValue); }
bool SetFlagCmd::undo(ZovEditModel& model) { return apply(model, oldValue); }

// ---- SetSortLockCmd ----

bool SetSortLockCmd::apply(ZovEditModel& model, bool value) const {
    ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return false;
    chip->sortLocked = value;
    // A lock decides what auto-sort may move, so the sort generation advances here, which muting
    // and soloing do not do.
    ++model.sortGeneration;
    model.noteChanged(uid);
    ++model.editCount;
    return true;
}

bool SetSortLockCmd::perform(ZovEditModel& model) { return apply(model, newValue); }
bool SetSortLockCmd::undo(ZovEditModel& model) { return apply(model, oldValue); }

// ---- RenameSampleCmd ----

bool RenameSampleCmd::apply(ZovEditModel& model, const std::string& text) const {
    ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return false;
    // Copied, not moved: the command needs its own text again for the next undo or redo.
    chip->name = text;
    model.noteChanged(uid);
    ++model.editCount;
    return true;
}

// ---- ReplaceAudioCmd ----

ReplaceAudioCmd::Facts ReplaceAudioCmd::Facts::of(const ZChip& chip) {
    // These are the fields apply() writes. The two lists must stay in step, or a fact would be
    // changed by the command and not come back on undo.
    Facts f;
    f.rate = chip.rate;
    f.bits = chip.bits;
    f.channels = chip.channels;
    f.frames = chip.frames;
    f.level = chip.level;
    f.audioVersion = chip.audioVersion;
    f.playbackStart = chip.playbackStart;
    f.playbackEnd = chip.playbackEnd;
    f.contentHash = chip.contentHash;
    f.measurement = chip.measurement;
    return f;
}

bool ReplaceAudioCmd::apply(ZovEditModel& model, const Facts& f) const {
    ZChip* chip = model.liveChip(uid);
    if (chip == nullptr) return false;
    chip->rate = f.rate;
    chip->bits = f.bits;
    chip->channels = f.channels;
    chip->frames = f.frames;
    chip->level = f.level;
    chip->audioVersion = f.audioVersion;
    // Once edited, the range stays edited: the save writes it explicitly.
    if (f.playbackStart != chip->playbackStart || f.playbackEnd != chip->playbackEnd) chip->rangeEdited = true;
    // Written only after the comparison above, which needs the chip's old range. Undo passes
    // through the same test, so returning from 100–900 to 0–1000 marks the range as edited too.
    chip->playbackStart = f.playbackStart;
    chip->playbackEnd = f.playbackEnd;
    chip->contentHash = f.contentHash;
    chip->measurement = f.measurement;
    // Decided anew in both directions, so undoing back to a usable measurement also takes the
    // sample off the attention list.
    if (measurementUsable(f.measurement)) model.attention.erase(uid);
    else model.attention.insert(uid);
    ++model.sampleGeneration;
    ++model.sortGeneration;
    model.countBand(chip->band);
    model.noteChanged(uid);
    ++model.editCount;
    return true;
}

// A measurement stored after the command ran (the analysis works outside
// the history) travels with the audio it was taken from.
bool ReplaceAudioCmd::perform(ZovEditModel& model) {
    // Before a redo the chip carries the old audio, so its measurement belongs to `before`. It
    // must be fetched before apply() overwrites it.
    if (const ZChip* chip = model.liveChip(uid)) before.measurement = chip->measurement;
    return apply(model, after);
}

bool ReplaceAudioCmd::undo(ZovEditModel& model) {
    // After a range change `after` starts with an empty measurement. If an analysis has filled in
    // the chip's since, it is kept here and a redo restores it without measuring again.
    if (const ZChip* chip = model.liveChip(uid)) after.measurement = chip->measurement;
    return apply(model, before);
}

// ---- Entry points of the model ----

void ZovEditModel::setChipMute(std::uint64_t uid, bool value) {
    const ZChip* chip = liveChip(uid);
    // A value already set makes no command, so the history gains no step that would undo nothing.
    if (chip == nullptr || chip->mute == value) return;
    auto cmd = std::make_unique<SetFlagCmd>();
    cmd->uid = uid;
    cmd->isMute = true;
    cmd->oldValue = chip->mute;
    cmd->newValue = value;
    runCmd(std::move(cmd));
}

void ZovEditModel::setChipSolo(std::uint64_t uid, bool value) {
    const ZChip* chip = liveChip(uid);
    if (chip == nullptr || chip->solo == value) return;
    auto cmd = std::make_unique<SetFlagCmd>();
    cmd->uid = uid;
    cmd->isMute = false;
    cmd->oldValue = chip->solo;
    cmd->newValue = value;
    runCmd(std::move(cmd));
}

void ZovEditModel::setField(std::uint64_t uid, char field, std::uint32_t value) {
    const ZChip* chip = liveChip(uid);
    if (chip == nullptr || (field != 'l' && field != 'a')) return;
    auto cmd = std::make_unique<AssignFieldCmd>();
    cmd->uid = uid;
    cmd->field = field;
    cmd->oldValue = field == 'l' ? chip->channel : chip->articulation;
    cmd->newValue = value;
    cmd->oldKey = chip->positionKey;
    cmd->newKey = takePositionKey();  // stays used even when nothing runs
    // Setting channel 3 on a sample that has channel 3 ends here, and the sample keeps its place.
    if (cmd->newValue == cmd->oldValue) return;
    runCmd(std::move(cmd));
}

void ZovEditModel::moveChips(const std::vector<std::uint64_t>& uids, std::int32_t group) {
    if (group < 0 || static_cast<std::size_t>(group) >= bands.size()) return;
    // `group` is an index into the bands, while commands store the group's id; bandIds must
    // therefore run parallel to bands.
    const std::uint32_t target = bandIds[static_cast<std::size_t>(group)];
    auto cmd = std::make_unique<MoveSamplesCmd>();
    for (std::uint64_t uid : uids) {
        const ZChip* chip = liveChip(uid);
        // Samples already in the target group keep their key and lock. For the others the last two
        // values of the record are newLocked and setLock.
        if (chip == nullptr || chip->band == target) continue;
        // A sample moved by hand stays where it was put when auto-sort runs.
        cmd->entries.push_back(MoveSamplesCmd::Rec{uid, chip->band, chip->positionKey, target, takePositionKey(),
                                                   chip->sortLocked, true, true});
    }
    if (!cmd->entries.empty()) runCmd(std::move(cmd));
}

bool ZovEditModel::replaceSampleAudio(std::uint64_t uid, std::uint64_t rate, std::uint64_t bits,
                                      std::uint64_t audioChannels, std::uint64_t frames, double level,
                                      std::uint32_t audioVersion, std::uint64_t playbackStart,
                                      std::uint64_t playbackEnd, const std::optional<fmt::Hash128>& contentHash,
                                      const lib::hitsort::Measurement& measurement) {
    const ZChip* chip = liveChip(uid);
    if (chip == nullptr || frames == 0) return false;
    // An end of 0 stands for the whole length. With 1000 frames, 0 becomes 1000; an end of 1001 is
    // refused, and so is a start of 1000, which would leave an empty range.
    const std::uint64_t end = playbackEnd != 0 ? playbackEnd : frames;
    if (end > frames || playbackStart >= end) return false;
    auto cmd = std::make_unique<ReplaceAudioCmd>();
    cmd->uid = uid;
    cmd->before = ReplaceAudioCmd::Facts::of(*chip);
    // Filled by position in the order Facts declares its members; neighbours share a type, so a
    // swapped pair would still compile. The resolved `end` is stored, not the 0 that may have been
    // passed.
    cmd->after = ReplaceAudioCmd::Facts{rate, bits, audioChannels, frames, level, audioVersion,
                                        playbackStart, end, contentHash, measurement};
    return runCmd(std::move(cmd));
}

bool ZovEditModel::setSamplePlaybackRange(std::uint64_t uid, std::uint64_t playbackStart, std::uint64_t playbackEnd) {
    const ZChip* chip = liveChip(uid);
    if (chip == nullptr) return false;
    // An unchanged range stops here, before its measurement would be dropped for nothing.
    if (chip->playbackStart == playbackStart && chip->playbackEnd == playbackEnd) return false;
    // A measurement belongs to the range it was taken over: the sample waits,
    // unmeasured, for the next analysis rather than keep a level and onset
    // that the new range may not hold. Copies: the command changes the chip.
    const ZChip facts = *chip;
    return replaceSampleAudio(uid, facts.rate, facts.bits, facts.channels, facts.frames, facts.level,
                              facts.audioVersion, playbackStart, playbackEnd, facts.contentHash,
                              lib::hitsort::Measurement{});
}

}  // namespace tw6::ui::zovedit::logic
