#include "format/HeadBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>

namespace tw6::fmt {

namespace {

// Slices start on cache lines, so that no two workers write one line.
constexpr std::uint64_t kSliceAlign = 64;

// The unit memory goes back in: the usual huge page.
constexpr std::uintptr_t kRegionBytes = std::uintptr_t{2} << 20;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

std::pair<std::uintptr_t, std::uintptr_t> HeadBlock::wholePages() const {
    // The page the allocation starts on also holds the allocator's own record.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return {(address(allocation_) + page - 1) / page * page, (address(allocation_) + allocationBytes_) / page * page};
}

HeadBlock::HeadBlock(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t total = 0;
    std::vector<std::uint64_t> at;
    at.reserve(sizes.size());
    for (const std::uint64_t size : sizes) {
        at.push_back(total);
        const std::uint64_t padded = (size + kSliceAlign - 1) / kSliceAlign * kSliceAlign;
        if (size > std::numeric_limits<std::uint64_t>::max() - kSliceAlign ||
            padded > std::numeric_limits<std::size_t>::max() - total)
            return;
        total += padded;
    }
    if (total == 0 || total > std::numeric_limits<std::size_t>::max() - kSliceAlign) return;
    // First: nothing may throw once the block is held.
    slices_.reserve(sizes.size());
    released_.assign(sizes.size(), 0);
    liveInRegion_.assign(static_cast<std::size_t>((total + kSliceAlign) / kRegionBytes + 2), 0);
    // Through operator new, so that running out of memory reads as it does
    // for every other buffer of the open.
    allocationBytes_ = static_cast<std::size_t>(total + kSliceAlign);
    allocation_ = ::operator new(allocationBytes_);
    base_ = reinterpret_cast<std::uint8_t*>((address(allocation_) + kSliceAlign - 1) / kSliceAlign * kSliceAlign);
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are not to be had, pages stay small.
    const auto [first, last] = wholePages();
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        slices_.emplace_back(base_ + at[i], static_cast<std::size_t>(sizes[i]));
        if (sizes[i] == 0) continue;
        for (std::size_t r = firstRegion(i); r <= lastRegion(i); ++r) ++liveInRegion_[r];
    }
}

std::size_t HeadBlock::firstRegion(std::size_t i) const {
    const std::uintptr_t origin = address(allocation_) / kRegionBytes;
    return static_cast<std::size_t>(address(slices_[i].data()) / kRegionBytes - origin);
}

std::size_t HeadBlock::lastRegion(std::size_t i) const {
    const std::uintptr_t origin = address(allocation_) / kRegionBytes;
    return static_cast<std::size_t>((address(slices_[i].data()) + slices_[i].size() - 1) / kRegionBytes - origin);
}

HeadBlock::~HeadBlock() { ::operator delete(allocation_); }

void HeadBlock::release(std::size_t i) noexcept {
    if (i >= slices_.size() || released_[i] || slices_[i].empty()) return;
    released_[i] = 1;
    const auto [floor, ceiling] = wholePages();
    const std::uintptr_t origin = address(allocation_) / kRegionBytes * kRegionBytes;
    for (std::size_t r = firstRegion(i); r <= lastRegion(i); ++r) {
        if (--liveInRegion_[r] != 0) continue;
        const std::uintptr_t first = std::max(floor, origin + r * kRegionBytes);
        const std::uintptr_t last = std::min(ceiling, origin + (r + 1) * kRegionBytes);
        if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

}  // namespace tw6::fmt
