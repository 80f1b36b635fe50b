/*
 * Keeps each list's keys, chip indices and alive flags as parallel arrays in ascending key order,
 * with a Fenwick tree counting the live ones. attach and remove change flags, tree and live count
 * together, since the queries read all three. Ranks come from adding prefix counts over the
 * matching lists; selectRank inverts that by bisecting key values, and slice starts at the key it
 * finds and merges the lists from there.
 */
#include "editing/BandIndex.h"

#include <algorithm>

namespace tw6::ui::zovedit::logic {

namespace {

// The lowest set bit, which is the number of flags node i sums: 12 (binary 1100) gives 4.
std::size_t lowbit(std::size_t i) { return i & (~i + 1); }

// Position of the first key not below `key`.
std::size_t lowerBound(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
    return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
}

}  // namespace

// ---- AliveBits ----

std::int32_t AliveBits::prefix(std::size_t i) const {
    std::int32_t sum = 0;
    // Clearing the lowest set bit jumps to the node ending just before this one's range: prefix(6)
    // adds node 6 (positions 5 to 6) and node 4 (1 to 4).
    for (std::size_t j = i; j > 0; j &= j - 1) sum += tree[j - 1];
    return sum;
}

void AliveBits::add(std::size_t p, std::int32_t delta) {
    const std::size_t n = tree.size();
    // Visits the nodes whose range holds the flag: in a tree of 8, p = 4 changes nodes 5, 6 and 8.
    // live is left to the caller.
    for (std::size_t j = p + 1; j <= n; j += lowbit(j)) tree[j - 1] += delta;
}

void AliveBits::append(bool alive) {
    // Node n + 1 covers positions (n & (n + 1)) + 1 to n + 1.
    const std::size_t n = tree.size();
    // With n = 5 the new node 6 covers positions 5 and 6: prefix(5) - prefix(4) gives the flag at
    // 5, and the new flag is added.
    const std::int32_t node = prefix(n) + (alive ? 1 : 0) - prefix(n & (n + 1));
    tree.push_back(node);
    if (alive) ++live;
}

void AliveBits::rebuild(const std::vector<std::uint8_t>& alive) {
    tree.clear();
    live = 0;
    tree.reserve(alive.size());
    for (std::uint8_t flag : alive) append(flag != 0);
}

// ---- BandIndex ----

std::uint64_t BandIndex::listKey(std::uint32_t channel, std::uint32_t articulation) {
    return (static_cast<std::uint64_t>(channel) << kArticulationBits) | (articulation & kArticulationMask);
}

bool BandIndex::matches(std::uint64_t key, const FilterState& filter) {
    const bool channelOk =
        filter.channel < 0 || (key >> kArticulationBits) == static_cast<std::uint64_t>(filter.channel);
    const bool articulationOk =
        filter.articulation < 0 || (key & kArticulationMask) == static_cast<std::uint64_t>(filter.articulation);
    return channelOk && articulationOk;
}

void BandIndex::attach(std::uint64_t key, std::uint64_t positionKey, std::uint32_t chipIndex) {
    List& list = lists[key];
    if (list.keys.empty() || list.keys.back() < positionKey) {
        // New and moved samples take fresh keys, so this is the common path.
        list.keys.push_back(positionKey);
        list.chipIndices.push_back(chipIndex);
        list.alive.push_back(1);
        list.aliveBits.append(true);
    } else {
        // The last key is at least positionKey here, so p is a valid index.
        const std::size_t p = lowerBound(list.keys, positionKey);
        if (list.keys[p] == positionKey) {
            if (list.alive[p] == 0) {
                list.alive[p] = 1;
                list.chipIndices[p] = chipIndex;
                list.aliveBits.add(p, +1);
                ++list.aliveBits.live;
            }
            // A live entry under this key is a caller fault; leaving it keeps
            // the counts consistent.
        } else {
            list.keys.insert(list.keys.begin() + static_cast<std::ptrdiff_t>(p), positionKey);
            list.chipIndices.insert(list.chipIndices.begin() + static_cast<std::ptrdiff_t>(p), chipIndex);
            list.alive.insert(list.alive.begin() + static_cast<std::ptrdiff_t>(p), 1);
            // Later flags have shifted by one, so their nodes would sum the wrong ranges; the tree
            // is built anew.
            list.aliveBits.rebuild(list.alive);
        }
    }
    maxKey = std::max(maxKey, positionKey);
}

void BandIndex::remove(std::uint64_t key, std::uint64_t positionKey) {
    auto it = lists.find(key);
    if (it == lists.end() || it->second.keys.empty()) return;
    List& list = it->second;
    const std::size_t p = lowerBound(list.keys, positionKey);
    if (p == list.keys.size() || list.keys[p] != positionKey || list.alive[p] == 0) return;
    list.alive[p] = 0;
    list.aliveBits.add(p, -1);
    --list.aliveBits.live;
}

std::uint32_t BandIndex::visibleCount(const FilterState& filter) const {
    std::uint32_t total = 0;
    for (const auto& [key, list] : lists) {
        if (matches(key, filter)) total += list.aliveBits.live;
    }
    return total;
}

std::uint32_t BandIndex::rankUpTo(const FilterState& filter, std::uint64_t positionKey) const {
    std::uint32_t total = 0;
    for (const auto& [key, list] : lists) {
        if (!matches(key, filter)) continue;
        const auto u = static_cast<std::size_t>(
            std::upper_bound(list.keys.begin(), list.keys.end(), positionKey) - list.keys.begin());
        total += static_cast<std::uint32_t>(list.aliveBits.prefix(u));
    }
    return total;
}

bool BandIndex::selectRank(const FilterState& filter, std::uint32_t rank, Ref& ref) const {
    // Widened first, so the largest 32-bit rank does not wrap to 0.
    const std::uint64_t want = static_cast<std::uint64_t>(rank) + 1;
    if (rankUpTo(filter, maxKey) < want) return false;
    // Smallest position key p with at least rank + 1 visible rows up to it.
    std::uint64_t lo = 0;
    std::uint64_t hi = maxKey;
    // The count rises only at live keys, so lo ends on one: with live keys 10, 20 and 40, rank 1
    // wants 2 and ends at 20.
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (rankUpTo(filter, mid) >= want) hi = mid;
        else lo = mid + 1;
    }
    for (const auto& [key, list] : lists) {
        if (!matches(key, filter)) continue;
        const std::size_t p = lowerBound(list.keys, lo);
        // Another matching list may hold the same key as a dead entry, so the flag is checked too.
        if (p < list.keys.size() && list.keys[p] == lo && list.alive[p] != 0) {
            ref = Ref{key, lo, list.chipIndices[p]};
            return true;
        }
    }
    return false;
}

