/*
 * Checks an index that keeps one sorted list of position keys for each pair of channel and
 * articulation and shows the lists a filter selects as one run of rows in key order. Entries go in
 * through attach and are marked dead by remove, while visibleCount, rankUpTo, selectRank and slice
 * read the live ones. Small tests with fixed keys pin down the edges. The last test makes the same
 * random changes to the index and to a plain vector of entries, then compares the answers of both.
 */
#include "editing/BandIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

// Chip indices of every visible row, through slice.
std::vector<std::uint32_t> rows(const BandIndex& index, const FilterState& f) {
    // The count is far above what these tests hold, and slice stops at the last row.
    std::vector<std::uint32_t> out;
    index.slice(f, 0, 1000000, out);
    return out;
}

// Keys 5 (channel 0), 6 (channel 1) and 7 (channel 0); chip index = key.
BandIndex threeSamples() {
    // Key 6 lies in another list than 5 and 7, so the right row order only comes out if the lists
    // are merged by key.
    BandIndex index;
    index.attach(BandIndex::listKey(0, 0), 5, 5);
    index.attach(BandIndex::listKey(1, 0), 6, 6);
    index.attach(BandIndex::listKey(0, 0), 7, 7);
    return index;
}

TEST(BandIndex, EmptyGroup) {
    BandIndex index;
    const FilterState all;
    BandIndex::Ref ref;
    EXPECT_EQ(index.visibleCount(all), 0u);
    EXPECT_EQ(index.rankUpTo(all, 100), 0u);
    // Ranks count from 0, so with no rows even rank 0 is out of range.
    EXPECT_FALSE(index.selectRank(all, 0, ref));
    EXPECT_TRUE(rows(index, all).empty());
}

TEST(BandIndex, RowsFollowPositionKeysAcrossLists) {
    BandIndex index = threeSamples();
    const FilterState all;
    EXPECT_EQ(index.visibleCount(all), 3u);
    EXPECT_EQ(rows(index, all), (std::vector<std::uint32_t>{5, 6, 7}));
    // The stale 99 shows that slice replaces the contents of its output instead of appending. From
    // row 1 only two rows remain, so a count of 5 is cut to 2.
    std::vector<std::uint32_t> out{99};
    index.slice(all, 1, 5, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{6, 7}));
    index.slice(all, 1, 0, out);
    EXPECT_TRUE(out.empty());
    // A start equal to the row count gives an empty result.
    index.slice(all, 3, 1, out);
    EXPECT_TRUE(out.empty());

    BandIndex::Ref ref;
    ASSERT_TRUE(index.selectRank(all, 1, ref));
    EXPECT_EQ(ref.listKey, BandIndex::listKey(1, 0));
    EXPECT_EQ(ref.positionKey, 6u);
    EXPECT_EQ(ref.chipIndex, 6u);
    EXPECT_FALSE(index.selectRank(all, 3, ref));  // rank equal to the count

    // The filter holds channel, then articulation, and -1 lets any value pass. The last filter
    // matches nothing because channel 0 only has articulation 0 here.
    EXPECT_EQ(rows(index, {1, -1}), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(rows(index, {0, -1}), (std::vector<std::uint32_t>{5, 7}));
    EXPECT_EQ(rows(index, {0, 1}), (std::vector<std::uint32_t>{}));
}

TEST(BandIndex, RemovedKeyRevivesInPlace) {
    BandIndex index = threeSamples();
    const FilterState all;
    index.remove(BandIndex::listKey(1, 0), 6);
    EXPECT_EQ(index.visibleCount(all), 2u);
    EXPECT_EQ(rows(index, all), (std::vector<std::uint32_t>{5, 7}));
    // Only live keys count: of 5 and 6 just 5 is left, so the answer is 1.
    EXPECT_EQ(index.rankUpTo(all, 6), 1u);
    // Removing it again, or a key that was never there, changes nothing.
    index.remove(BandIndex::listKey(1, 0), 6);
    index.remove(BandIndex::listKey(1, 0), 8);
    index.remove(BandIndex::listKey(3, 0), 5);
    EXPECT_EQ(index.visibleCount(all), 2u);

    // The same key comes back with a new chip index, and the row returns to its old place between
    // 5 and 7.
    index.attach(BandIndex::listKey(1, 0), 6, 42);
    EXPECT_EQ(rows(index, all), (std::vector<std::uint32_t>{5, 42, 7}));
    EXPECT_EQ(index.lists.at(BandIndex::listKey(1, 0)).keys.size(), 1u);  // the entry was reused
}

