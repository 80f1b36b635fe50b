// Threads with stacks of their own size: the stack is the size asked for,
// the body runs, and the address space it took is free again once joined,
// also when the threads' work stopped for memory.
#include "format/SizedThread.h"

#include <gtest/gtest.h>

#include "support/AddressSpaceLimit.h"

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

}  // namespace
}  // namespace tw6::fmt
