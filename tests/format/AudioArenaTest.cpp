#include "format/AudioArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace tw6::fmt {
namespace {

struct Handed {
    std::uint8_t* data;
    std::size_t bytes;
    std::uint8_t mark;
};

// Buffers handed out on several threads at once, across many blocks, never
// share a byte and keep what was written into them until the arena goes.
TEST(AudioArena, BuffersFromManyThreadsNeverOverlap) {
    AudioArena arena(std::size_t{4} << 20);
    constexpr int kThreads = 8;
    constexpr int kEach = 60;
    std::vector<std::vector<Handed>> handed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Sizes from nothing to past a quarter block (a block of its own).
                const std::size_t bytes = static_cast<std::size_t>((t * 7919 + i * 104729) % (1300 << 10));
                auto* p = static_cast<std::uint8_t*>(arena.allocate(bytes));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
                const auto mark = static_cast<std::uint8_t>(t * kEach + i);
                std::memset(p, mark, bytes);
                handed[t].push_back({p, bytes, mark});
            }
        });
    for (auto& t : threads) t.join();

    std::vector<Handed> all;
    for (const auto& h : handed) all.insert(all.end(), h.begin(), h.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    std::sort(all.begin(), all.end(), [](const Handed& a, const Handed& b) { return a.data < b.data; });
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_LT(all[i].data, all[i + 1].data) << "two buffers at one address";
        EXPECT_LE(all[i].data + all[i].bytes, all[i + 1].data) << "buffers overlap";
    }
    for (const Handed& h : all)
        EXPECT_TRUE(std::all_of(h.data, h.data + h.bytes, [&](std::uint8_t b) { return b == h.mark; }));
    EXPECT_GE(arena.reservedBytes(), std::size_t{4} << 20);
}

TEST(AudioArena, SizesAtTheEdges) {
    AudioArena arena(std::size_t{4} << 20);
    void* a = arena.allocate(0);
    void* b = arena.allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A sample longer than a whole block gets memory of its own.
    const std::size_t longBytes = std::size_t{9} << 20;
    auto* p = static_cast<std::uint8_t*>(arena.allocate(longBytes));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[longBytes - 1] = 2;
    EXPECT_EQ(p[0] + p[longBytes - 1], 3);
    EXPECT_GE(arena.reservedBytes(), longBytes);
    // More than any machine has is refused, not wrapped round.
    EXPECT_EQ(arena.allocate(std::numeric_limits<std::size_t>::max() / 2 + 1), nullptr);
    EXPECT_EQ(arena.allocate(std::numeric_limits<std::size_t>::max()), nullptr);
}

}  // namespace
}  // namespace tw6::fmt
