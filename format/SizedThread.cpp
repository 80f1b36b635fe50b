#include "format/SizedThread.h"

#include "format/AddressSpace.h"
#include "format/InterruptsHeld.h"

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tw6::fmt {

namespace {

struct Start {
    std::function<void()> body;
};

void* run(void* arg) {
    // Every thread the program starts this way does its own work: a job
    // thread, which leaves the room kept free for the windows.
    markJobThread();
    {
        const std::unique_ptr<Start> start(static_cast<Start*>(arg));
        start->body();
    }
    endJobThread();
    return nullptr;
}

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

SizedThread::SizedThread(std::function<void()> body, std::size_t stackBytes) {
    const std::size_t page = pageSize();
    // The C library keeps the thread's own state and its thread-local
    // storage at the top of a stack it is given: PTHREAD_STACK_MIN more.
    const std::size_t usable = (stackBytes + PTHREAD_STACK_MIN + page - 1) / page * page;
    const std::size_t total = usable + page;  // the guard page below
    // A job's threads take their stacks from the job's room, wherever they
    // are started: the message thread starts the workers of a save's export
    // as well as the jobs themselves.
    void* mapped = MAP_FAILED;
    {
        const JobMapping room(total, MappingFor::Job);
        if (!room.granted()) throw std::system_error(ENOMEM, std::generic_category(), "no room for a thread's stack");
        mapped = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    }
    if (mapped == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "no room for a thread's stack");
    // A stack that overflows faults on the guard page instead of writing
    // into whatever lies below.
    if (::mprotect(mapped, page, PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(mapped, total);
        throw std::system_error(error, std::generic_category(), "no guard page for a thread's stack");
    }
    Start* start = nullptr;
    try {
        start = new Start{std::move(body)};
    } catch (...) {
        ::munmap(mapped, total);
        throw;
    }
    pthread_attr_t attr;
    int error = ::pthread_attr_init(&attr);
    if (error == 0) {
        error = ::pthread_attr_setstack(&attr, mapped, total);
        if (error == 0) {
            // The thread starts with the interrupt signals held back and
            // keeps them so: the handler runs on the main thread only.
            const InterruptsHeld held;
            error = ::pthread_create(&handle, &attr, run, start);
        }
        ::pthread_attr_destroy(&attr);
    }
    if (error != 0) {
        delete start;
        ::munmap(mapped, total);
        throw std::system_error(error, std::generic_category(), "no thread");
    }
    stack = mapped;
    stackSize = total;
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : handle(other.handle), stack(std::exchange(other.stack, nullptr)), stackSize(std::exchange(other.stackSize, 0)) {}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
    if (this != &other) {
        join();
        handle = other.handle;
        stack = std::exchange(other.stack, nullptr);
        stackSize = std::exchange(other.stackSize, 0);
    }
    return *this;
}

SizedThread::~SizedThread() { join(); }

void SizedThread::join() noexcept {
    if (stack == nullptr) return;
    ::pthread_join(handle, nullptr);
    // The thread has ended: nothing runs on the stack any more.
    ::munmap(stack, stackSize);
    stack = nullptr;
    stackSize = 0;
}

void useThreadStackSize(std::size_t stackBytes) noexcept {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    if (::pthread_attr_setstacksize(&attr, stackBytes) == 0) ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
}

}  // namespace tw6::fmt
