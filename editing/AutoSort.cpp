#include "editing/AutoSort.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editing/ImportPlacement.h"
#include "editing/SampleEdits.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::lib::hitsort::FamilyRecord;
using tw6::lib::hitsort::Recommendation;

constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

Recommendation stay(const FamilyRecord& r) {
    Recommendation h;
    h.band = r.record.band;
    return h;
}

// An unclear sample that has a place goes to the group its place falls in, as
// an import files it: left in its old group it ends above louder samples or
// below softer ones once the dividers have moved. Its hint stays unclear. A
// sort-locked sample and one without a place keep theirs.
Recommendation filedByLevel(const FamilyRecord& r, Recommendation h, std::span<const int> bounds) {
    if (h.clear || r.record.sortLocked) return h;
    const std::optional<std::int32_t> group = maker::groupByLevel(h, bounds);
    if (!group) return h;
    h.band = static_cast<std::uint64_t>(*group);
    h.moved = h.band != r.record.band;
    return h;
}

// Whether a hint names the group its sample will be filed in: clear, or
// filed by its place.
bool filed(const FamilyRecord& r, const Recommendation& h) { return h.clear || (h.placed && !r.record.sortLocked); }

// Union-find over record indices; a joined set takes the representative of
// the set it is joined to.
class Units {
public:
    explicit Units(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
    }
    std::size_t find(std::size_t i) {
        std::size_t root = i;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[i] != root) i = std::exchange(parent_[i], root);
        return root;
    }
    void joinInto(std::size_t joined, std::size_t into) {
        const std::size_t a = find(joined), b = find(into);
        if (a != b) parent_[a] = b;
    }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace

void ZovEditModel::setHitMeasurement(std::uint64_t uid, const lib::hitsort::Measurement& m) {
    ZChip* chip = liveChip(uid);
    if (chip == nullptr) return;
    // A cancelled run says nothing about the audio: what was stored stays.
    if (m.cancelled) return;
    chip->measurement = m;
    if (measurementUsable(m))
        attention.erase(uid);
    else
        attention.insert(uid);
    ++sortGeneration;
    noteChanged(uid);
}

