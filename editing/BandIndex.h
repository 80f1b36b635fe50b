// The per-group index of samples behind a column of sample chips: for a
// channel and articulation filter it answers how many chips are visible,
// which sample stands in a visible row, which row a position key falls in and
// the samples of a window of rows, in logarithmic steps per (channel,
// articulation) list rather than by scanning the group.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tw6::ui::zovedit::logic {

// The editor's channel and articulation filter: an index into the model's
// channels or articulations, or -1 for all.
struct FilterState {
    std::int32_t channel = -1;
    std::int32_t articulation = -1;

    bool operator==(const FilterState&) const = default;
};

// Live counts over a list's alive flags, as a Fenwick (binary indexed) tree:
// node i (1-based) is stored at tree[i - 1] and sums the flags at positions
// i - lowbit(i) + 1 to i.
struct AliveBits {
    std::vector<std::int32_t> tree;
    std::uint32_t live = 0;

    // Adds one flag after the last.
    void append(bool alive);
    // Adds `delta` to the flag at the 0-based position `p`.
    void add(std::size_t p, std::int32_t delta);
    // The number of live flags among the first `i`.
    std::int32_t prefix(std::size_t i) const;
    // Builds the tree again from every flag, in order.
    void rebuild(const std::vector<std::uint8_t>& alive);
};

struct BandIndex {
    // One (channel, articulation) combination within the group. Entries are
    // never erased: a sample that leaves keeps its key as a dead entry, so
    // that it can come back at the same place.
    struct List {
        std::vector<std::uint64_t> keys;          // ascending position keys
        std::vector<std::uint32_t> chipIndices;   // index into the model's chips
        std::vector<std::uint8_t> alive;          // 1 live, 0 dead
        AliveBits aliveBits;
    };

    // A visible row found by selectRank.
    struct Ref {
        std::uint64_t listKey = 0;
        std::uint64_t positionKey = 0;
        std::uint32_t chipIndex = 0;
    };

    // Lists by list key, walked in ascending key order.
    std::map<std::uint64_t, List> lists;
    // Highest position key ever entered; never decreases.
    std::uint64_t maxKey = 0;

    // Articulation indices keep their low 20 bits: larger ones share a list
    // key with their low bits.
    static constexpr unsigned kArticulationBits = 20;
    static constexpr std::uint64_t kArticulationMask = (std::uint64_t{1} << kArticulationBits) - 1;

    // (channel << 20) | (articulation & 0xFFFFF), the channel widened first.
    static std::uint64_t listKey(std::uint32_t channel, std::uint32_t articulation);
    static bool matches(std::uint64_t listKey, const FilterState& filter);

    // Makes `chipIndex` live under `listKey` at `positionKey`: appended when
    // the key is past the list's last, revived in place when the key is there
    // but dead, inserted otherwise. The caller never attaches a key that is
    // live already.
    void attach(std::uint64_t listKey, std::uint64_t positionKey, std::uint32_t chipIndex);
    // The entry becomes dead; an absent or already dead entry is left alone.
    void remove(std::uint64_t listKey, std::uint64_t positionKey);

    std::uint32_t visibleCount(const FilterState& filter) const;
    // Visible rows whose position key is at most `positionKey`.
    std::uint32_t rankUpTo(const FilterState& filter, std::uint64_t positionKey) const;
    // The sample in visible row `rank` (0-based); false when there are not
    // more than `rank` rows.
    bool selectRank(const FilterState& filter, std::uint32_t rank, Ref& ref) const;
    // Chip indices of visible rows from..from+count-1 in row order, fewer when
    // the group ends first. `out` is emptied first.
    void slice(const FilterState& filter, std::uint32_t from, std::uint32_t count,
               std::vector<std::uint32_t>& out) const;
};

}  // namespace tw6::ui::zovedit::logic
