// Memory taken block by block until the allocator refuses, as a job or a
// paint that runs out meets it, and given back.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace tw6::test {

// Blocks of `bytes` allocated until the next one fails, `most` at most.
inline std::vector<void*> fillMemory(std::size_t bytes, std::size_t most) {
    std::vector<void*> blocks;
    blocks.reserve(most);
    while (blocks.size() < most) {
        void* p = std::malloc(bytes);
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    return blocks;
}

inline void freeAll(std::vector<void*>& blocks) {
    for (void* p : blocks) std::free(p);
    blocks.clear();
}

}  // namespace tw6::test
