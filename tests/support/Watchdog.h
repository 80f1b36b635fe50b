// A limit on work that might never end (a decoder stuck in a loop): the work
// runs on a thread of its own while the test waits for it. A stuck thread
// cannot be stopped, so when the limit passes the whole test program ends
// with a message naming the work, and the test fails instead of hanging.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace tw6::test {

// Far more than any of the guarded work takes on a loaded machine under the
// sanitizers; CTest's own timeout for such a test lies above it.
inline constexpr std::chrono::seconds kWatchdogLimit{120};

// Runs `work` and gives back what it returns (or throws what it throws).
template <class Work>
auto finishWithin(const std::string& what, Work work, std::chrono::seconds limit = kWatchdogLimit) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s is still running after %lld s\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(124);
    }
    runner.join();
    return result.get();
}

}  // namespace tw6::test
