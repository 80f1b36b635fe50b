#include "format/FirstFailureRun.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace tw6::fmt {

std::size_t machineWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t runUntilFirstFailure(std::size_t count, std::size_t workers,
                                 const std::function<bool(std::size_t, std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{count};
    // Indices are claimed in increasing order, and an index is skipped only
    // when a lower one has already failed. So when all workers are done,
    // every index below the lowest failure has run and succeeded.
    auto work = [&](std::size_t worker) {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count || index > firstFailure.load(std::memory_order_relaxed)) return;
            if (job(index, worker)) continue;
            std::size_t seen = firstFailure.load(std::memory_order_relaxed);
            while (index < seen && !firstFailure.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
            }
        }
    };

    workers = std::max<std::size_t>(1, std::min(workers, count));
    std::vector<std::thread> threads;
    try {
        threads.reserve(workers - 1);
        for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
    } catch (const std::exception&) {
        // Fewer threads than asked for (none, at worst): those that did start
        // and the calling thread share the work all the same.
    }
    work(0);
    for (auto& t : threads) t.join();
    return firstFailure.load(std::memory_order_relaxed);
}

}  // namespace tw6::fmt
