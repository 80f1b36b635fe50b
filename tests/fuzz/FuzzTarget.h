// What every fuzz target shares: the entry libFuzzer (or the replay program)
// calls with one input, a check that stops the run on a broken invariant, and
// a scratch file for the readers that take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tw6::fuzz {

// Prints the broken invariant and aborts, so that libFuzzer keeps the input
// as a crash and the replay test fails.
[[noreturn]] void broken(const char* file, int line, const char* what);

// Writes `bytes` to a file called `name` in a folder of this process's own
// under the temporary folder (made on first use, removed at exit) and
// returns its path. The same name is overwritten by the next input.
std::string scratchFile(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace tw6::fuzz

// A plain assert would vanish in a release build and say nothing about
// which input broke what.
#define TW6_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::tw6::fuzz::broken(__FILE__, __LINE__, #condition))
