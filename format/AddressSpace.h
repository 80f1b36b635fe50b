// A check for room in the address space, made before a step that cannot
// survive an allocation that fails: FFTW's planner asserts, and the C
// decoders of audio files dereference what their allocator failed to give.
// Where such a step would run out, the caller fails cleanly instead.
#pragma once

#include "format/Result.h"

#include <cstddef>
#include <cstdint>

namespace tw6::fmt {

// Whether `bytes` of address space can be had now: mapped and unmapped
// again, never touched. An address-space limit (ulimit -v) refuses the
// mapping exactly as it would refuse the step's own allocations. Only a
// sign: other threads may take the room a moment later.
bool addressSpaceAvailable(std::size_t bytes) noexcept;

// Whether the process's address space can run short now: under an
// address-space limit (ulimit -v), or where the system commits no more
// memory than it has (vm.overcommit_memory 2, or a setting that cannot be
// read), which counts each writable mapping as it is made. Elsewhere no
// mapping short of the address space's own end is refused, and one never
// touched costs nothing: room checked or held beforehand can neither run
// out nor give anything back.
bool addressSpaceCanRunShort() noexcept;

// `a` plus `b`, or SIZE_MAX where that overflows: sizes of room added up,
// where a size too large to count is no room at all.
constexpr std::size_t sumOrMax(std::size_t a, std::size_t b) noexcept { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// Throws std::bad_alloc unless addressSpaceAvailable(bytes) with the room
// kept free (keepAddressSpaceFree) and the room other threads have claimed
// and not yet used (AddressSpaceClaim) on top.
void requireAddressSpace(std::size_t bytes);

// As requireAddressSpace, where the first `bytes` (a whole number of pages)
// of the mapping that found the room stay mapped, readable, writable and
// never touched: returned, the caller's to unmap.
void* requireAddressSpaceMapped(std::size_t bytes);

// Room taken from the process's one account of address space for a step
// that allocates it a little later: a worker's buffers for the file it is
// about to decode. A check alone is no promise: eight workers that each find
// room for one file on top of the room kept free, at the same moment, would
// together take four files' worth of room beyond it, and the room kept free
// with it. Each claim is checked under one lock against the room left once
// every other claim and the room kept free are set aside, and counted until
// it is used (spend) or given back (its end).
class AddressSpaceClaim {
public:
    AddressSpaceClaim() noexcept = default;  // holds no room
    // Takes `bytes`. While other threads hold claims that leave too little
    // (also claims whose room they have spent), waits for one of them to
    // end, since their files end soon and a loop over the files would have
    // found the room; throws std::bad_alloc when
    // the room is short with no other claim to wait for, or while this
    // thread holds a claim of its own (waiting then could wait for ever on
    // a thread that waits for this one).
    explicit AddressSpaceClaim(std::size_t bytes);
    // A claim of `bytes` (a whole number of pages), taken as above, whose
    // room is mapped at once and spent: `room` is that mapping (readable,
    // writable, never touched), the caller's to unmap.
    static AddressSpaceClaim mapped(std::size_t bytes, void*& room);
    ~AddressSpaceClaim() { release(); }
    AddressSpaceClaim(AddressSpaceClaim&& other) noexcept;
    AddressSpaceClaim& operator=(AddressSpaceClaim&& other) noexcept;
    AddressSpaceClaim(const AddressSpaceClaim&) = delete;
    AddressSpaceClaim& operator=(const AddressSpaceClaim&) = delete;

    // `bytes` of the claim are now allocated: the address space itself shows
    // them from here on, so the account no longer counts them twice.
    void spend(std::size_t bytes) noexcept;
    // Gives back what is left of the claim.
    void release() noexcept;
    // What the claim still holds back.
    std::size_t held() const noexcept;

private:
    // Waits for and takes the claim; with `map`, returns its room mapped.
    void* take(std::size_t bytes, bool map);
    std::uint64_t serial_ = 0;  // the account's entry; 0: none
};

// Claims waiting for room now (for tests).
std::size_t addressSpaceClaimsWaiting() noexcept;

// Whether `error` is memory that ran out (AllocationFailed), which says
// nothing of the file or the audio being read.
bool isOutOfMemory(const Error& error) noexcept;

// Throws std::bad_alloc when `error` is memory that ran out, so that it
// travels up as every allocation that fails does, to where the user is told.
void throwIfOutOfMemory(const Error& error);

// The failure of a step that reports memory that ran out as it reports a
// damaged input (a C library's decoder): memory that ran out when `bytes` of
// address space cannot be had now, else `error` unchanged.
Error memoryOr(Error error, std::size_t bytes);

// Room that the program's job threads leave to the others: a program whose
// message thread draws while its jobs fill memory sets it (at start, and
// again as its window's size changes), so that the jobs stop short of it and
// a repaint still finds room. Zero (the default): the whole room may be
// asked for, and job threads are not counted.
// Where room is kept, the C library's allocator maps every block of
// kOwnMappingBytes or more on its own, and frees it back to the system: left
// to itself, it raises that threshold as large blocks are freed and keeps
// them in its heap, and a block's size would no longer say whether it takes
// new address space.
void keepAddressSpaceFree(std::size_t bytes) noexcept;
std::size_t addressSpaceKeptFree() noexcept;
inline constexpr std::size_t kOwnMappingBytes = std::size_t{128} << 10;

// Job threads: the threads a program starts for its own work (SizedThread
// marks each one as it starts). The threads of the toolkit and of the system
// (timers, audio, a file dialog's listing) are not job threads: they are
// never refused, as nothing catches a failed allocation there.
void markJobThread() noexcept;
bool isJobThread() noexcept;
void endJobThread() noexcept;

// Where a program keeps room free (keepAddressSpaceFree), a job thread's
// steps leave it, whatever their size, so that the room is certain rather
// than merely checked. The room is address space left unmapped: what a
// block of the largest size a paint needs (a repaint's image, mapped on its
// own) can really get. Free blocks of the heap are no such room, as holes
// between blocks in use cannot serve it. A job thread takes address space
// in two ways:
//
// - New mappings (a block the C library's allocator maps on its own, a
//   thread's stack, a block of an audio arena, a mapped file): each is
//   checked before it is made, under a JobMapping.
// - Growth of the C library's heap, for a small block: a block the heap
//   holds free costs no address space and is never refused, so the heap's
//   end is compared before and after the block is taken (jobHeapLeftRoom).
//   A growth that leaves less than the room kept free unmapped is given
//   back (giveBackHeapGrowth, once the block is freed).
//
// Allocate nothing; always yes where no room is kept, and on a thread that
// is not a job thread, for its own steps.

// Whose mapping it is: the calling thread's own step (counted on a job
// thread only), or a job's wherever it is made (the stack of a job's
// thread, started from the message thread as well).
enum class MappingFor { CallingThread, Job };

// Granted where `bytes` of new mapping leave the room kept free and what
// other threads claimed. Holds the account until it ends, so that no other
// check counts the same room before the bytes are mapped: map them (or not)
// before it ends.
class JobMapping {
public:
    explicit JobMapping(std::size_t bytes, MappingFor whose = MappingFor::CallingThread) noexcept;
    ~JobMapping();
    JobMapping(const JobMapping&) = delete;
    JobMapping& operator=(const JobMapping&) = delete;
    bool granted() const noexcept { return granted_; }

private:
    bool granted_ = true;
    bool held_ = false;
    bool wasInAccount_ = false;
};

// The end of the C library's heap now.
std::uintptr_t heapEnd() noexcept;
// After a job thread took a small block: false where the heap grew beyond
// `before` (heapEnd before the block) and the address space no longer holds
// the room kept free. The caller gives the block back, then the growth
// (giveBackHeapGrowth), and fails as memory running out does.
bool jobHeapLeftRoom(std::uintptr_t before) noexcept;
// Gives the heap's free top back to the system: a refused growth, which the
// allocator would otherwise keep for blocks to come (up to its top pad), and
// which a job thread would then take without growing the heap.
void giveBackHeapGrowth() noexcept;

// Whether `bytes` can be had now beside all the room that job steps claimed
// and have not yet taken (AddressSpaceClaim): what a thread that is not a
// job thread asks before a step that must not fail for memory (a paint).
// With no room kept, the address space alone.
bool roomBesideJobs(std::size_t bytes) noexcept;

// Makes every thread allocate from the one malloc arena of the process.
// Left alone, the C library gives each allocating thread an arena of its own
// (up to eight per core), and each new arena reserves 64 MiB of address
// space at once: under an address-space limit the workers of one import
// held the limit in reserve while using a few megabytes, and allocations
// failed with most of it unused. Called first thing in each program, before
// any thread starts; arenas made before it stay.
void useOneMallocArena() noexcept;

}  // namespace tw6::fmt
