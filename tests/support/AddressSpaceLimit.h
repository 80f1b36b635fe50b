// Limits the address space of the whole test process to what it maps now
// plus some room, as `ulimit -v` limits a program, while the object lives:
// the next large allocation fails as it would on a machine out of memory.
// The sanitizers reserve far more address space than any such limit, so
// tests that use it are skipped under them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "format/AddressSpace.h"

namespace tw6::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceSanitized = true;
#else
inline constexpr bool kAddressSpaceSanitized = false;
#endif

// A figure of the process's status in KiB: "VmSize" (what it maps now) or
// "VmPeak" (the most it has mapped); -1 where it cannot be read.
inline long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The address space the process maps now, in KiB.
inline long mappedKb() { return statusKb("VmSize"); }

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t room) {
        ::getrlimit(RLIMIT_AS, &before);
        const long kb = mappedKb();
        struct rlimit limit = before;
        limit.rlim_cur = static_cast<rlim_t>(kb > 0 ? kb : 0) * 1024 + room;
        set = kb > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &before); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set = false;

private:
    struct rlimit before {};
};

// Keeps `bytes` of the address space free from the job threads while it
// lives, as the desktop program does.
class KeptFree {
public:
    explicit KeptFree(std::size_t bytes) : kept(bytes) { fmt::keepAddressSpaceFree(bytes); }
    ~KeptFree() { fmt::keepAddressSpaceFree(0); }
    KeptFree(const KeptFree&) = delete;
    KeptFree& operator=(const KeptFree&) = delete;
    std::size_t bytes() const { return kept; }

private:
    std::size_t kept;
};

}  // namespace tw6::test