void BandIndex::slice(const FilterState& filter, std::uint32_t from, std::uint32_t count,
                      std::vector<std::uint32_t>& out) const {
    out.clear();
    if (count == 0) return;
    Ref first;
    if (!selectRank(filter, from, first)) return;

    struct Cursor {
        const List* list;
        std::size_t at;
    };
    std::vector<Cursor> cursors;
    for (const auto& [key, list] : lists) {
        if (matches(key, filter)) cursors.push_back({&list, lowerBound(list.keys, first.positionKey)});
    }
    bool taken = false;
    std::uint64_t lastKey = 0;
    while (out.size() < count) {
        // Each round moves every cursor past dead and already taken keys, then takes the smallest
        // key left. taken is needed because lastKey starts at 0, which is itself a possible key.
        const Cursor* best = nullptr;
        for (Cursor& c : cursors) {
            const List& l = *c.list;
            while (c.at < l.keys.size() && (l.alive[c.at] == 0 || (taken && l.keys[c.at] <= lastKey))) ++c.at;
            if (c.at < l.keys.size() && (best == nullptr || l.keys[c.at] < best->list->keys[best->at])) best = &c;
        }
        if (best == nullptr) return;
        out.push_back(best->list->chipIndices[best->at]);
        lastKey = best->list->keys[best->at];
        taken = true;
    }
}

}  // namespace tw6::ui::zovedit::logic
