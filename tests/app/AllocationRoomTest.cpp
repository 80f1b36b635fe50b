// The room a job thread's allocation leaves: under an address-space limit an
// allocation of a job thread, large or small, that would take the room kept
// free for the windows fails, as memory running out does; one of any other
// thread (the message thread, a thread of the toolkit) is made.
#include "format/AllocationRoom.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "format/AddressSpace.h"
#include "format/SizedThread.h"
#include "support/AddressSpaceLimit.h"
#include "support/MemoryFill.h"
#include "support/WaitFor.h"

namespace tw6::maker {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

enum class Thread { Job, Toolkit, Message };

// Waits until `flag` is set, a minute at most; whether it is.
bool waitFor(const std::atomic<bool>& flag) {
    return test::waitFor([&] { return flag.load(); });
}

// Whether `bytes` are allocated on a thread of the kind, under a limit
// leaving `room`. The thread is started (its stack mapped) before the limit
// is set, and allocates once it is.
bool madeOn(Thread who, std::size_t bytes, std::size_t room) {
    std::atomic<bool> ready{false}, go{false}, done{false};
    void* p = nullptr;
    const auto allocate = [&] {
        ready.store(true);
        waitFor(go);
        p = allocateLeavingRoom(bytes);
        done.store(true);
    };
    fmt::SizedThread job;
    if (who == Thread::Job) job = fmt::SizedThread(allocate);
    if (who == Thread::Toolkit) {
        EXPECT_TRUE(juce::Thread::launch(allocate));
    }
    if (who != Thread::Message) {
        EXPECT_TRUE(waitFor(ready));
    }
    {
        const test::AddressSpaceLimit limit(room);
        EXPECT_TRUE(limit.set);
        go.store(true);
        if (who == Thread::Message) allocate();
        EXPECT_TRUE(waitFor(done));
    }
    job.join();
    std::free(p);
    return p != nullptr;
}

TEST(AllocationRoom, AJobThreadLeavesTheRoomKeptFreeAndNoOtherThreadIsRefused) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 16 * kMiB;
    const test::KeptFree kept(kKept);
    const struct {
        const char* what;
        Thread who;
        std::size_t bytes;
        bool made;
    } cases[] = {
        {"a job thread's large allocation", Thread::Job, 8 * kMiB, false},
        {"a toolkit thread's large allocation", Thread::Toolkit, 8 * kMiB, true},
        {"the message thread's large allocation", Thread::Message, 8 * kMiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the large allocation, not for the kept room besides.
        EXPECT_EQ(madeOn(c.who, c.bytes, kKept + kMiB), c.made);
    }
    // With the room kept free besides, a job thread's allocations are made.
    EXPECT_TRUE(madeOn(Thread::Job, 8 * kMiB, kKept + 16 * kMiB));
    EXPECT_TRUE(madeOn(Thread::Job, 4096, kKept + 16 * kMiB));
}

constexpr std::size_t kSmall = 4000;
constexpr std::size_t kMostBlocks = 64 * 1024;  // 256 MiB of small blocks: more than any limit here

// Small blocks allocated until one is refused, `most` at most: through the
// program's own allocation functions, which this test program has.
std::vector<void*> fill(std::size_t most = kMostBlocks) { return test::fillMemory(kSmall, most); }

using test::freeAll;

// Small blocks cost address space only where they grow the heap: a job
// thread's growth stops short of the room kept free, so the message thread
// finds that room whatever the job took; once the job gives some back, its
// blocks are made again.
TEST(AllocationRoom, AJobThreadsSmallBlocksGrowTheHeapOnlyUpToTheRoomKeptFree) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 16 * kMiB;
    constexpr std::size_t kBeyond = 8 * kMiB;
    // The growth a refused block leaves in the heap (its page-rounded size
    // and the heap's top pad), which the room may lack in the address space.
    constexpr std::size_t kGrowthSlack = 256 * 1024;
    const test::KeptFree kept(kKept);
    std::atomic<bool> go{false}, filled{false}, checked{false}, done{false};
    std::vector<void*> jobBlocks;
    bool madeAgain = false;
    fmt::SizedThread job([&] {
        waitFor(go);
        jobBlocks = fill();
        filled.store(true);
        waitFor(checked);
        // Half given back: in the heap, beyond the room kept free.
        for (std::size_t i = 0; i < jobBlocks.size(); i += 2) {
            std::free(jobBlocks[i]);
            jobBlocks[i] = nullptr;
        }
        void* again = allocateLeavingRoom(kSmall);
        madeAgain = again != nullptr;
        std::free(again);
        freeAll(jobBlocks);
        done.store(true);
    });
    std::size_t jobBytes = 0;
    std::size_t messageBlocks = 0;
    {
        const test::AddressSpaceLimit limit(kKept + kBeyond);
        ASSERT_TRUE(limit.set);
        go.store(true);
        ASSERT_TRUE(waitFor(filled));
        jobBytes = jobBlocks.size() * kSmall;
        std::vector<void*> mine = fill((kKept - kGrowthSlack) / kSmall);
        messageBlocks = mine.size();
        freeAll(mine);
        checked.store(true);
        ASSERT_TRUE(waitFor(done));
    }
    job.join();
    EXPECT_LT(jobBytes, kBeyond) << "the job took the room kept free";
    EXPECT_GT(jobBytes, kBeyond / 2) << "the job stopped short of the room it had";
    EXPECT_EQ(messageBlocks, (kKept - kGrowthSlack) / kSmall) << "the message thread did not find the room kept free";
    EXPECT_TRUE(madeAgain) << "the job's blocks were still refused with room beyond the room kept free";
}

