#include "format/AudioArena.h"

#include "format/AddressSpace.h"
#include "format/AudioBytes.h"

#include <sys/mman.h>

#include <cstdint>

namespace tw6::fmt {

namespace {

// The size of a huge page on the machines this runs on; blocks are aligned
// to it so that every whole 2 MiB of a block can be one page.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Alignment of every buffer handed out: a cache line, enough for any
// vector load of floats.
constexpr std::size_t kBufferAlignment = 64;

std::size_t roundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

AudioArena::AudioArena(std::size_t blockBytes) : blockBytes_(roundUp(blockBytes, kHugePageBytes)) {}

AudioArena::~AudioArena() {
    for (const Block& block : blocks_) ::munmap(block.base, block.bytes);
}

AudioArena::Block AudioArena::reserve(std::size_t bytes) noexcept {
    // Mapped one huge page larger, then trimmed to a huge-page boundary.
    const std::size_t mapped = bytes + kHugePageBytes;
    // A job's blocks leave the room kept free, as its allocations do.
    void* raw = MAP_FAILED;
    {
        const JobMapping room(mapped);
        if (!room.granted()) return {};
        raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (raw == MAP_FAILED) return {};
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kHugePageBytes);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)::madvise(base, bytes, MADV_HUGEPAGE);
#endif
    return {base, bytes};
}

void* AudioArena::allocate(std::size_t bytes) noexcept {
    if (bytes > static_cast<std::size_t>(-1) / 2) return nullptr;
    const std::size_t wanted = roundUp(bytes == 0 ? 1 : bytes, kBufferAlignment);
    void* out = nullptr;
    {
        const std::lock_guard lock(mutex_);
        try {
            blocks_.reserve(blocks_.size() + 1);
        } catch (...) {
            return nullptr;
        }
        if (wanted > blockBytes_ / 4) {
            // A long sample gets a block of its own rather than leave most
            // of the current one unused.
            const Block own = reserve(roundUp(wanted, kHugePageBytes));
            if (own.base == nullptr) return nullptr;
            blocks_.push_back(own);
            out = own.base;
        } else {
            if (wanted > left_) {
                const Block block = reserve(blockBytes_);
                if (block.base == nullptr) return nullptr;
                blocks_.push_back(block);
                next_ = static_cast<char*>(block.base);
                left_ = block.bytes;
            }
            out = next_;
            next_ += wanted;
            left_ -= wanted;
        }
    }
    audiobytesdetail::prepareLargeBuffer(out, bytes);
    return out;
}

std::size_t AudioArena::reservedBytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const Block& block : blocks_) total += block.bytes;
    return total;
}

}  // namespace tw6::fmt
