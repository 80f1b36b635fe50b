/*
 * Fills the edit model from a library's metadata or with placeholder content, and holds the
 * primitives through which samples enter and leave groups. Both fills start from a reset, then set
 * up definitions and groups before any sample, since a sample refers to all three. A sample is
 * live once its uid is in `liveIndex`; attaching and detaching then keep its group's index,
 * `attention` and `sortGeneration` in step. Edits go through runCmd to whichever history is in
 * use.
 */
#include "editing/ZovEditModel.h"

#include <algorithm>

#include "analysis/DrumType.h"
#include "editing/DynamicsArithmetic.h"

namespace tw6::ui::zovedit::logic {

namespace {

// Names of what the editor makes where a library names nothing.
constexpr const char* kDirectChannelName = "Direct";
constexpr const char* kFirstArticulationName = "CENTER";
constexpr const char* kSingleGroupName = "Full";
constexpr const char* kPlaceholderName = "Untitled";
constexpr const char* kPlaceholderGroups[] = {"Ghost", "Soft", "Medium", "Hard"};

// Source index -1 marks a channel with no counterpart in the opened library, so its kind goes into
// `editorKind` and `storedKind` stays empty.
ZovEditModel::NamedDef directChannel() {
    ZovEditModel::NamedDef def;
    def.id = 1;
    def.name = kDirectChannelName;
    def.sourceIndex = -1;
    def.editorKind = fmt::kLayerKindDirect;
    return def;
}

ZovEditModel::NamedDef firstArticulation() {
    ZovEditModel::NamedDef def;
    def.id = 1;
    def.name = kFirstArticulationName;
    def.sourceIndex = -1;
    return def;
}

// Index of the first definition with each id.
std::unordered_map<std::uint64_t, std::uint32_t> firstIndexById(const std::vector<ZovEditModel::NamedDef>& defs) {
    std::unordered_map<std::uint64_t, std::uint32_t> out;
    out.reserve(defs.size());
    // emplace does nothing for an id already present, so the ids 5, 7, 5 give 5 -> 0 and 7 -> 1.
    for (std::size_t i = 0; i < defs.size(); ++i) out.emplace(defs[i].id, static_cast<std::uint32_t>(i));
    return out;
}

// The row's reference resolved among the definitions: a missing reference
// stands for the first definition, one that names nothing lands on index 0.
std::uint32_t resolve(const std::unordered_map<std::uint64_t, std::uint32_t>& byId,
                      const std::vector<ZovEditModel::NamedDef>& defs, const std::optional<std::uint64_t>& ref) {
    // Guards front(); openFromModel puts a default definition into an empty list before it
    // resolves any row, so there index 0 exists.
    if (defs.empty()) return 0;
    const std::uint64_t id = ref.value_or(defs.front().id);
    auto it = byId.find(id);
    return it == byId.end() ? 0 : it->second;
}

}  // namespace

// Decides, each time a sample is attached, whether its uid belongs in `attention`.
bool measurementUsable(const lib::hitsort::Measurement& m) { return m.status == 1 && m.ok && !m.cancelled; }

// ---- Filling ----

void ZovEditModel::resetAll() {
    name.clear();
    drumType = kDrumTypeUnknown;
    channels.clear();
    articulations.clear();
    bands.clear();
    bandIds.clear();
    bounds.clear();
    impulses.clear();
    chips.clear();
    attention.clear();
    hints.clear();
    units.clear();
    liveIndex.clear();
    selection.clear();
    bandChanges.clear();
    changedUids.clear();
    // Raised, not zeroed: `hintGeneration` keeps its old value across a reset, so the generation
    // has to move on for the hints to count as stale.
    ++sampleGeneration;
    ++sortGeneration;
    liveCount = 0;
    maxOpenedUid = 0;
    nextUid = 1;
    // Keys may start over because the group indexes that held the old ones went with `bands`.
    nextPositionKey = 1;
    filter = FilterState{};
    groupsEdited = false;
    defsEdited = false;
    bandRecordsIrregular = false;
    selectAllVisible = false;
    anchorUid = 0;
    dropTargetGroup = -1;
    draggedDivider = -1;
    // No command may reach back across a reset: each holds uids and keys of
    // the model it was made on.
    history.clear();
}

void ZovEditModel::newZov() {
    resetAll();
    name = kPlaceholderName;
    channels.push_back(directChannel());
    articulations.push_back(firstArticulation());
    for (const char* groupName : kPlaceholderGroups) {
        Band band;
        // Group ids keep counting across resets, so an id from an earlier library does not match a
        // group made here.
        band.id = nextBandId++;
        band.name = groupName;
        bandIds.push_back(band.id);
        bands.push_back(std::move(band));
    }
    // Three dividers separate the four groups; the solver below turns them into one impulse per
    // group.
    bounds = {34, 68, 100};
    nextUid = 1;
    ++structureCount;
    ++editCount;
    ++sampleGeneration;
    ++sortGeneration;
    // Taken after `editCount` was raised, so a new library starts without unsaved changes.
    savedCount = editCount;
    const ImpulseSolution solved = solveImpulses(bounds);
    for (std::size_t i = 0; i < bands.size() && i < solved.impulses.size(); ++i) bands[i].impulse = solved.impulses[i];
    // The solver may hand back other dividers than it was given; the impulses belong to those, so
    // they are the ones to keep.
    if (solved.bounds != bounds) bounds = solved.bounds;
    refreshImpulseCache();
}

void ZovEditModel::openFromDataSource(ZovEditDataSource& source, ZovEditFailure& /*failure*/) {
    // Only the metadata is read here; the source's peak rows and path are not asked for.
    openFromModel(source.model());
}

void ZovEditModel::openFromModel(const fmt::Zov6Model& m) {
    resetAll();
    const fmt::MtadModel& mtad = m.mtad;
    name = mtad.name.value_or(std::string());
    drumType = static_cast<std::uint8_t>(lib::drumTypeFromString(mtad.drum_type.value_or(std::string())));

    // Channels.
    channels.reserve(std::max<std::size_t>(mtad.layers.size(), 1));
    for (std::size_t i = 0; i < mtad.layers.size(); ++i) {
        const fmt::LayerDef& layer = mtad.layers[i];
        NamedDef def;
        def.id = layer.id;
        def.name = layer.name ? *layer.name : "Layer " + std::to_string(layer.id);
        def.sourceIndex = static_cast<std::int32_t>(i);
        // Only the kinds 1 to 3 are rooms; any other stored kind is still kept in the field below.
        def.storedRoom = layer.kind && *layer.kind >= 1 && *layer.kind <= 3;
        def.storedKind = layer.kind;
        def.storedLevel = layer.level;
        channels.push_back(std::move(def));
    }
    // A library without channels still plays its samples as direct sound.
    if (channels.empty()) channels.push_back(directChannel());

    // Articulations.
    articulations.reserve(std::max<std::size_t>(mtad.articulations.size(), 1));
    for (std::size_t i = 0; i < mtad.articulations.size(); ++i) {
        const fmt::ArticulationDef& art = mtad.articulations[i];
        NamedDef def;
        def.id = art.id;
        def.name = art.name ? *art.name : "Art " + std::to_string(art.id);
        def.sourceIndex = static_cast<std::int32_t>(i);
        articulations.push_back(std::move(def));
    }
    // With at least one definition in each list, index 0, where unresolved references land, is
    // valid for every sample.
    if (articulations.empty()) articulations.push_back(firstArticulation());

    // Groups: slot b - 1 takes the last record with band id b, so groups
    // stand in id order whatever the records' order in the file.
    const std::size_t n = mtad.bands.size();
    // Records with the ids 2, 1, 2 give n = 3: slot 0 takes the second record, slot 1 the third,
    // and slot 2 stays null and gets defaults. The pointers refer into `m` and are used only
    // during this call.
    std::vector<const fmt::DynamicsBand*> slots(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const fmt::DynamicsBand& record = mtad.bands[i];
        // If no record trips this test, every slot holds the record from its own position, so
        // repeated and out-of-range ids are covered too.
        if (record.band != i + 1) bandRecordsIrregular = true;
        if (record.band >= 1 && record.band <= n) slots[record.band - 1] = &record;
    }
    bands.reserve(std::max<std::size_t>(n, 1));
    for (std::size_t i = 0; i < n; ++i) {
        Band band;
        band.id = nextBandId++;
        // The middle of the i-th of n equal parts: four groups get 0.125, 0.375, 0.625 and 0.875.
        const double even = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        if (slots[i] == nullptr) {
            band.name = "Band " + std::to_string(i + 1);
            band.impulse = even;
        } else {
            const fmt::DynamicsBand& record = *slots[i];
            band.fileRecord = record;
            band.name = record.name ? *record.name : "Band " + std::to_string(i + 1);
            // A stored impulse wins, then the middle of the stored limits (0.25 and 0.75 give
            // 0.5), and the even spacing comes last.
            if (auto stored = fmt::readGroupImpulse(record)) band.impulse = *stored;
            else if (record.lower && record.upper) band.impulse = (*record.lower + *record.upper) * 0.5;
            else band.impulse = even;
        }
        bandIds.push_back(band.id);
        bands.push_back(std::move(band));
    }
    // Samples are placed at group position k - 1 with k at least 1, so there must be one group
    // even when the file has none.
    if (n == 0) {
        Band band;
        band.id = nextBandId++;
        band.name = kSingleGroupName;
        band.impulse = 0.5;
        bandIds.push_back(band.id);
        bands.push_back(std::move(band));
    }
    // Has to come before the dividers, which are computed from this copy and not from the groups.
    refreshImpulseCache();
    bounds = boundsFromImpulses(impulses);

    // Samples, in row order, so that they first appear in row order.
    const auto channelById = firstIndexById(channels);
    // Built after the defaults were added, so the maps also cover a definition made here.
    const auto articulationById = firstIndexById(articulations);
    chips.reserve(m.samples.size());
    liveIndex.reserve(m.samples.size());
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
        const fmt::SmplEntry& row = m.samples[i];
        ZChip chip;
        chip.uid = row.uid;
        chip.name = row.name.value_or(std::string());
        chip.channel = resolve(channelById, channels, row.layer_id);
        chip.articulation = resolve(articulationById, articulations, row.articulation_id);
        // Band ids count from 1. With four groups an id of 9 becomes 4, a missing one becomes 1,
        // and 0 is raised to 1 below, which keeps k - 1 in range.
        std::uint64_t k = std::min<std::uint64_t>(row.band_id.value_or(1), bandIds.size());
        if (k == 0) k = 1;
        chip.band = bandIds[k - 1];
        chip.positionKey = takePositionKey();
        chip.level = row.rms ? *row.rms : (row.peak ? *row.peak : 0.0);
        chip.measurement = lib::hitsort::readMeasurement(row);
        chip.contentHash = row.plain_hash;
        if (auto links = fmt::readRoomLinks(row)) chip.roomLinks = *links;
        chip.sortLocked = lib::hitsort::readSortLock(row);
        chip.authored = true;
        chip.gain = row.gain.value_or(0.0);
        chip.tune = row.tune.value_or(0.0);
        chip.mute = row.mute.value_or(false);
        chip.solo = row.solo.value_or(false);
        chip.rate = row.rate.value_or(kDefaultRate);
        chip.bits = row.bits.value_or(kDefaultBits);
        chip.channels = row.channels.value_or(kDefaultChannels);
        chip.frames = row.frames.value_or(0);
        chip.playbackStart = row.playback_start.value_or(0);
        // Relies on `frames` being set above: without a stored end the range runs to the end of
        // the sample, the end being exclusive.
        chip.playbackEnd = row.playback_end.value_or(chip.frames);
        chip.sourceRow = static_cast<std::uint32_t>(i);

        maxOpenedUid = std::max(maxOpenedUid, chip.uid);
        // A uid may be live once only. A later row with the same uid takes
        // it over and the earlier one stays behind as a tombstone; leaving
        // both in the group indexes would show a sample the model cannot
        // reach and count it twice.
        auto earlier = liveIndex.find(chip.uid);
        if (earlier != liveIndex.end()) {
            // This also drops the uid from `attention`; attaching the later row puts it back if
            // that row's measurement is not usable.
            detachFromBand(chips[earlier->second]);
            liveIndex.erase(earlier);
            --liveCount;
        }
        const auto index = static_cast<std::uint32_t>(chips.size());
        // The size before the append is the new sample's index, and the uid is read before the
        // chip is moved from.
        liveIndex[chip.uid] = index;
        chips.push_back(std::move(chip));
        ZChip& placed = chips.back();
        // The group's position is known here; a file with very many groups
        // must not cost a search per sample.
        attachAtPosition(placed, static_cast<std::int32_t>(k - 1), placed.band, placed.positionKey);
        ++liveCount;
    }

