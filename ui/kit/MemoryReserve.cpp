#include "ui/kit/MemoryReserve.h"

#include <algorithm>
#include <atomic>

#include <sys/mman.h>

namespace tw6::ui::widgets {

namespace {

std::atomic<void*> gReserve{nullptr};
// Whether the process took a reserve: only then is it taken again.
std::atomic<bool> gWanted{false};
std::atomic<WindowRoomRule> gWindowRoomRule{nullptr};

void* mapRoom(std::size_t bytes) noexcept {
    // Never touched and never readable: it holds address space only, which
    // is what an address-space limit counts.
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool addressSpaceFree(std::size_t bytes) noexcept {
    void* p = mapRoom(bytes);
    if (p == nullptr) return false;
    ::munmap(p, bytes);
    return true;
}

void setWindowRoomRule(WindowRoomRule rule) noexcept { gWindowRoomRule.store(rule); }

bool roomForWindows(std::size_t bytes) noexcept {
    const WindowRoomRule rule = gWindowRoomRule.load();
    return rule != nullptr ? rule(bytes) : addressSpaceFree(bytes);
}

bool MemoryReserve::take() noexcept {
    gWanted.store(true);
    if (held()) return true;
    void* p = mapRoom(kBytes);
    if (p == nullptr) return false;
    void* none = nullptr;
    // Another thread took it meanwhile: one reserve is enough.
    if (!gReserve.compare_exchange_strong(none, p)) ::munmap(p, kBytes);
    return true;
}

void MemoryReserve::takeAgain(std::size_t besides) noexcept {
    if (!gWanted.load() || held() || !roomForWindows(kBytes + std::max(besides, kSpareBytes))) return;
    take();
}

void MemoryReserve::giveUp() noexcept {
    if (void* p = gReserve.exchange(nullptr)) ::munmap(p, kBytes);
}

bool MemoryReserve::held() noexcept { return gReserve.load() != nullptr; }

bool roomFromReserve(std::size_t bytes, const RoomCheck& check) {
    const auto room = [&] { return check ? check(bytes) : roomForWindows(bytes); };
    if (room()) return true;
    if (!MemoryReserve::held()) return false;
    MemoryReserve::giveUp();
    return room();
}

}  // namespace tw6::ui::widgets
