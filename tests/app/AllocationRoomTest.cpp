// The room a worker's allocation leaves: under an address-space limit a
// large allocation of a worker that would take the room kept free for the
// windows fails, as memory running out does; a small one, or one of the
// thread that draws, is made.
#include "app/AllocationRoom.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "format/AddressSpace.h"
#include "format/SizedThread.h"
#include "support/AddressSpaceLimit.h"

namespace tw6::maker {
namespace {

TEST(AllocationRoom, AWorkersLargeAllocationLeavesTheRoomKeptFree) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    constexpr std::size_t kKept = std::size_t{16} << 20;
    constexpr std::size_t kLarge = std::size_t{8} << 20;
    setDrawingThread();
    fmt::keepAddressSpaceFree(kKept);
    {
        // Room for the large allocation, not for it and the room kept free.
        test::AddressSpaceLimit limit(kLarge + (std::size_t{4} << 20));
        ASSERT_TRUE(limit.set);
        const struct {
            const char* what;
            bool worker;
            std::size_t bytes;
            bool made;
        } cases[] = {
            {"a worker's large allocation", true, kLarge, false},
            {"a worker's small allocation", true, kCheckedAllocationBytes / 2, true},
            {"the drawing thread's large allocation", false, kLarge, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            void* p = nullptr;
            const auto allocate = [&] { p = allocateLeavingRoom(c.bytes); };
            if (c.worker) {
                fmt::SizedThread worker(allocate);
                worker.join();
            } else {
                allocate();
            }
            EXPECT_EQ(p != nullptr, c.made);
            std::free(p);
        }
    }
    fmt::keepAddressSpaceFree(0);
}

}  // namespace
}  // namespace tw6::maker