TEST(BandIndex, KeyInsideAListRebuildsItsTree) {
    BandIndex index;
    const std::uint64_t lk = BandIndex::listKey(2, 3);
    index.attach(lk, 10, 1);
    index.attach(lk, 30, 3);
    // Key 20 comes after 30 and so has to go into the middle, where a fresh key would simply be
    // appended. The chip indices must move along with their keys.
    index.attach(lk, 20, 2);
    const BandIndex::List& list = index.lists.at(lk);
    EXPECT_EQ(list.keys, (std::vector<std::uint64_t>{10, 20, 30}));
    EXPECT_EQ(list.aliveBits.live, 3u);
    EXPECT_EQ(rows(index, {}), (std::vector<std::uint32_t>{1, 2, 3}));
    // The highest key seen, not the one attached last.
    EXPECT_EQ(index.maxKey, 30u);
}

TEST(BandIndex, HighArticulationBitsShareAList) {
    // The articulation fills the low 20 bits of the list key and the channel starts above them.
    // Bit 20 of the articulation is dropped, so 1 << 20 becomes 0 and (1 << 20) + 7 becomes 7.
    EXPECT_EQ(BandIndex::listKey(1, 1u << 20), BandIndex::listKey(1, 0));
    EXPECT_EQ(BandIndex::listKey(1, (1u << 20) + 7), BandIndex::listKey(1, 7));
    // The channel is widened before the shift: no bits are lost.
    EXPECT_EQ(BandIndex::listKey(0xFFFFFFFFu, 0) >> 20, 0xFFFFFFFFull);
}

// A plain list of entries and the rows a filter shows, for checking the index
// against under random changes.
struct Reference {
    // A dead entry can be revived until gone is set. After that its key belongs to a later entry
    // and this one is never made live again, so no key is live twice.
    struct Entry {
        std::uint32_t channel, articulation;
        std::uint64_t key;
        std::uint32_t chip;
        bool alive;
        bool gone;  // moved to another list; its key lives on there
    };
    std::vector<Entry> entries;

    // The pointers lead into entries and hold only until that vector grows.
    std::vector<const Entry*> visible(const FilterState& f) const {
        std::vector<const Entry*> out;
        for (const Entry& e : entries) {
            if (!e.alive) continue;
            if (f.channel >= 0 && e.channel != static_cast<std::uint32_t>(f.channel)) continue;
            if (f.articulation >= 0 && e.articulation != static_cast<std::uint32_t>(f.articulation)) continue;
            out.push_back(&e);
        }
        // Live keys are distinct, so the order has no ties and each rank has exactly one right
        // answer.
        std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key < b->key; });
        return out;
    }
};

// Draws its probes from the caller's generator, so changing their number also changes the random
// steps that follow.
void expectSame(const BandIndex& index, const Reference& ref, const FilterState& f, std::mt19937_64& rng,
                std::uint64_t keyCeiling) {
    const auto want = ref.visible(f);
    const auto n = static_cast<std::uint32_t>(want.size());
    ASSERT_EQ(index.visibleCount(f), n);
    // Runs up to and including n, so the first rank past the end is asked for as well and must be
    // refused.
    for (std::uint32_t r = 0; r <= n; ++r) {
        BandIndex::Ref got;
        const bool found = index.selectRank(f, r, got);
        ASSERT_EQ(found, r < n) << "rank " << r;
        if (found) {
            ASSERT_EQ(got.positionKey, want[r]->key);
            ASSERT_EQ(got.chipIndex, want[r]->chip);
            ASSERT_EQ(got.listKey, BandIndex::listKey(want[r]->channel, want[r]->articulation));
        }
    }
    for (int probe = 0; probe < 8; ++probe) {
        // Probes 0 to keyCeiling + 1. The caller passes its next unused key, so values below the
        // first key and above the last one occur too.
        const std::uint64_t k = rng() % (keyCeiling + 2);
        const auto expected = static_cast<std::uint32_t>(
            std::count_if(want.begin(), want.end(), [&](const Reference::Entry* e) { return e->key <= k; }));
        ASSERT_EQ(index.rankUpTo(f, k), expected) << "key " << k;
    }
    for (int probe = 0; probe < 4; ++probe) {
        // The start can be one past the row count and the count can be zero or too large, so cut
        // and empty slices are covered.
        const std::uint32_t from = static_cast<std::uint32_t>(rng() % (n + 2));
        const std::uint32_t count = static_cast<std::uint32_t>(rng() % (n + 3));
        std::vector<std::uint32_t> got;
        index.slice(f, from, count, got);
        std::vector<std::uint32_t> expected;
        // The sum is taken in 64 bits so that it cannot wrap.
        for (std::uint32_t r = from; r < n && r < std::uint64_t{from} + count; ++r) expected.push_back(want[r]->chip);
        ASSERT_EQ(got, expected) << "slice " << from << "+" << count;
    }
}

