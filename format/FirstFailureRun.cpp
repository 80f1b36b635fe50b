#include "format/FirstFailureRun.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "format/SizedThread.h"

namespace tw6::fmt {

std::size_t machineWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// Runs work(worker) on the calling thread and on up to workers - 1 started
// threads, and returns once every one of them has returned.
void runOnWorkers(std::size_t workers, const std::function<void(std::size_t)>& work) {
    // Jobs do not throw, but memory can run out where nothing catches it (in
    // a handler, say). An exception that leaves a started thread would end
    // the process without a word, and one that leaves the calling thread
    // would leave threads unjoined: it stops its worker only, and the first
    // one is thrown again once every worker has returned.
    std::mutex faultLock;
    std::exception_ptr fault;
    const auto guarded = [&](std::size_t worker) noexcept {
        try {
            work(worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(faultLock);
            if (!fault) fault = std::current_exception();
        }
    };
    // Stacks of their own size, given back as each is joined.
    std::vector<SizedThread> threads;
    try {
        threads.reserve(workers - 1);
        for (std::size_t w = 1; w < workers; ++w) threads.emplace_back([&guarded, w] { guarded(w); });
    } catch (const std::exception&) {
        // Fewer threads than asked for (none, at worst): those that did start
        // and the calling thread share the work all the same.
    }
    guarded(0);
    for (auto& t : threads) t.join();
    if (fault) std::rethrow_exception(fault);
}

}  // namespace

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

    runOnWorkers(std::max<std::size_t>(1, std::min(workers, count)), work);
    return firstFailure.load(std::memory_order_relaxed);
}

std::size_t runAcceptingInOrder(std::size_t count, std::size_t workers,
                                const std::function<void(std::size_t, std::size_t)>& job,
                                const std::function<bool(std::size_t)>& accept) {
    std::atomic<std::size_t> next{0};
    // One past the last index that may still be accepted; lowered once
    // accept says stop, after which no job above it is started.
    std::atomic<std::size_t> end{count};
    std::mutex mutex;  // guards finished and accepted, and serialises accept
    std::vector<bool> finished(count, false);
    std::size_t accepted = 0;
    auto work = [&](std::size_t worker) {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= end.load(std::memory_order_acquire)) return;
            job(index, worker);
            std::lock_guard<std::mutex> lock(mutex);
            finished[index] = true;
            // Whoever finishes the lowest waiting index accepts every finished
            // one after it, so acceptance never waits for a worker to return.
            while (accepted < end.load(std::memory_order_relaxed) && finished[accepted]) {
                const bool go = accept(accepted);
                ++accepted;
                if (!go) end.store(accepted, std::memory_order_release);
            }
        }
    };
    runOnWorkers(std::max<std::size_t>(1, std::min(workers, count)), work);
    return accepted;
}

}  // namespace tw6::fmt
