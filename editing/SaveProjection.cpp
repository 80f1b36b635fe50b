#include "editing/SaveProjection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "analysis/DrumType.h"
#include "analysis/HitMeasurement.h"
#include "editing/ZovEditModel.h"
#include "format/AudioPayload.h"
#include "format/Container.h"
#include "format/SmplChunk.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::ArticulationDef;
using tw6::fmt::DynamicsBand;
using tw6::fmt::LayerDef;
using tw6::fmt::RawKv;
using tw6::fmt::SmplEntry;
using tw6::fmt::Zov6Model;

// The physical-profile chunk: every save computes it afresh from the written
// audio, so a stale copy must never be carried into the new file.
constexpr tw6::fmt::ChunkType kPhysicalProfilesChunk = tw6::fmt::makeChunkType("PHDM");

// The scale of group dividers: a divider d lies at d / 127 in the file.
constexpr double kDividerScale = 127.0;

// What an absent channel level means: room channels start silent, every
// other channel (and every channel made in the editor) at full level.
constexpr double kRoomLevelWhenAbsent = 0.0;
constexpr double kLevelWhenAbsent = 1.0;

void sortExtras(std::vector<RawKv>& extras) {
    std::stable_sort(extras.begin(), extras.end(), [](const RawKv& a, const RawKv& b) { return a.key < b.key; });
}

bool isRoomKind(std::uint64_t kind) { return kind >= 1 && kind <= 3; }

// Two levels are the same when equal, or both NaN: a NaN set in the editor
// over a stored NaN is no change.
bool sameLevel(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Writes the level set in the editor when it differs from what the
// definition already means, so an untouched definition stays byte for byte.
void applyLevel(LayerDef& def, const ZovEditModel::NamedDef& named, bool isNew) {
    if (!named.editedLevel) return;
    double stored = kLevelWhenAbsent;
    if (!isNew) {
        if (def.level)
            stored = *def.level;
        else if (def.kind && isRoomKind(*def.kind))
            stored = kRoomLevelWhenAbsent;
    }
    if (!sameLevel(*named.editedLevel, stored)) def.level = *named.editedLevel;
}

LayerDef newChannel(const ZovEditModel::NamedDef& named) {
    LayerDef def;
    def.id = named.id;
    def.name = named.name;
    // The real kind is stored by the save path once every channel's kind is
    // known; until then a channel made here is nothing more specific.
    def.kind = tw6::fmt::kLayerKindCustom;
    applyLevel(def, named, true);
    return def;
}

ArticulationDef newArticulation(const ZovEditModel::NamedDef& named) {
    ArticulationDef def;
    def.id = named.id;
    def.name = named.name;
    return def;
}

bool insideList(std::int32_t sourceIndex, std::size_t size) {
    return sourceIndex >= 0 && static_cast<std::size_t>(sourceIndex) < size;
}

void projectDrumType(const ZovEditModel& model, const Zov6Model& source, Zov6Model& out) {
    const auto stored = tw6::lib::drumTypeFromString(source.mtad.drum_type.value_or(std::string()));
    const auto edited = static_cast<tw6::lib::DrumType>(model.drumType);
    // A stored word that still means the edited type ("ride" on a cymbal
    // library) is the user's own and stays.
    if (stored == edited) return;
    out.mtad.drum_type = std::string(tw6::lib::drumTypeWord(edited));
}

void projectGroups(const ZovEditModel& model, const Zov6Model& source, Zov6Model& out) {
    // The source's records can be kept only when record k is group k. The
    // open puts each record into the group its id names, so records out of
    // 1..n order, repeated or out of range would leave rows naming groups
    // that the kept records do not define, or define differently.
    const bool keep = !model.groupsEdited && !model.bandRecordsIrregular &&
                      model.bands.size() == source.mtad.bands.size();
    if (keep) return;
    const std::size_t n = model.bands.size();
    std::vector<DynamicsBand> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& group = model.bands[i];
        DynamicsBand rec = group.fileRecord ? *group.fileRecord : DynamicsBand{};
        rec.band = i + 1;
        // A record stored without a name is shown as "Band <id>"; while the
        // user keeps that name it stays unstored, as the file had it.
        const bool keepUnnamed = group.fileRecord && !group.fileRecord->name &&
                                 group.name == "Band " + std::to_string(group.fileRecord->band);
        if (keepUnnamed)
            rec.name.reset();
        else
            rec.name = group.name;
        rec.lower = (i == 0 || i - 1 >= model.bounds.size()) ? 0.0 : model.bounds[i - 1] / kDividerScale;
        rec.upper = (i + 1 == n || i >= model.bounds.size()) ? 1.0 : model.bounds[i] / kDividerScale;
        std::erase_if(rec.extras, [](const RawKv& kv) { return kv.key == tw6::fmt::kGroupImpulseKey; });
        rec.extras.push_back(tw6::fmt::makeGroupImpulseKv(group.impulse));
        sortExtras(rec.extras);
        records.push_back(std::move(rec));
    }
    out.mtad.bands = std::move(records);
}

