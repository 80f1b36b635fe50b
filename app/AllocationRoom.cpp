#include "app/AllocationRoom.h"

#include "format/AddressSpace.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <pthread.h>

namespace tw6::maker {

namespace {

std::atomic<pthread_t> gDrawingThread{};
std::atomic<bool> gDrawingThreadSet{false};

bool isDrawingThread() noexcept {
    return gDrawingThreadSet.load(std::memory_order_acquire) &&
           pthread_equal(gDrawingThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}

}  // namespace

void setDrawingThread() noexcept {
    gDrawingThread.store(pthread_self(), std::memory_order_relaxed);
    gDrawingThreadSet.store(true, std::memory_order_release);
}

void* allocateLeavingRoom(std::size_t bytes) noexcept {
    if (bytes >= kCheckedAllocationBytes && !isDrawingThread()) {
        try {
            fmt::requireAddressSpace(bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace tw6::maker
