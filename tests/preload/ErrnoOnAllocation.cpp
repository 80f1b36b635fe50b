// errno-on-allocation: a library preloaded into a program under test
// (LD_PRELOAD) whose malloc sets errno to ENOMEM on every call that
// succeeds, as any call that succeeds may change errno. The C++ allocation
// functions come here too. A program that reads errno for a failure after
// something allocated then says "Cannot allocate memory" for it, whatever
// truly failed.
#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t bytes);

extern "C" void* malloc(std::size_t bytes) {
    void* block = __libc_malloc(bytes);
    if (block != nullptr) errno = ENOMEM;
    return block;
}
