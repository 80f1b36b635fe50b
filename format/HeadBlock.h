// HeadBlock: one allocation that holds the decoded heads an open keeps, each
// in a slice of its own. A thousand separate buffers each cost a mapping of
// their own and a first-touch fault per page; one block asks once, and may
// be backed by huge pages. Memory goes back to the system a huge page at a
// time, once every slice on it has been handed back (giving back less would
// split the huge page, which costs more than the memory is worth); the
// allocation goes when the block does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tw6::fmt {

class HeadBlock {
public:
    // One slice per size, in order. Like every allocation here, an
    // exhausted heap throws std::bad_alloc; sizes too large to add up
    // leave the block empty, and the caller keeps each head on its own.
    explicit HeadBlock(const std::vector<std::uint64_t>& sizes);
    HeadBlock(const HeadBlock&) = delete;
    HeadBlock& operator=(const HeadBlock&) = delete;
    ~HeadBlock();

    bool empty() const { return base_ == nullptr; }
    std::span<std::uint8_t> slice(std::size_t i) const { return slices_[i]; }
    // Slice `i` is read no more; each huge page it was the last live slice
    // on goes back to the system. Handing a slice back twice does nothing.
    void release(std::size_t i) noexcept;

private:
    // The huge pages (by index from the first one the block touches) that
    // slice i lies on.
    std::size_t firstRegion(std::size_t i) const;
    std::size_t lastRegion(std::size_t i) const;
    // The allocation's whole pages, [first, last): the only ones advice may touch.
    std::pair<std::uintptr_t, std::uintptr_t> wholePages() const;

    void* allocation_ = nullptr;
    std::size_t allocationBytes_ = 0;
    std::uint8_t* base_ = nullptr;
    std::vector<std::span<std::uint8_t>> slices_;
    std::vector<std::uint8_t> released_;       // per slice
    std::vector<std::uint32_t> liveInRegion_;  // per huge page: live slices on it
};

}  // namespace tw6::fmt
