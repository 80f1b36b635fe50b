// The read-only questions the editor, the recipe tool and the save path ask
// of an edit, and the range selection.
#include <algorithm>
#include <numeric>

#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

namespace {

// Marks a channel that has no kind; being negative, it is ignored when kinds are marked as used.
constexpr int kNoKind = -1;
constexpr int kKindDirect = static_cast<int>(fmt::kLayerKindDirect);
constexpr int kKindCustom = static_cast<int>(fmt::kLayerKindCustom);
// Tried in this order, so the lowest free room goes first.
constexpr int kRoomKinds[] = {1, 2, 3};
// Stored kinds from here up do not fit the kind list and count as none.
constexpr std::uint64_t kKindLimit = std::uint64_t{1} << 31;

}  // namespace

// Gives one kind per channel, in list order, by settling fixed kinds first and sharing out the
// rest afterwards, so that a channel late in the list keeps its own kind and no earlier one is
// handed it as a free room. Outside import mode, stored kinds Custom, 1, Custom come out as
// Direct, 1, 2: the first Custom takes the unused Direct, and the second takes the first room that
// 1 left free.
std::vector<int> ZovEditModel::channelKinds(bool importMode) const {
    std::vector<int> kinds(channels.size(), kNoKind);
    std::vector<bool> used(kKindCustom + 1, false);  // kinds 0..6 handed out so far
    // Kinds outside the table, kNoKind among them, are skipped instead of indexing past it.
    auto use = [&](int kind) {
        if (kind >= 0 && kind < static_cast<int>(used.size())) used[static_cast<std::size_t>(kind)] = true;
    };
    auto firstFreeRoom = [&]() -> int {
        for (int r : kRoomKinds) {
            if (!used[static_cast<std::size_t>(r)]) return r;
        }
        return kNoKind;
    };
    std::vector<std::size_t> custom;   // file channels stored as Custom, outside import mode
    std::vector<std::size_t> pending;  // editor channels without a direct kind, outside import mode

    for (std::size_t i = 0; i < channels.size(); ++i) {
        const NamedDef& def = channels[i];
        if (def.sourceIndex == -1) continue;
        if (!importMode && def.storedKind && *def.storedKind == fmt::kLayerKindCustom) {
            custom.push_back(i);
            continue;
        }
        // A file channel without a stored kind reads as Direct in import mode and as Custom
        // otherwise. That Custom is final, because the redistribution below takes just the
        // channels whose Custom was stored.
        std::uint64_t kind = def.storedKind ? *def.storedKind : (importMode ? fmt::kLayerKindDirect : fmt::kLayerKindCustom);
        kinds[i] = kind >= kKindLimit ? kNoKind : static_cast<int>(kind);
        use(kinds[i]);
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const NamedDef& def = channels[i];
        if (def.sourceIndex != -1) continue;
        // The Direct channel the editor makes for a library without channels
        // (and the placeholder's) is Direct in both readings: import mode
        // must not turn it into a room.
        if (def.editorKind && *def.editorKind == fmt::kLayerKindDirect) {
            kinds[i] = kKindDirect;
            use(kKindDirect);
            continue;
        }
        // Left at kNoKind here, so the import pass below can give it a room.
        if (importMode) continue;
        if (def.editorKind && *def.editorKind < 4) {
            kinds[i] = static_cast<int>(*def.editorKind);
            use(kinds[i]);
        } else {
            pending.push_back(i);
        }
    }
    if (importMode) {
        // Also reaches file channels whose stored kind was too large. Once the three rooms are
        // taken, the remaining channels stay at kNoKind.
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (kinds[i] != kNoKind) continue;
            const int room = firstFreeRoom();
            if (room != kNoKind) {
                kinds[i] = room;
                use(room);
            }
        }
        return kinds;
    }
    std::size_t firstOther = 0;
    // The first Custom channel stands in for Direct when no other channel has that kind; the
    // others then start from index 1.
    if (!custom.empty() && !used[kKindDirect]) {
        kinds[custom.front()] = kKindDirect;
        use(kKindDirect);
        firstOther = 1;
    }
    for (std::size_t c = firstOther; c < custom.size(); ++c) {
        const int room = firstFreeRoom();
        kinds[custom[c]] = room != kNoKind ? room : kKindCustom;
        use(kinds[custom[c]]);
    }
    // Editor channels come after the file's Custom ones, so they get what rooms are left, and
    // kNoKind instead of Custom when there are none.
    for (std::size_t i : pending) {
        const int room = firstFreeRoom();
        if (room != kNoKind) {
            kinds[i] = room;
            use(room);
        }
    }
    return kinds;
}

// Returns indexes into the list, sorted by id; the stable sort keeps list order among equal ids.
std::vector<std::uint32_t> ZovEditModel::displayOrder(bool ofChannels) const {
    const std::vector<NamedDef>& list = defs(ofChannels);
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return list[a].id < list[b].id; });
    return order;
}

