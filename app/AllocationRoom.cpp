#include "app/AllocationRoom.h"

#include "format/AddressSpace.h"

#include <cstdint>
#include <cstdlib>

#if !defined(__SANITIZE_ADDRESS__)
// The C library's own allocator, under the name it keeps for it whatever
// replaces malloc.
extern "C" void* __libc_malloc(std::size_t bytes);
#endif

namespace tw6::maker {

namespace {

// The C library's allocator puts a header of 8 bytes before each block and
// rounds to 16: a block takes at most this much more than asked.
constexpr std::size_t kBlockOverheadBytes = 32;
// Blocks of 128 KiB or more (its starting threshold) it maps on their own,
// in whole pages.
constexpr std::size_t kOwnMappingBytes = std::size_t{128} << 10;
constexpr std::size_t kPageBytes = 4096;

}  // namespace

std::size_t allocationCharge(std::size_t bytes) noexcept {
    const std::size_t extra = bytes >= kOwnMappingBytes ? kPageBytes + kBlockOverheadBytes : kBlockOverheadBytes;
    return bytes > SIZE_MAX - extra ? SIZE_MAX : bytes + extra;
}

void* allocateLeavingRoom(std::size_t bytes) noexcept {
    if (!fmt::jobMayTake(allocationCharge(bytes))) return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
#else
    void* p = __libc_malloc(bytes == 0 ? 1 : bytes);
#endif
    fmt::jobTook();
    return p;
}

}  // namespace tw6::maker
