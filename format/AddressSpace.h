// A check for room in the address space, made before a step that cannot
// survive an allocation that fails: FFTW's planner asserts, and the C
// decoders of audio files dereference what their allocator failed to give.
// Where such a step would run out, the caller fails cleanly instead.
#pragma once

#include "format/Result.h"

#include <cstddef>

namespace tw6::fmt {

// Whether `bytes` of address space can be had now: mapped and unmapped
// again, never touched. An address-space limit (ulimit -v) refuses the
// mapping exactly as it would refuse the step's own allocations. Only a
// sign: other threads may take the room a moment later.
bool addressSpaceAvailable(std::size_t bytes) noexcept;

// Throws std::bad_alloc unless addressSpaceAvailable(bytes) and the room
// kept free (keepAddressSpaceFree) on top.
void requireAddressSpace(std::size_t bytes);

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

// Room that requireAddressSpace leaves to others: a program whose message
// thread draws while its workers fill memory sets it at start, so that the
// workers' large steps stop short of the last few megabytes and a repaint
// still finds room. Zero (the default): the whole room may be asked for.
void keepAddressSpaceFree(std::size_t bytes) noexcept;

// Makes every thread allocate from the one malloc arena of the process.
// Left alone, the C library gives each allocating thread an arena of its own
// (up to eight per core), and each new arena reserves 64 MiB of address
// space at once: under an address-space limit the workers of one import
// held the limit in reserve while using a few megabytes, and allocations
// failed with most of it unused. Called first thing in each program, before
// any thread starts; arenas made before it stay.
void useOneMallocArena() noexcept;

}  // namespace tw6::fmt
