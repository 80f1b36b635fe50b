// Replaces the C library's System V shared memory calls in the program whose
// one file includes this header (only one file of a program may).
//
// The toolkit hands each window's image to the X server in a shared memory
// segment that it makes readable and writable by every local user and
// removes only when it frees the image: any user could read or change what
// the window shows, and a program that is killed leaves its segments behind
// until the machine restarts. Here a private segment is made for its owner
// alone, and marked for removal as soon as the program has attached it. The
// X server attaches it after that (Linux lets a segment marked for removal
// be attached while anyone holds it); the segment goes with the last of the
// two to let it go, however the program ends. The toolkit's own removal of
// such a segment, later, is taken as done: its id may by then name another
// program's segment.
#pragma once

#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace tw6::maker::private_images {

// The ids of the segments this program made and marked for removal; a
// program holds a few window images at a time.
inline std::mutex gLock;
inline std::array<int, 64> gMarked{};
inline std::size_t gCount = 0;
// The ids made private and not yet attached.
inline std::array<int, 64> gMade{};
inline std::size_t gMadeCount = 0;

inline bool take(std::array<int, 64>& ids, std::size_t& count, int id) {
    auto* end = ids.begin() + count;
    auto* found = std::find(ids.begin(), end, id);
    if (found == end) return false;
    *found = ids[--count];
    return true;
}

inline void add(std::array<int, 64>& ids, std::size_t& count, int id) {
    if (count < ids.size()) ids[count++] = id;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace tw6::maker::private_images

extern "C" {

int shmget(key_t key, size_t bytes, int flags) noexcept {
    using namespace tw6::maker::private_images;
    static const auto next = real<int (*)(key_t, size_t, int)>("shmget");
    if (key != IPC_PRIVATE) return next(key, bytes, flags);
    const int id = next(key, bytes, (flags & ~0777) | 0600);
    if (id >= 0) {
        const std::lock_guard<std::mutex> hold(gLock);
        add(gMade, gMadeCount, id);
    }
    return id;
}

void* shmat(int id, const void* address, int flags) noexcept {
    using namespace tw6::maker::private_images;
    static const auto next = real<void* (*)(int, const void*, int)>("shmat");
    static const auto control = real<int (*)(int, int, shmid_ds*)>("shmctl");
    void* attached = next(id, address, flags);
    if (attached == reinterpret_cast<void*>(-1)) return attached;
    const std::lock_guard<std::mutex> hold(gLock);
    if (take(gMade, gMadeCount, id) && control(id, IPC_RMID, nullptr) == 0) add(gMarked, gCount, id);
    return attached;
}

int shmctl(int id, int command, shmid_ds* state) noexcept {
    using namespace tw6::maker::private_images;
    static const auto next = real<int (*)(int, int, shmid_ds*)>("shmctl");
    if (command == IPC_RMID) {
        const std::lock_guard<std::mutex> hold(gLock);
        if (take(gMarked, gCount, id)) return 0;
        take(gMade, gMadeCount, id);
    }
    return next(id, command, state);
}

}  // extern "C"