    // New uids must lie above every uid in the file as well as its own counter: a highest uid of
    // 12 gives 13 with a stored counter of 5, and 20 with a stored counter of 20.
    nextUid = std::max(maxOpenedUid + 1, mtad.next_uid);
    ++structureCount;
    ++editCount;
    ++sampleGeneration;
    ++sortGeneration;
    // A library just opened has no unsaved changes.
    savedCount = editCount;
}

// ---- Storage primitives ----

void ZovEditModel::attachToBand(ZChip& chip, std::uint32_t bandId, std::uint64_t positionKey) {
    attachAtPosition(chip, bandPosition(bandId), bandId, positionKey);
}

void ZovEditModel::attachAtPosition(ZChip& chip, std::int32_t pos, std::uint32_t bandId, std::uint64_t positionKey) {
    chip.band = bandId;
    chip.positionKey = positionKey;
    if (pos < 0) return;
    // Callers attach the live chip itself, so its place in `chips` is its
    // live index; anything else is looked up (and must be live already).
    std::uint32_t chipIndex = 0;
    // A chip inside `chips` gets its index from its address alone, with no check that it is live,
    // so a tombstone must be entered in `liveIndex` before it is attached.
    if (!chips.empty() && &chip >= chips.data() && &chip < chips.data() + chips.size()) {
        chipIndex = static_cast<std::uint32_t>(&chip - chips.data());
    } else {
        auto live = liveIndex.find(chip.uid);
        if (live == liveIndex.end()) return;
        chipIndex = live->second;
    }
    // The list is chosen by channel and articulation, so both must have their final values before
    // the sample is attached.
    bands[static_cast<std::size_t>(pos)].index.attach(BandIndex::listKey(chip.channel, chip.articulation), positionKey,
                                                      chipIndex);
    // Keeps the next key above every attached one, so a sample given a fresh key sorts last:
    // attaching key 9 while the next is 4 makes it 10. The largest value is left out because
    // adding 1 would wrap to 0.
    if (positionKey != std::numeric_limits<std::uint64_t>::max()) {
        nextPositionKey = std::max(nextPositionKey, positionKey + 1);
    }
    if (measurementUsable(chip.measurement)) attention.erase(chip.uid);
    else attention.insert(chip.uid);
    ++sortGeneration;
}

