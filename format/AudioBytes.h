// AudioBytes: a byte vector for decoded audio, whose every byte is written by
// a read or a decode before anything looks at it. Growing it leaves the new
// bytes uninitialised: zero-filling hundreds of megabytes only for a read to
// overwrite them would cost as much as the read. Large buffers are also
// faulted in ahead of use, in one call instead of one fault per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tw6::fmt {

namespace audiobytesdetail {
// Backs a fresh buffer of `bytes` bytes with memory before it is written:
// every page faulted in by one call. Only advice: a refusal leaves ordinary
// lazy paging.
void prepareLargeBuffer(void* data, std::size_t bytes) noexcept;
}  // namespace audiobytesdetail

// Default-initialises instead of value-initialising, so resize() does not
// clear. It allocates through the global operator new, so that an exhausted
// heap surfaces as std::bad_alloc like every other allocation here.
template <typename T>
struct UninitializedAllocator {
    using value_type = T;

    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = ::operator new(n * sizeof(T));
        audiobytesdetail::prepareLargeBuffer(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) { return true; }
};

using AudioBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

}  // namespace tw6::fmt
