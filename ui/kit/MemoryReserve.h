// Room in the address space for what the program's windows need, and the
// reserve kept for the answer to a step that memory stopped.
//
// Under an address-space limit (ulimit -v) a job can fill the room to its
// last page before it fails. The answer (a message box, and the repaint it
// needs) must fit all the same, and must not wait for room that a finished
// job never gives back. So the program takes a reserve at start-up, room
// mapped but never touched, and gives it up the moment a window needs room
// that is not there: the answer is drawn from it. The reserve is taken
// again once there is room for it and to spare.
#pragma once

#include <cstddef>
#include <functional>

namespace tw6::ui::widgets {

// Whether `bytes` of address space can be had now.
using RoomCheck = std::function<bool(std::size_t bytes)>;

// Whether `bytes` of address space can be had now: mapped and unmapped
// again, never touched. Only a sign: other threads may take the room a
// moment later.
bool addressSpaceFree(std::size_t bytes) noexcept;

// How a program finds whether `bytes` can be had now for its windows.
using WindowRoomRule = bool (*)(std::size_t bytes) noexcept;
// Sets the program's rule, at start: one whose jobs were promised room
// answers beside that room, which the jobs may still take. None (the
// default): the address space alone (addressSpaceFree).
void setWindowRoomRule(WindowRoomRule rule) noexcept;
// Whether `bytes` can be had now for the windows, by the program's rule.
bool roomForWindows(std::size_t bytes) noexcept;

// The one reserve of the process. Safe on any thread.
class MemoryReserve {
public:
    // A message box with its repaint image, the main window's canvas and
    // what drawing them allocates.
    static constexpr std::size_t kBytes = std::size_t{12} << 20;
    // Taken again only with this much left free besides, at least: taking
    // it must not be what leaves the next repaint without room.
    static constexpr std::size_t kSpareBytes = std::size_t{4} << 20;

    // Takes the reserve unless it is held; true when it is held afterwards.
    static bool take() noexcept;
    // Takes the reserve again, once given up, where `besides` (at least
    // kSpareBytes) stays free besides it; nothing in a process that never
    // took it. The window system's toolkit makes a window's repaint image
    // anew, unchecked, after it freed it for idleness: the room the freed
    // image leaves must stay for the new one.
    static void takeAgain(std::size_t besides = kSpareBytes) noexcept;
    // Gives the reserve up, if held.
    static void giveUp() noexcept;
    static bool held() noexcept;
};

// Whether `bytes` can be had now, by `check` (empty: roomForWindows).
// Where there is no room and the reserve is held, the reserve is given up
// and the room looked for again.
bool roomFromReserve(std::size_t bytes, const RoomCheck& check = {});

}  // namespace tw6::ui::widgets
