#include "format/HeadBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tw6::fmt {
namespace {

std::uint8_t fillByte(std::size_t slice, std::size_t at) { return static_cast<std::uint8_t>(slice * 31 + at * 7 + 1); }

TEST(HeadBlock, SlicesAreApartAlignedAndSurviveTheirNeighboursRelease) {
    // Sizes that put slice edges inside pages, so a release must spare the
    // partial pages its neighbours share.
    const std::vector<std::uint64_t> sizes = {5000, 10000, 3 * 4096 + 7, 1, 70000, 0, 300};
    HeadBlock block(sizes);
    ASSERT_FALSE(block.empty());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto slice = block.slice(i);
        ASSERT_EQ(slice.size(), sizes[i]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slice.data()) % 64, 0u) << i;
        if (i > 0) {
            EXPECT_GE(slice.data(), block.slice(i - 1).data() + sizes[i - 1]) << i;
        }
        for (std::size_t at = 0; at < slice.size(); ++at) slice[at] = fillByte(i, at);
    }
    auto keptWhole = [&](std::size_t kept) {
        const auto slice = block.slice(kept);
        for (std::size_t at = 0; at < slice.size(); ++at)
            if (slice[at] != fillByte(kept, at)) return ::testing::AssertionFailure() << "slice " << kept << " byte " << at;
        return ::testing::AssertionSuccess();
    };
    block.release(1);
    block.release(4);
    block.release(4);  // twice: nothing more
    block.release(99);  // no such slice
    for (const std::size_t kept : {0u, 2u, 3u, 6u}) EXPECT_TRUE(keptWhole(kept));
}

TEST(HeadBlock, MemoryGoesBackAHugePageAtATimeAndOnlyWhenNothingOnItLives) {
    // Forty slices of 300 KB span several huge pages; freeing all but the
    // last leaves the last readable, and so do the frees in between.
    const std::vector<std::uint64_t> sizes(40, 300000);
    HeadBlock block(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (std::size_t at = 0; at < sizes[i]; at += 997) block.slice(i)[at] = fillByte(i, at);
    for (std::size_t i = 0; i + 1 < sizes.size(); i += 2) block.release(i);
    for (std::size_t i = 1; i + 1 < sizes.size(); i += 2) {
        for (std::size_t at = 0; at < sizes[i]; at += 997) ASSERT_EQ(block.slice(i)[at], fillByte(i, at)) << i;
        block.release(i);
    }
    const std::size_t last = sizes.size() - 1;
    for (std::size_t at = 0; at < sizes[last]; at += 997) ASSERT_EQ(block.slice(last)[at], fillByte(last, at));
}

TEST(HeadBlock, NothingToHoldIsAnEmptyBlock) {
    EXPECT_TRUE(HeadBlock({}).empty());
    EXPECT_TRUE(HeadBlock({0, 0}).empty());
}

}  // namespace
}  // namespace tw6::fmt