void ZovEditModel::detachFromBand(const ZChip& chip) {
    // The index entry is found through the chip's group, channel, articulation and key, so these
    // must still be the ones it was attached with. To change one, detach first, then change it and
    // attach again.
    attention.erase(chip.uid);
    ++sortGeneration;
    const std::int32_t pos = bandPosition(chip.band);
    if (pos < 0) return;
    bands[static_cast<std::size_t>(pos)].index.remove(BandIndex::listKey(chip.channel, chip.articulation),
                                                      chip.positionKey);
}

void ZovEditModel::retireLive(std::uint64_t uid) {
    auto it = liveIndex.find(uid);
    // A uid that is not live changes nothing, so retiring twice does not lower `liveCount` twice.
    if (it == liveIndex.end()) return;
    // Must precede the erase, which ends the iterator that leads to the chip. Neither
    // `sampleGeneration` nor the group's redraw counter is touched here; that is left to the
    // caller.
    detachFromBand(chips[it->second]);
    liveIndex.erase(it);
    selection.erase(uid);
    if (anchorUid == uid) anchorUid = 0;
    --liveCount;
}

void ZovEditModel::applyBoundsAndImpulses(const std::vector<int>& newBounds, const std::vector<double>& newImpulses) {
    bounds = newBounds;
    // Stops at the shorter list: groups without a new value keep their impulse and surplus values
    // are ignored.
    for (std::size_t i = 0; i < bands.size() && i < newImpulses.size(); ++i) bands[i].impulse = newImpulses[i];
    refreshImpulseCache();
    groupsEdited = true;
    ++sortGeneration;
    // Every group counts as changed, even one whose impulse came out the same.
    for (const Band& band : bands) ++bandChanges[band.id];
}

