// The room a job thread's allocation leaves: under an address-space limit an
// allocation of a job thread, large or small, that would take the room kept
// free for the windows fails, as memory running out does; one of any other
// thread (the message thread, a thread of the toolkit) is made.
#include "app/AllocationRoom.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "format/AddressSpace.h"
#include "format/SizedThread.h"
#include "support/AddressSpaceLimit.h"

namespace tw6::maker {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

enum class Thread { Job, Toolkit, Message };

// Waits until `flag` is set, a minute at most; whether it is.
bool waitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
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
        {"a job thread's small allocation", Thread::Job, 4096, false},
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

}  // namespace
}  // namespace tw6::maker