std::string ZovEditModel::displayName(const ZChip& chip, std::uint32_t row) const {
    if (!chip.name.empty()) return chip.name;
    const std::int32_t pos = bandPosition(chip.band);
    const std::string groupName = pos >= 0 ? bands[static_cast<std::size_t>(pos)].name : std::string("Sample");
    // The row is widened before 1 is added, so the largest 32-bit row does not wrap to 0. Row 0
    // shows as 1.
    return groupName + " " + std::to_string(static_cast<std::uint64_t>(row) + 1);
}

// Counts the visible chips of the band that stand before this one, by binary search, which relies
// on the index ranking them by ascending positionKey. With keys 10, 20, 30, a chip at 20 gets rank
// 1. A chip the filter hides gets the rank it would have, which may equal the visible count.
// Without a band the rank is 0.
std::uint32_t ZovEditModel::rankOf(const ZChip& chip) const {
    const std::int32_t pos = bandPosition(chip.band);
    if (pos < 0) return 0;
    const BandIndex& index = bands[static_cast<std::size_t>(pos)].index;
    const std::uint32_t v = index.visibleCount(filter);
    std::uint32_t lo = 0;
    std::uint32_t hi = v;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        BandIndex::Ref ref;
        if (index.selectRank(filter, mid, ref) && ref.positionKey < chip.positionKey) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Replaces the selection with the visible rows between the two chips, both ends included and in
// either order: ranks 5 and 2 take 4 rows from rank 2. If the band of `from` is not found, the
// selection ends up empty.
void ZovEditModel::selectRange(const ZChip& from, const ZChip& to) {
    const std::uint32_t a = rankOf(from);
    const std::uint32_t b = rankOf(to);
    const std::uint32_t lo = std::min(a, b);
    const std::uint32_t hi = std::max(a, b);
    std::vector<std::uint32_t> rows;
    const std::int32_t pos = bandPosition(from.band);
    if (pos >= 0) bands[static_cast<std::size_t>(pos)].index.slice(filter, lo, hi - lo + 1, rows);
    selection.clear();
    for (std::uint32_t chipIndex : rows) selection.insert(chips[chipIndex].uid);
}

// Offers the first room kind that has no channel (index -1, so one has to be made) or whose
// channels are all without live samples and not shown (the first of them in display order). One
// channel in use is enough to pass over its kind. When all three are in use, the last field is
// false.
RoomOffer ZovEditModel::nextRoomChannel() const {
    const std::vector<int> kinds = channelKinds(false);
    std::vector<std::uint64_t> samplesOn(channels.size(), 0);
    for (const auto& [uid, chipIndex] : liveIndex) {
        const std::uint32_t c = chips[chipIndex].channel;
        if (c < samplesOn.size()) ++samplesOn[c];
    }
    const std::vector<std::uint32_t> order = displayOrder(true);
    for (int r : kRoomKinds) {
        bool any = false;
        bool inUse = false;
        std::int32_t first = -1;
        for (std::uint32_t i : order) {
            if (kinds[i] != r) continue;
            if (!any) first = static_cast<std::int32_t>(i);
            any = true;
            if (samplesOn[i] != 0 || channels[i].shown) inUse = true;
        }
        if (!any) return RoomOffer{static_cast<std::uint32_t>(r), -1, true};
        if (!inUse) return RoomOffer{static_cast<std::uint32_t>(r), first, true};
    }
    return RoomOffer{0, 0, false};
}

bool ZovEditModel::hasEmptyGroups() const {
    // A fresh filter, not the model's current one, so that samples filtered from view do not make
    // their band count as empty.
    const FilterState all;
    for (const Band& band : bands) {
        if (band.index.visibleCount(all) == 0) return true;
    }
    std::vector<bool> channelUsed(channels.size(), false);
    std::vector<bool> articulationUsed(articulations.size(), false);
    for (const auto& [uid, chipIndex] : liveIndex) {
        const ZChip& chip = chips[chipIndex];
        if (chip.channel < channelUsed.size()) channelUsed[chip.channel] = true;
        if (chip.articulation < articulationUsed.size()) articulationUsed[chip.articulation] = true;
    }
    // An empty list of channels or articulations has no unused entry and does not count.
    if (std::find(channelUsed.begin(), channelUsed.end(), false) != channelUsed.end()) return true;
    return std::find(articulationUsed.begin(), articulationUsed.end(), false) != articulationUsed.end();
}

// Looks at live chips alone, so a replaced sample that has since left liveIndex no longer counts.
bool ZovEditModel::anyAudioReplaced() const {
    for (const auto& [uid, chipIndex] : liveIndex) {
        const ZChip& chip = chips[chipIndex];
        if (chip.audioVersion != chip.savedAudioVersion) return true;
    }
    return false;
}

// Null when no live chip has the uid. The pointer goes into chips itself, so do not hold it across
// changes to that container.
const ZChip* ZovEditModel::chipByUid(std::uint64_t uid) const {
    const auto at = liveIndex.find(uid);
    return at == liveIndex.end() ? nullptr : &chips[at->second];
}

}  // namespace tw6::ui::zovedit::logic