void ZovEditModel::prepareHitSort() const {
    if (hintGeneration == sortGeneration) return;
    hints.clear();
    units.clear();
    hintGeneration = sortGeneration;
    // While any sample is unmeasured no sample gets a hint: a sort over part
    // of the samples would place the rest wrongly once they are measured.
    if (!attention.empty()) return;

    std::unordered_map<std::uint32_t, std::uint64_t> groupPosition;
    for (std::size_t i = 0; i < bandIds.size(); ++i) groupPosition.emplace(bandIds[i], i);

    std::vector<FamilyRecord> records;
    records.reserve(liveCount);
    std::unordered_map<std::uint64_t, std::size_t> byUid;
    byUid.reserve(liveCount);
    for (const ZChip& chip : chips) {
        if (!isLive(chip.uid)) continue;  // tombstone
        const auto group = groupPosition.find(chip.band);
        if (group == groupPosition.end()) continue;
        FamilyRecord r;
        r.record.uid = chip.uid;
        r.record.family = chip.articulation;
        r.record.band = group->second;
        r.record.measurement = chip.measurement;
        r.record.sortLocked = chip.sortLocked;
        r.record.authored = chip.authored;
        r.channel = chip.channel;
        r.isRoom = chip.channel < channels.size() && channels[chip.channel].storedRoom;
        r.roomLinks = chip.roomLinks;
        // Uids must name one record each, or links and hints would land on
        // the wrong sample: then nothing is hinted at all.
        if (chip.uid == 0 || !byUid.emplace(chip.uid, records.size()).second) return;
        records.push_back(r);
    }

    const std::size_t n = records.size();
    std::vector<Recommendation> hint(n);
    for (std::size_t i = 0; i < n; ++i) hint[i] = stay(records[i]);

    std::vector<std::vector<std::size_t>> linkingDirects(n), neighbours(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (records[i].isRoom) continue;
        for (std::uint64_t link : records[i].roomLinks) {
            if (link == 0) continue;
            const auto it = byUid.find(link);
            if (it == byUid.end()) continue;
            const std::size_t j = it->second;
            auto& directs = linkingDirects[j];
            if (!records[j].isRoom || std::find(directs.begin(), directs.end(), i) != directs.end()) continue;
            directs.push_back(i);
            neighbours[i].push_back(j);
            neighbours[j].push_back(i);
        }
    }

    // Direct samples are sorted together whatever their channel; an unlinked
    // room sample with the other unlinked samples of its room channel.
    std::map<std::pair<bool, std::uint32_t>, std::vector<std::size_t>> sortingGroups;
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].isRoom)
            sortingGroups[{false, 0}].push_back(i);
        else if (linkingDirects[i].empty())
            sortingGroups[{true, records[i].channel}].push_back(i);
    }
    for (const auto& [key, members] : sortingGroups) {
        std::vector<lib::hitsort::Record> input;
        input.reserve(members.size());
        for (std::size_t i : members) input.push_back(records[i].record);
        const auto out = lib::hitsort::recommend(input, bounds);
        for (std::size_t k = 0; k < members.size() && k < out.size(); ++k)
            hint[members[k]] = filedByLevel(records[members[k]], out[k], bounds);
    }

    // A locked room that its direct would leave holds its whole unit in
    // place: moving the direct alone would split a pair the user fixed.
    std::vector<bool> visited(n, false);
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < n; ++i) {
        if (!records[i].isRoom || !records[i].record.sortLocked) continue;
        const bool leaves = std::any_of(linkingDirects[i].begin(), linkingDirects[i].end(),
                                        [&](std::size_t d) { return hint[d].band != records[i].record.band; });
        if (leaves) stack.push_back(i);
    }
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (visited[i]) continue;
        visited[i] = true;
        hint[i] = stay(records[i]);
        for (std::size_t j : neighbours[i]) {
            if (!visited[j]) stack.push_back(j);
        }
    }

    // A linked room follows its directs when they agree on a group; it is as
    // clear as the least clear of them.
    for (std::size_t u = 0; u < n; ++u) {
        const auto& directs = linkingDirects[u];
        if (directs.empty() || visited[u] || records[u].record.sortLocked) continue;
        const Recommendation& first = hint[directs.front()];
        const bool agree = std::all_of(directs.begin(), directs.end(), [&](std::size_t d) {
            return filed(records[d], hint[d]) && hint[d].band == first.band;
        });
        if (!agree) continue;
        Recommendation h;
        h.band = first.band;
        h.position = first.position;
        h.clear = std::all_of(directs.begin(), directs.end(), [&](std::size_t d) { return hint[d].clear; });
        h.moved = first.band != records[u].record.band;
        hint[u] = h;
    }

    Units unitSets(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (records[i].isRoom) continue;
        for (std::uint64_t link : records[i].roomLinks) {
            if (link == 0) continue;
            const auto it = byUid.find(link);
            if (it != byUid.end() && records[it->second].isRoom) unitSets.joinInto(it->second, i);
        }
    }

    hints.reserve(n);
    units.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        hints.emplace(records[i].record.uid, hint[i]);
        units.emplace(records[i].record.uid, records[unitSets.find(i)].record.uid);
    }
}

std::size_t ZovEditModel::autoSort(bool step) {
    prepareHitSort();
    std::vector<MoveSamplesCmd::Rec> moves;
    std::optional<std::uint64_t> chosenUnit;
    for (const ZChip& chip : chips) {
        if (!isLive(chip.uid)) continue;  // tombstone
        const auto h = hints.find(chip.uid);
        if (h == hints.end() || !h->second.moved) continue;
        if (step) {
            const auto u = units.find(chip.uid);
            const std::uint64_t unit = u == units.end() ? chip.uid : u->second;
            if (!chosenUnit) chosenUnit = unit;
            if (unit != *chosenUnit) continue;
        }
        if (h->second.band >= bandIds.size()) continue;
        const std::uint32_t target = bandIds[h->second.band];
        if (target == chip.band) continue;
        MoveSamplesCmd::Rec rec;
        rec.uid = chip.uid;
        rec.fromBand = chip.band;
        rec.fromKey = chip.positionKey;
        rec.toBand = target;
        rec.toKey = takePositionKey();
        rec.setLock = false;
        moves.push_back(rec);
    }
    // Nothing to move runs no command, so the history gets no empty step.
    if (moves.empty()) return 0;
    const std::size_t count = moves.size();
    auto cmd = std::make_unique<MoveSamplesCmd>();
    cmd->entries = std::move(moves);
    return runCmd(std::move(cmd)) ? count : 0;
}

}  // namespace tw6::ui::zovedit::logic
