// Threads with stacks of their own size: the stack is the size asked for,
// the body runs, and the address space it took is free again once joined,
// also when the threads' work stopped for memory.
#include "format/SizedThread.h"

#include <gtest/gtest.h>

#include "support/AddressSpaceLimit.h"
#include "support/WaitFor.h"

#include <atomic>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "format/AddressSpace.h"
#include "format/FirstFailureRun.h"

namespace tw6::fmt {
namespace {

TEST(SizedThread, RunsItsBodyOnAStackOfTheSizeAskedFor) {
    for (const std::size_t asked : {std::size_t{64} << 10, kThreadStackBytes, std::size_t{3} << 20}) {
        SCOPED_TRACE(asked);
        std::size_t size = 0;
        SizedThread t([&] {
            pthread_attr_t attr;
            void* base = nullptr;
            if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
            ::pthread_attr_getstack(&attr, &base, &size);
            ::pthread_attr_destroy(&attr);
        }, asked);
        EXPECT_TRUE(t.joinable());
        t.join();
        EXPECT_FALSE(t.joinable());
        // The size asked for, the C library's own state and a guard page; a
        // stack of the C library's 8 MiB would be far more.
        EXPECT_GE(size, asked);
        EXPECT_LE(size, asked + (std::size_t{1} << 20));
    }
}

TEST(SizedThread, ADestroyedOrReplacedThreadIsJoinedFirst) {
    std::atomic<int> ran{0};
    {
        SizedThread a([&] { ++ran; });
        a = SizedThread([&] { ++ran; });
        SizedThread b(std::move(a));
        EXPECT_FALSE(a.joinable());  // NOLINT: moved from on purpose
        EXPECT_TRUE(b.joinable());
    }
    EXPECT_EQ(ran.load(), 2);
}

TEST(SizedThread, AStackThatDoesNotFitIsRefusedAndNothingStaysMapped) {
    const long before = tw6::test::mappedKb();
    // Larger than any address space has room for.
    EXPECT_THROW(SizedThread([] {}, std::size_t{1} << 62), std::system_error);
    EXPECT_NEAR(tw6::test::mappedKb(), before, 1024);
}

// The workers of an import that memory stopped, as the desktop runs them:
// once the run has returned, the address space is what it was, within
// 1 MiB. Threads of the C library's own kept their 8 MiB stacks mapped.
TEST(SizedThread, AfterWorkThatMemoryStoppedTheAddressSpaceIsFreeAgain) {
    useOneMallocArena();
    const long before = tw6::test::mappedKb();
    ASSERT_GT(before, 0);
    EXPECT_THROW(runUntilFirstFailure(64, 8,
                                      [](std::size_t, std::size_t) -> bool {
                                          // Each worker's step fills a little memory, then finds no more.
                                          std::vector<char> step(std::size_t{32} << 10, 'x');
                                          if (step.back() == 'x') throw std::bad_alloc();
                                          return true;
                                      }),
                 std::bad_alloc);
    EXPECT_NEAR(tw6::test::mappedKb(), before, 1024);
}


// A job's threads take their stacks beside the room kept free for the
// windows, whichever thread starts them: the message thread starts the
// workers of a save's export as well as the jobs. Refused, the work runs on
// the threads that did start, the calling thread at least.
TEST(SizedThread, AStackThatWouldTakeTheRoomKeptFreeIsRefusedWhereverTheThreadIsStarted) {
    if (tw6::test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = std::size_t{16} << 20;
    // Room for a stack, not for the room kept free besides.
    constexpr std::size_t kRoom = std::size_t{4} << 20;
    const auto startedWithin = [](bool fromJob) {
        std::atomic<bool> go{false}, done{false};
        bool started = false;
        const auto start = [&] {
            try {
                SizedThread([] {}).join();
                started = true;
            } catch (const std::system_error&) {
            }
        };
        SizedThread job;
        if (fromJob) job = SizedThread([&] {
            tw6::test::waitFor([&] { return go.load(); });
            start();
            done.store(true);
        });
        {
            const tw6::test::AddressSpaceLimit limit(kRoom);
            EXPECT_TRUE(limit.set);
            if (fromJob) {
                go.store(true);
                EXPECT_TRUE(tw6::test::waitFor([&] { return done.load(); }));
            } else {
                start();
            }
        }
        return started;
    };
    {
        const tw6::test::KeptFree kept(kKept);
        EXPECT_FALSE(startedWithin(false)) << "started from a thread that is not a job's";
        EXPECT_FALSE(startedWithin(true)) << "started from a job thread";
        std::size_t workersSeen = 0;
        {
            const tw6::test::AddressSpaceLimit limit(kRoom);
            ASSERT_TRUE(limit.set);
            std::atomic<std::size_t> highest{0};
            EXPECT_EQ(runUntilFirstFailure(64, 8,
                                           [&](std::size_t, std::size_t worker) {
                                               std::size_t seen = highest.load();
                                               while (worker > seen && !highest.compare_exchange_weak(seen, worker)) {
                                               }
                                               return true;
                                           }),
                      64u);
            workersSeen = highest.load() + 1;
        }
        EXPECT_EQ(workersSeen, 1u) << "workers started beside the room kept free";
    }
    EXPECT_TRUE(startedWithin(false)) << "refused with no room kept";
}

}  // namespace
}  // namespace tw6::fmt
