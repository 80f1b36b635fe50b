#include "format/FirstFailureRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tw6::fmt {
namespace {

TEST(FirstFailureRun, AnswersAsALoopWouldOnAnyNumberOfWorkers) {
    struct Case {
        std::size_t count;
        std::set<std::size_t> failing;
    };
    const std::vector<Case> cases = {
        {0, {}}, {1, {}}, {1, {0}}, {100, {}}, {100, {0}}, {100, {7}}, {100, {99}}, {100, {3, 50, 99}},
        {100, {98, 99}},
    };
    for (const auto& c : cases)
        for (std::size_t workers : {std::size_t(1), std::size_t(3), std::size_t(8), std::size_t(200)})
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::vector<std::atomic<int>> runs(c.count);
                std::atomic<bool> badWorker{false};
                const std::size_t got = runUntilFirstFailure(c.count, workers, [&](std::size_t i, std::size_t w) {
                    if (w >= workers) badWorker = true;
                    ++runs[i];
                    return c.failing.count(i) == 0;
                });
                const std::size_t want = c.failing.empty() ? c.count : *c.failing.begin();
                ASSERT_EQ(got, want) << "count " << c.count << " workers " << workers;
                EXPECT_FALSE(badWorker);
                for (std::size_t i = 0; i < c.count; ++i) {
                    // Everything up to the answer ran once; nothing ran twice.
                    if (i <= want) {
                        EXPECT_EQ(runs[i].load(), 1) << i;
                    }
                    EXPECT_LE(runs[i].load(), 1) << i;
                }
            }
}

// A late job that fails at once does not hide an early one that fails
// slowly: the early one is the answer.
TEST(FirstFailureRun, ASlowEarlyFailureWinsOverAQuickLateOne) {
    for (int repeat = 0; repeat < 5; ++repeat) {
        std::atomic<bool> lateFailed{false};
        const std::size_t got = runUntilFirstFailure(40, 4, [&](std::size_t i, std::size_t) {
            if (i == 2) {
                while (!lateFailed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            }
            if (i == 30) {
                lateFailed = true;
                return false;
            }
            return true;
        });
        EXPECT_EQ(got, 2u);
    }
}

// Acceptance sees the indices in order, once each, up to and including the
// one it stopped at, whatever order the workers finish them in; nothing past
// the stop is accepted.
TEST(FirstFailureRun, AcceptsInOrderUpToTheStopOnAnyNumberOfWorkers) {
    struct Case {
        std::size_t count;
        std::size_t stopAt;  // count: never stops
    };
    const std::vector<Case> cases = {{0, 0}, {1, 1}, {1, 0}, {100, 100}, {100, 0}, {100, 37}, {100, 99}};
    for (const auto& c : cases)
        for (std::size_t workers : {std::size_t(1), std::size_t(3), std::size_t(8), std::size_t(200)})
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::vector<std::atomic<int>> runs(c.count);
                std::vector<std::size_t> seen;
                const std::size_t got = runAcceptingInOrder(
                    c.count, workers,
                    [&](std::size_t i, std::size_t) {
                        // Early indices finish late, so acceptance has to wait for them.
                        if (i % 7 == 0) std::this_thread::yield();
                        ++runs[i];
                    },
                    [&](std::size_t i) {
                        seen.push_back(i);
                        return i != c.stopAt;
                    });
                const std::size_t want = c.stopAt < c.count ? c.stopAt + 1 : c.count;
                ASSERT_EQ(got, want) << "count " << c.count << " workers " << workers;
                ASSERT_EQ(seen.size(), want);
                for (std::size_t i = 0; i < want; ++i) {
                    EXPECT_EQ(seen[i], i);
                    EXPECT_EQ(runs[i].load(), 1) << i;
                }
                for (std::size_t i = 0; i < c.count; ++i) EXPECT_LE(runs[i].load(), 1) << i;
            }
}

// A job that throws all the same (memory that ran out where nothing caught
// it) does not end the process from a worker thread: the call throws it once
// every worker has returned, whichever worker it ran on, the calling one
// included; no index after it is accepted.
TEST(FirstFailureRun, AJobThatThrowsIsThrownFromTheCallAfterEveryWorkerReturned) {
    constexpr std::size_t kCount = 200;
    for (std::size_t workers : {std::size_t(1), std::size_t(4), std::size_t(16)})
        for (std::size_t thrower : {std::size_t(0), std::size_t(5), kCount - 1}) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", throwing job " + std::to_string(thrower));
            std::atomic<int> running{0};
            std::atomic<int> after{0};  // jobs still running when the call returned
            const auto job = [&](std::size_t i) {
                ++running;
                if (i == thrower) {
                    --running;
                    throw std::bad_alloc();
                }
                if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
            };
            EXPECT_THROW(runUntilFirstFailure(kCount, workers,
                                              [&](std::size_t i, std::size_t) {
                                                  job(i);
                                                  return true;
                                              }),
                         std::bad_alloc);
            after += running.load();
            std::vector<std::size_t> accepted;
            EXPECT_THROW(runAcceptingInOrder(
                             kCount, workers, [&](std::size_t i, std::size_t) { job(i); },
                             [&](std::size_t i) {
                                 accepted.push_back(i);
                                 return true;
                             }),
                         std::bad_alloc);
            after += running.load();
            EXPECT_EQ(after.load(), 0);
            ASSERT_LE(accepted.size(), thrower);
            for (std::size_t i = 0; i < accepted.size(); ++i) EXPECT_EQ(accepted[i], i);
        }
}

}  // namespace
}  // namespace tw6::fmt