void ZovEditModel::refreshImpulseCache() {
    impulses.clear();
    impulses.reserve(bands.size());
    for (const Band& band : bands) impulses.push_back(band.impulse);
}

void ZovEditModel::countBand(std::uint32_t bandId) {
    // The test keeps an unknown id from getting an entry, since operator[] would create one.
    if (bandPosition(bandId) >= 0) ++bandChanges[bandId];
}

void ZovEditModel::countAllBands() {
    for (const Band& band : bands) ++bandChanges[band.id];
}

void ZovEditModel::noteChanged(std::uint64_t uid) {
    // Uids are appended without a search, so one noted twice stands in the list twice.
    if (uid != 0) changedUids.push_back(uid);
}

// ---- Lookups ----

ZChip* ZovEditModel::liveChip(std::uint64_t uid) {
    auto it = liveIndex.find(uid);
    // The pointer leads into `chips`, so it must not be kept across adding a sample, which may
    // move the whole vector.
    return it == liveIndex.end() ? nullptr : &chips[it->second];
}

const ZChip* ZovEditModel::liveChip(std::uint64_t uid) const {
    auto it = liveIndex.find(uid);
    return it == liveIndex.end() ? nullptr : &chips[it->second];
}

std::int32_t ZovEditModel::bandPosition(std::uint32_t bandId) const {
    // A scan over all groups, with the result valid only while `bandIds` runs parallel to `bands`.
    // Positions shift when groups come or go, which is why samples store the id.
    for (std::size_t i = 0; i < bandIds.size(); ++i) {
        if (bandIds[i] == bandId) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// ---- Edits ----

bool ZovEditModel::runCmd(std::unique_ptr<ZovCmd> cmd) {
    // Counted before the command runs, so a command that reads `editCount` sees the raised value.
    ++editCount;
    ZovHistorySink& receiver = sink != nullptr ? *sink : history;
    // The command is given away here whatever the outcome, so the caller has only the returned
    // flag to go by.
    return receiver.performCmd(std::move(cmd), *this);
}

}  // namespace tw6::ui::zovedit::logic
