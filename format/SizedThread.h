// A thread whose stack is as large as its work needs and is given back to
// the system when the thread is joined.
//
// The C library gives a thread it makes a stack of 8 MiB, and keeps the
// stacks of finished threads mapped (up to 40 MiB) for threads to come.
// Under an address-space limit (ulimit -v) those stacks are room that a
// program no longer uses and cannot get back: after an import whose eight
// workers stopped for memory, 16 MiB stayed mapped and the message telling
// the user found no room to show. A SizedThread maps its stack itself, so
// the C library neither sizes nor keeps it, and unmaps it once joined.
//
// A SizedThread is a job thread (AddressSpace.h): the program's own work,
// whose every allocation leaves the room the program keeps free, and whose
// stack does too, whichever thread starts it.
#pragma once

#include <cstddef>
#include <functional>

#include <pthread.h>

namespace tw6::fmt {

// The stack the program's own threads get: decoders of audio files
// (libFLAC, libvorbis, mpg123, libsndfile), transforms, the writer and its
// hashing, with room to spare. The sanitizers' instrumented frames take
// several times as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kThreadStackBytes = std::size_t{4} << 20;
#else
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;
#endif

class SizedThread {
public:
    SizedThread() noexcept = default;
    // Runs `body` on a new thread with a stack of `stackBytes` (rounded up
    // to whole pages, plus a guard page below it), with the interrupt
    // signals held back (see InterruptsHeld.h). Throws std::system_error
    // when the system gives no thread or no room for the stack (a stack that
    // would take the room kept free is refused, whoever asks), and
    // std::bad_alloc when the thread's own state does not fit; then `body`
    // never runs and nothing stays mapped. As with std::thread, an exception
    // that leaves `body` ends the program.
    SizedThread(std::function<void()> body, std::size_t stackBytes = kThreadStackBytes);
    SizedThread(SizedThread&& other) noexcept;
    // Joins the thread held first, if any.
    SizedThread& operator=(SizedThread&& other) noexcept;
    // Joins: a thread is never left running with the stack it was given.
    ~SizedThread();

    SizedThread(const SizedThread&) = delete;
    SizedThread& operator=(const SizedThread&) = delete;

    bool joinable() const noexcept { return stack != nullptr; }
    // Waits for the thread to end and unmaps its stack. Nothing when not
    // joinable.
    void join() noexcept;

private:
    pthread_t handle{};
    void* stack = nullptr;
    std::size_t stackSize = 0;
};

// Makes `stackBytes` the stack size of every thread made afterwards without
// a size of its own (the toolkit's timer, audio and file-dialog threads):
// called first thing in a program, before any thread starts.
void useThreadStackSize(std::size_t stackBytes = kThreadStackBytes) noexcept;

}  // namespace tw6::fmt