TEST(BandIndex, MatchesAPlainListUnderRandomChanges) {
    for (std::uint64_t seed : {1u, 2u, 3u, 77u}) {
        SCOPED_TRACE(seed);
        // Fixed seeds with plain remainders repeat the same steps on each run, so a failure can be
        // replayed from its seed and step.
        std::mt19937_64 rng(seed);
        BandIndex index;
        Reference ref;
        std::uint64_t nextKey = 1;
        std::uint32_t nextChip = 0;
        // Channels and articulations run from 0 to 2 below, so the filter on channel 5 must show
        // nothing.
        const FilterState filters[] = {{-1, -1}, {0, -1}, {2, -1}, {-1, 1}, {1, 0}, {2, 2}, {5, -1}};
        for (int step = 0; step < 600; ++step) {
            // Values 0 to 3 append. On a live entry 4 to 7 remove it and 8 or 9 do nothing; on a
            // dead one 4 to 8 revive it and 9 moves it, unless it is already gone.
            const unsigned op = rng() % 10;
            const std::uint32_t channel = rng() % 3;
            const std::uint32_t articulation = rng() % 3;
            // An empty list must append, because the pick below takes a remainder by its size.
            if (op < 4 || ref.entries.empty()) {
                // A new sample with a fresh key: appended.
                ref.entries.push_back({channel, articulation, nextKey, nextChip, true, false});
                index.attach(BandIndex::listKey(channel, articulation), nextKey, nextChip);
                ++nextKey;
                ++nextChip;
            } else {
                Reference::Entry& e = ref.entries[rng() % ref.entries.size()];
                if (e.alive && op < 8) {
                    index.remove(BandIndex::listKey(e.channel, e.articulation), e.key);
                    e.alive = false;
                } else if (!e.alive && !e.gone && op < 9) {
                    // Revived at its old key, under a new chip index.
                    e.chip = nextChip++;
                    index.attach(BandIndex::listKey(e.channel, e.articulation), e.key, e.chip);
                    e.alive = true;
                } else if (!e.alive && !e.gone) {
                    // Back at its old key in another list (a reassigned
                    // channel or articulation): inserted inside that list,
                    // or reviving a dead entry of that key left there before.
                    e.gone = true;
                    // Built before the push, which may reallocate the vector and leave e dangling;
                    // e is not used after it.
                    const Reference::Entry moved{channel, articulation, e.key, nextChip, true, false};
                    ref.entries.push_back(moved);
                    index.attach(BandIndex::listKey(channel, articulation), moved.key, moved.chip);
                    ++nextChip;
                }
            }
            // Comparing each step would be slow. Step 599 is no multiple of 25, so it is named to
            // have the final state checked.
            if (step % 25 == 0 || step == 599) {
                for (const FilterState& f : filters) {
                    SCOPED_TRACE(testing::Message() << "step " << step << " filter " << f.channel << ","
                                                    << f.articulation);
                    expectSame(index, ref, f, rng, nextKey);
                    // A failed ASSERT leaves only expectSame, so the loop has to be stopped here.
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
        // The tree of every list counts what its flags say.
        for (const auto& [key, list] : index.lists) {
            ASSERT_EQ(list.aliveBits.tree.size(), list.keys.size());
            ASSERT_TRUE(std::is_sorted(list.keys.begin(), list.keys.end()));
            std::int32_t running = 0;
            for (std::size_t i = 0; i < list.alive.size(); ++i) {
                // Flags 1, 0, 1 must give the prefixes 1, 1, 2, since prefix takes a number of
                // entries and not an index.
                running += list.alive[i];
                ASSERT_EQ(list.aliveBits.prefix(i + 1), running);
            }
            // The stored live count must equal the full sum, which is 0 for a list whose entries
            // are all dead.
            ASSERT_EQ(static_cast<std::int32_t>(list.aliveBits.live), running);
        }
    }
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
