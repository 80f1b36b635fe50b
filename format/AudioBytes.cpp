#include "format/AudioBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tw6::fmt::audiobytesdetail {

namespace {

// Below this a buffer takes only a few faults; advice would cost more than
// it saves.
constexpr std::size_t kPrefaultBytes = std::size_t{256} << 10;

}  // namespace

void prepareLargeBuffer(void* data, std::size_t bytes) noexcept {
    if (bytes < kPrefaultBytes) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    // Advice applies to whole pages; the partial pages at both ends may be
    // shared with neighbouring allocations and are left alone.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (last <= first) return;
    auto* at = reinterpret_cast<void*>(first);
    const std::size_t length = last - first;
    // Huge pages were measured here too: with the kernel compacting memory
    // on demand to find them, they cost more system time than they saved.
#ifdef MADV_POPULATE_WRITE
    (void)::madvise(at, length, MADV_POPULATE_WRITE);
#endif
}

}  // namespace tw6::fmt::audiobytesdetail
