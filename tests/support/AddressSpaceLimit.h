// Limits the address space of the whole test process to what it maps now
// plus some room, as `ulimit -v` limits a program, while the object lives:
// the next large allocation fails as it would on a machine out of memory.
// The sanitizers reserve far more address space than any such limit, so
// tests that use it are skipped under them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace tw6::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceSanitized = true;
#else
inline constexpr bool kAddressSpaceSanitized = false;
#endif

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t room) {
        ::getrlimit(RLIMIT_AS, &before);
        std::ifstream status("/proc/self/status");
        std::string line;
        std::uint64_t mappedKb = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) mappedKb = std::stoull(line.substr(7));
        struct rlimit limit = before;
        limit.rlim_cur = mappedKb * 1024 + room;
        set = mappedKb > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &before); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set = false;

private:
    struct rlimit before {};
};

}  // namespace tw6::test