void projectDefinitions(const ZovEditModel& model, const Zov6Model& source, Zov6Model& out) {
    const auto& srcLayers = source.mtad.layers;
    const auto& srcArticulations = source.mtad.articulations;
    if (model.defsEdited) {
        std::vector<LayerDef> layers;
        for (std::uint32_t index : model.displayOrder(true)) {
            const auto& named = model.channels[index];
            if (insideList(named.sourceIndex, srcLayers.size())) {
                LayerDef def = srcLayers[static_cast<std::size_t>(named.sourceIndex)];
                def.id = named.id;
                applyLevel(def, named, false);
                layers.push_back(std::move(def));
            } else {
                layers.push_back(newChannel(named));
            }
        }
        std::vector<ArticulationDef> articulations;
        for (std::uint32_t index : model.displayOrder(false)) {
            const auto& named = model.articulations[index];
            if (insideList(named.sourceIndex, srcArticulations.size())) {
                ArticulationDef def = srcArticulations[static_cast<std::size_t>(named.sourceIndex)];
                def.id = named.id;
                articulations.push_back(std::move(def));
            } else {
                articulations.push_back(newArticulation(named));
            }
        }
        out.mtad.layers = std::move(layers);
        out.mtad.articulations = std::move(articulations);
        return;
    }

    for (const auto& named : model.channels) {
        if (insideList(named.sourceIndex, srcLayers.size()))
            applyLevel(out.mtad.layers[static_cast<std::size_t>(named.sourceIndex)], named, false);
    }
    for (std::size_t i = srcLayers.size(); i < model.channels.size(); ++i)
        out.mtad.layers.push_back(newChannel(model.channels[i]));
    for (std::size_t i = srcArticulations.size(); i < model.articulations.size(); ++i)
        out.mtad.articulations.push_back(newArticulation(model.articulations[i]));
}

// Ids a chip's row should carry.
struct RowIds {
    std::uint64_t band = 0;  // 1-based group position; 0 when the group is gone
    std::uint64_t layer = 0;
    std::uint64_t articulation = 0;
};

RowIds idsOf(const ZovEditModel& model, const ZChip& chip) {
    RowIds ids;
    const auto it = std::find(model.bandIds.begin(), model.bandIds.end(), chip.band);
    if (it != model.bandIds.end()) ids.band = static_cast<std::uint64_t>(it - model.bandIds.begin()) + 1;
    if (chip.channel < model.channels.size()) ids.layer = model.channels[chip.channel].id;
    if (chip.articulation < model.articulations.size()) ids.articulation = model.articulations[chip.articulation].id;
    return ids;
}

// Sets `field` to `value` unless the row already means that value, counting
// an absent field as `absent`; a field that is right is never added.
template <typename T>
void writeIfDiffers(std::optional<T>& field, const T& value, const T& absent) {
    if (field.value_or(absent) != value) field = value;
}

// A NaN gain or tune always differs, so it is always written.
void writeRealIfDiffers(std::optional<double>& field, double value) {
    const double current = field.value_or(0.0);
    if (std::isnan(value) || current != value) field = value;
}

void writeAudioFacts(SmplEntry& row, const ZChip& chip) {
    row.rate = chip.rate;
    row.bits = chip.bits;
    row.channels = chip.channels;
    row.frames = chip.frames;
    row.rms = chip.level;
    row.codec = tw6::fmt::kCodecRawPcm;
    row.audi_uid = chip.uid;
    row.audt_uid.reset();
}

// Hash, measurement and lock come last: the stored measurement records the
// row's hash, audio facts and playback range as they finally stand.
void writeSampleState(SmplEntry& row, const ZChip& chip) {
    if (chip.contentHash)
        row.plain_hash = *chip.contentHash;
    else
        row.plain_hash.reset();
    tw6::lib::hitsort::writeMeasurement(row, chip.measurement);
    tw6::lib::hitsort::writeSortLock(row, chip.sortLocked);
}