// A block the heap holds free costs no address space: a job thread takes it
// even where the address space has less than the room kept free, while a
// block it would map anew is refused.
TEST(AllocationRoom, AJobThreadsBlockFromTheHeapsFreeRoomIsNeverRefused) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 16 * kMiB;
    constexpr std::size_t kBlocks = 2048;
    const test::KeptFree kept(kKept);
    std::atomic<bool> ready{false}, go{false}, done{false};
    std::size_t madeFromHeap = 0;
    bool largeMade = true;
    fmt::SizedThread job([&] {
        // Every other block freed: the free ones lie between blocks in use,
        // where the heap keeps them.
        std::vector<void*> blocks = fill(kBlocks);
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
        ready.store(true);
        waitFor(go);
        std::vector<void*> again;
        for (std::size_t i = 0; i < kBlocks / 4; ++i)
            if (void* p = allocateLeavingRoom(kSmall)) again.push_back(p);
        madeFromHeap = again.size();
        void* large = allocateLeavingRoom(kMiB);
        largeMade = large != nullptr;
        std::free(large);
        freeAll(again);
        for (void* p : blocks) std::free(p);
        done.store(true);
    });
    ASSERT_TRUE(waitFor(ready));
    {
        const test::AddressSpaceLimit limit(kKept / 2);
        ASSERT_TRUE(limit.set);
        go.store(true);
        ASSERT_TRUE(waitFor(done));
    }
    job.join();
    EXPECT_EQ(madeFromHeap, kBlocks / 4);
    EXPECT_FALSE(largeMade);
}

// Runs `body` on a job thread once a limit leaving `room` is set (the
// thread and its stack are made before), under the room kept free.
void onJobThreadWithin(std::size_t room, const std::function<void()>& body) {
    std::atomic<bool> go{false}, done{false};
    fmt::SizedThread job([&] {
        waitFor(go);
        body();
        done.store(true);
    });
    {
        const test::AddressSpaceLimit limit(room);
        EXPECT_TRUE(limit.set);
        go.store(true);
        EXPECT_TRUE(waitFor(done));
    }
    job.join();
}

