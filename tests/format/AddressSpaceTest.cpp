// The room an import's workers claim for their files is counted once,
// however many of them claim at the same moment: the room kept free for the
// window's repaints stays free, and a check made elsewhere does not count
// room that is promised to a claim.
#include "format/AddressSpace.h"

#include "support/AddressSpaceLimit.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace tw6::fmt {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFile = 32 * kMiB;  // the room of one worker's file
constexpr std::size_t kKept = 16 * kMiB;  // as the desktop program keeps free

using test::KeptFree;

using test::waitFor;

// Eight workers ask for the room of a file at once, where the address space
// holds four files beside the room kept free: four get it, the other four
// wait (a loop over the files would have found room for each in turn) and
// get it as the first ones end. None is refused and none takes the kept room.
TEST(AddressSpaceClaim, WorkersClaimingAtOnceTakeNoMoreThanTheRoomBesideWhatIsKeptFree) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    constexpr int kWorkers = 8;
    // As both programs do first: a thread's first allocation would otherwise
    // reserve an arena of 64 MiB under the limit.
    useOneMallocArena();
    const KeptFree kept(kKept);
    std::atomic<bool> go{false};
    std::atomic<bool> finish{false};
    std::atomic<int> holding{0};
    std::atomic<int> mostHolding{0};
    std::atomic<int> gotRoom{0};
    std::atomic<int> refused{0};
    // Every thread's stack is mapped before the limit is set.
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            go.wait(false);
            try {
                AddressSpaceClaim room(kFile);
                const int now = holding.fetch_add(1) + 1;
                int most = mostHolding.load();
                while (now > most && !mostHolding.compare_exchange_weak(most, now)) {
                }
                gotRoom.fetch_add(1);
                finish.wait(false);
                holding.fetch_sub(1);
            } catch (const std::bad_alloc&) {
                refused.fetch_add(1);
            }
        });
    }
    int holdingAtOnce = 0;
    std::size_t waitingAtOnce = 0;
    bool limited = false;
    {
        const test::AddressSpaceLimit limit(4 * kFile + kKept + kFile / 2);
        limited = limit.set;
        go.store(true);
        go.notify_all();
        // Every worker has asked: it holds its room, waits for room or was
        // refused.
        waitFor([&] {
            return holding.load() + static_cast<int>(addressSpaceClaimsWaiting()) + refused.load() == kWorkers;
        });
        holdingAtOnce = holding.load();
        waitingAtOnce = addressSpaceClaimsWaiting();
        finish.store(true);
        finish.notify_all();
        for (auto& worker : workers) worker.join();
    }
    ASSERT_TRUE(limited);
    EXPECT_EQ(holdingAtOnce, 4);
    EXPECT_EQ(waitingAtOnce, 4u);
    EXPECT_EQ(mostHolding.load(), 4);
    EXPECT_EQ(gotRoom.load(), kWorkers);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(addressSpaceClaimsWaiting(), 0u);
}

// Room another thread claimed is not free to a check until that thread has
// allocated it (then the address space shows it) or given it back; a
// thread's own claim is room for its own steps; a claim that cannot be had
// with no other claim to wait for fails at once.
TEST(AddressSpaceClaim, RoomClaimedElsewhereIsNotFreeUntilItIsUsedOrGivenBack) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    useOneMallocArena();
    const KeptFree kept(kKept);
    std::atomic<int> stage{0};
    const auto advanceTo = [&stage](int next) {
        stage.store(next);
        stage.notify_all();
    };
    const auto awaitStage = [&stage](int wanted) {
        for (int now = stage.load(); now != wanted; now = stage.load()) stage.wait(now);
    };
    std::thread other([&] {
        awaitStage(1);
        AddressSpaceClaim room(2 * kFile);
        advanceTo(2);
        awaitStage(3);
        // The claim's room allocated, and the claim told so.
        void* taken = ::mmap(nullptr, 2 * kFile, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        if (taken != MAP_FAILED) room.spend(2 * kFile);
        advanceTo(4);
        awaitStage(5);
        if (taken != MAP_FAILED) ::munmap(taken, 2 * kFile);
        room.release();
        advanceTo(6);
    });
    const auto fits = [](std::size_t bytes) {
        try {
            requireAddressSpace(bytes);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    bool limited = false;
    bool beforeAnyClaim = false, besideTheClaim = false, besideItsRest = false, besideTheUsedRoom = false,
         afterItsEnd = false, ownClaimIsOwnRoom = false, claimWithoutRoomFailed = false;
    {
        const test::AddressSpaceLimit limit(2 * kFile + kKept + kFile / 2);
        limited = limit.set;
        beforeAnyClaim = fits(2 * kFile);
        advanceTo(1);
        awaitStage(2);
        besideTheClaim = fits(kFile);      // 3 files with the claim: more than there is
        besideItsRest = fits(kFile / 4);   // what the claim leaves
        advanceTo(3);
        awaitStage(4);
        besideTheUsedRoom = fits(kFile / 4);  // counted once, by the address space
        advanceTo(5);
        awaitStage(6);
        afterItsEnd = fits(2 * kFile);
        {
            AddressSpaceClaim mine(2 * kFile);
            ownClaimIsOwnRoom = fits(kFile);
        }
        try {
            AddressSpaceClaim tooLarge(3 * kFile);
        } catch (const std::bad_alloc&) {
            claimWithoutRoomFailed = true;
        }
    }
    other.join();
    ASSERT_TRUE(limited);
    EXPECT_TRUE(beforeAnyClaim);
    EXPECT_FALSE(besideTheClaim);
    EXPECT_TRUE(besideItsRest);
    EXPECT_TRUE(besideTheUsedRoom);
    EXPECT_TRUE(afterItsEnd);
    EXPECT_TRUE(ownClaimIsOwnRoom);
    EXPECT_TRUE(claimWithoutRoomFailed);
}

}  // namespace
}  // namespace tw6::fmt