void updateRow(const ZovEditModel& model, const ZChip& chip, SmplEntry& row) {
    const RowIds ids = idsOf(model, chip);
    writeIfDiffers<std::uint64_t>(row.band_id, ids.band, 1);
    writeIfDiffers<std::uint64_t>(row.layer_id, ids.layer, 0);
    writeIfDiffers<std::uint64_t>(row.articulation_id, ids.articulation, 0);
    writeRealIfDiffers(row.gain, chip.gain);
    writeRealIfDiffers(row.tune, chip.tune);
    writeIfDiffers<bool>(row.mute, chip.mute, false);
    writeIfDiffers<bool>(row.solo, chip.solo, false);
    writeIfDiffers<std::uint64_t>(row.playback_start, chip.playbackStart, 0);
    writeIfDiffers<std::uint64_t>(row.playback_end, chip.playbackEnd, chip.frames);
    // An empty name in the editor means "none given", never "erase".
    if (!chip.name.empty()) writeIfDiffers<std::string>(row.name, chip.name, std::string());
    if (chip.audioVersion != chip.savedAudioVersion) writeAudioFacts(row, chip);
    writeSampleState(row, chip);
}

SmplEntry newRow(const ZovEditModel& model, const ZChip& chip) {
    const RowIds ids = idsOf(model, chip);
    SmplEntry row;
    row.uid = chip.uid;
    if (!chip.name.empty()) row.name = chip.name;
    row.layer_id = ids.layer;
    row.articulation_id = ids.articulation;
    row.band_id = ids.band;
    row.rate = chip.rate;
    row.bits = chip.bits;
    row.channels = chip.channels;
    row.frames = chip.frames;
    row.rms = chip.level;
    if (chip.gain != 0.0) row.gain = chip.gain;
    if (chip.tune != 0.0) row.tune = chip.tune;
    if (chip.mute) row.mute = true;
    if (chip.solo) row.solo = true;
    row.audi_uid = chip.uid;
    row.codec = tw6::fmt::kCodecRawPcm;
    if (chip.playbackStart != 0) row.playback_start = chip.playbackStart;
    if (chip.playbackEnd != chip.frames) row.playback_end = chip.playbackEnd;
    writeSampleState(row, chip);
    return row;
}

// After rows came or went, no row may name a sample that is not saved.
void clearDanglingReferences(const ZovEditModel& model, Zov6Model& out) {
    const auto live = [&](std::uint64_t uid) { return model.liveIndex.count(uid) != 0; };
    for (SmplEntry& row : out.samples) {
        if (row.direct_uid && !live(*row.direct_uid)) row.direct_uid.reset();
        auto links = tw6::fmt::readRoomLinks(row);
        if (!links) continue;
        bool changed = false;
        for (std::uint64_t& uid : *links) {
            if (uid != 0 && !live(uid)) {
                uid = 0;
                changed = true;
            }
        }
        if (!changed) continue;
        std::erase_if(row.extras, [](const RawKv& kv) { return kv.key == tw6::fmt::kSmplKeyRoomLinks; });
        row.extras.push_back(tw6::fmt::makeRoomLinksKv(*links));
        sortExtras(row.extras);
    }
}

}  // namespace

tw6::fmt::Result<Zov6Model> projectForSave(const ZovEditModel& model, const Zov6Model& source) {
    Zov6Model out = source;
    std::erase_if(out.preserved,
                  [](const tw6::fmt::PreservedChunk& c) { return c.type == kPhysicalProfilesChunk; });
    out.mtad.next_uid = model.nextUid;
    projectDrumType(model, source, out);
    projectGroups(model, source, out);
    projectDefinitions(model, source, out);

    std::unordered_set<std::uint64_t> sourceUids;
    sourceUids.reserve(source.samples.size());
    for (const SmplEntry& row : source.samples) sourceUids.insert(row.uid);

    // Rows of live samples are updated and compacted in place; the others go.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        const auto it = model.liveIndex.find(out.samples[i].uid);
        if (it == model.liveIndex.end()) continue;
        SmplEntry& row = out.samples[i];
        updateRow(model, model.chips[it->second], row);
        if (kept != i) out.samples[kept] = std::move(row);
        ++kept;
    }
    const bool dropped = kept != out.samples.size();
    out.samples.resize(kept);

    bool added = false;
    for (std::size_t i = 0; i < model.chips.size(); ++i) {
        const ZChip& chip = model.chips[i];
        const auto it = model.liveIndex.find(chip.uid);
        // Only the chip the live index points at: a tombstone never saves.
        if (it == model.liveIndex.end() || it->second != i || sourceUids.count(chip.uid) != 0) continue;
        out.samples.push_back(newRow(model, chip));
        added = true;
    }

    if (dropped || added) clearDanglingReferences(model, out);
    return tw6::fmt::Result<Zov6Model>::success(std::move(out));
}

}  // namespace tw6::ui::zovedit::logic