// Holes between a job's blocks are no room for a repaint's image, which is
// mapped on its own: a job that left holes and then took blocks too large
// for them stops where the address space alone still holds the room kept
// free, and the message thread then gets that room as one block.
TEST(AllocationRoom, AfterAJobLeftHolesTheMessageThreadGetsTheRoomKeptFreeInOneBlock) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 32 * kMiB;
    constexpr std::size_t kHoled = 10000;
    // Below the size the allocator maps on its own: taken from the heap's top.
    constexpr std::size_t kLarger = 100 * 1024;
    // The page of the block's header, and what the toolkit's and the test's
    // own threads allocate meanwhile.
    constexpr std::size_t kSlack = 256 * 1024;
    const test::KeptFree kept(kKept);
    std::atomic<bool> go{false}, filled{false}, checked{false}, done{false};
    std::size_t holed = 0;
    std::size_t larger = 0;
    std::size_t afterRefusal = 0;
    fmt::SizedThread job([&] {
        waitFor(go);
        // About 20 MB of holes between blocks in use.
        std::vector<void*> blocks = fill(kHoled);
        holed = blocks.size();
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
        std::vector<void*> more = test::fillMemory(kLarger, kMostBlocks);
        larger = more.size();
        // A refused block's growth of the heap is given back, not kept for
        // the job's next blocks.
        for (int i = 0; i < 64; ++i)
            if (void* p = allocateLeavingRoom(kLarger)) more.push_back(p);
        afterRefusal = more.size() - larger;
        filled.store(true);
        waitFor(checked);
        freeAll(more);
        freeAll(blocks);
        done.store(true);
    });
    bool roomInOneBlock = false;
    {
        const test::AddressSpaceLimit limit(kKept + 64 * kMiB);
        ASSERT_TRUE(limit.set);
        go.store(true);
        ASSERT_TRUE(waitFor(filled));
        void* image = allocateLeavingRoom(kKept - kSlack);
        roomInOneBlock = image != nullptr;
        std::free(image);
        checked.store(true);
        ASSERT_TRUE(waitFor(done));
    }
    job.join();
    EXPECT_EQ(holed, kHoled);
    EXPECT_GT(larger, 0u) << "the job found no room beyond the room kept free";
    EXPECT_EQ(afterRefusal, 0u) << "the job's blocks took the growth of the heap that was refused";
    EXPECT_TRUE(roomInOneBlock) << "the room kept free was counted from the heap's holes";
}

// A job thread's block that grows: one the allocator mapped on its own grows
// in place, so that its growth needs room for the growth alone, not for a
// copy beside it; one that does not fit is refused and stays as it was; a
// heap block is copied. Every block keeps what it held, and a call that
// succeeds leaves errno as it was.
TEST(AllocationRoom, AJobThreadsBlockGrowsInPlaceWhereItsGrowthLeavesTheRoomKeptFree) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 16 * kMiB;
    const test::KeptFree kept(kKept);
    const struct {
        const char* what;
        std::size_t from;
        std::size_t to;
        bool grown;
    } cases[] = {
        // A copy would take 48 MiB beside the room kept free, where 40 are left.
        {"a mapped block grown by its growth's room", 24 * kMiB, 48 * kMiB, true},
        {"a mapped block grown beyond the room", 24 * kMiB, 72 * kMiB, false},
        {"a mapped block shrunk", 24 * kMiB, kMiB, true},
        {"a heap block grown in the heap", 1000, 100 * 1024, true},
        {"a heap block grown into a mapping", 1000, 8 * kMiB, true},
        {"a heap block shrunk", 4000, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char* block = static_cast<char*>(std::malloc(c.from));
        ASSERT_NE(block, nullptr);
        std::memset(block, 'z', c.from);
        const std::size_t prefix = std::min(c.from, c.to);
        bool grown = false;
        int error = 0;
        bool held = false;
        onJobThreadWithin(kKept + 40 * kMiB, [&] {
            errno = EDOM;
            void* resized = std::realloc(block, c.to);
            error = errno;
            grown = resized != nullptr;
            if (grown) block = static_cast<char*>(resized);
            held = std::memchr(block, 0, prefix) == nullptr;
        });
        EXPECT_EQ(grown, c.grown);
        EXPECT_EQ(error, c.grown ? EDOM : ENOMEM);
        EXPECT_TRUE(held) << "the block lost what it held";
        std::free(block);
    }
}

// The meter of what a step takes counts a job thread's refused block as
// never made, so that what the step takes afterwards is counted in full.
TEST(AllocationRoom, ARefusedBlockIsNotCountedInWhatAStepTakes) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = 16 * kMiB;
    const test::KeptFree kept(kKept);
    bool refused = false;
    std::size_t peak = 0;
    onJobThreadWithin(kKept + 8 * kMiB, [&] {
        // The heap grown up to the room kept free, with one hole in it.
        std::vector<void*> blocks = fill();
        std::free(blocks[blocks.size() / 2]);
        blocks[blocks.size() / 2] = nullptr;
        {
            const AllocationPeak meter;
            void* larger = allocateLeavingRoom(100 * 1024);
            refused = larger == nullptr;
            std::free(larger);
            void* fromHole = allocateLeavingRoom(kSmall);
            peak = meter.bytes();
            std::free(fromHole);
        }
        freeAll(blocks);
    });
    EXPECT_TRUE(refused);
    EXPECT_GE(peak, kSmall);
}

}  // namespace
}  // namespace tw6::maker
