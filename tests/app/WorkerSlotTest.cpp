#include "app/WorkerSlot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "format/AddressSpace.h"
#include "ui/GuiTestSupport.h"
#include "ui/kit/MemoryReserve.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;

// A gate the test opens to let a job finish, so that the busy state can be
// looked at while the job is certainly still running.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return open; });
    }
};

TEST(WorkerSlot, JobRunsOffTheMessageThreadAndCompletesOnIt) {
    WorkerSlot slot;
    int stateChanges = 0;
    slot.onStateChange = [&] { ++stateChanges; };
    Gate gate;
    std::thread::id jobThread;
    bool completedOnMessageThread = false;
    bool busyInCompletion = true;

    ASSERT_TRUE(slot.start(false, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
        jobThread = std::this_thread::get_id();
        gate.wait();
        return [&] {
            completedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            busyInCompletion = slot.busy();
        };
    }));
    EXPECT_TRUE(slot.busy());
    EXPECT_FALSE(slot.cancellable());
    EXPECT_EQ(stateChanges, 1);

    // A second job while one runs is refused and never runs.
    bool secondRan = false;
    EXPECT_FALSE(slot.start(true, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
        secondRan = true;
        return {};
    }));
    EXPECT_FALSE(slot.cancellable());

    test::pumpMessages(30);
    EXPECT_TRUE(slot.busy());  // the job waits at the gate: nothing completes
    gate.release();
    ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
    EXPECT_TRUE(completedOnMessageThread);
    EXPECT_FALSE(busyInCompletion);  // the result is applied once the slot is free again
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(stateChanges, 2);
    EXPECT_FALSE(secondRan);

    // The slot takes the next job once free.
    bool thirdDone = false;
    ASSERT_TRUE(slot.start(false, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
        return [&] { thirdDone = true; };
    }));
    EXPECT_TRUE(pumpUntil([&] { return thirdDone; }));
}

TEST(WorkerSlot, CancellableJobCountsAndStopsOnCancel) {
    WorkerSlot slot;
    // A cancel left over from an earlier job must not stop the next import.
    slot.requestCancel();
    Gate firstFileDone;
    int filesSeen = -1;
    bool sawCancel = false;
    ASSERT_TRUE(slot.start(true, [&](const std::atomic<bool>& cancel, std::atomic<int>& progress) -> WorkerSlot::Completion {
        int files = 0;
        for (; files < 100000 && !cancel.load(); ++files) {
            progress.fetch_add(1);
            if (files == 0) firstFileDone.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool cancelled = cancel.load();
        return [&, files, cancelled] {
            filesSeen = files;
            sawCancel = cancelled;
        };
    }));
    EXPECT_TRUE(slot.cancellable());
    EXPECT_FALSE(slot.cancelRequested());
    firstFileDone.wait();
    EXPECT_GE(slot.progress(), 1);
    slot.requestCancel();
    ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_GE(filesSeen, 1);
    EXPECT_LT(filesSeen, 100000);
    EXPECT_FALSE(slot.cancellable());
}

TEST(WorkerSlot, ResultOfADestroyedSlotIsDropped) {
    bool applied = false;
    bool jobFinished = false;
    {
        WorkerSlot slot;
        ASSERT_TRUE(slot.start(true, [&](const std::atomic<bool>& cancel, std::atomic<int>&) -> WorkerSlot::Completion {
            while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            jobFinished = true;
            return [&] { applied = true; };
        }));
        // The destructor cancels and joins: the job has ended when it returns.
    }
    EXPECT_TRUE(jobFinished);
    test::pumpMessages(50);  // the posted completion arrives and finds no slot
    EXPECT_FALSE(applied);
}

// A thread the system will not give (as std::thread reports it) and memory
// that runs out inside the job both end in the job's memory answer, with the
// slot idle and ready for the next job.
TEST(WorkerSlot, AJobWithoutMemoryToRunInGetsItsAnswer) {
    WorkerSlot slot;
    int stateChanges = 0;
    slot.onStateChange = [&] { ++stateChanges; };
    int answered = 0;
    bool ran = false;

    slot.makeThread = [](std::function<void()>) -> fmt::SizedThread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_FALSE(slot.start(
        true,
        [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
            ran = true;
            return {};
        },
        [&] {
            EXPECT_FALSE(slot.busy());  // the answer comes with the slot idle
            ++answered;
        }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(slot.cancellable());
    EXPECT_EQ(stateChanges, 2);  // busy, then idle again

    slot.makeThread = nullptr;
    bool applied = false;
    ASSERT_TRUE(slot.start(
        false,
        [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
            throw std::bad_alloc();
        },
        [&] {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++answered;
        }));
    ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
    EXPECT_EQ(answered, 2);

    ASSERT_TRUE(slot.start(false, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
        return [&] { applied = true; };
    }));
    ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
    EXPECT_TRUE(applied);
    EXPECT_EQ(answered, 2);
}

// An answer whose copy fails, once armed, as a copy that allocates fails
// where memory has run out: the job arms it just before it throws.
struct AnswerThatCannotBeCopied {
    std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    AnswerThatCannotBeCopied() = default;
    AnswerThatCannotBeCopied(const AnswerThatCannotBeCopied& other) : armed(other.armed), calls(other.calls) {
        if (armed->load()) throw std::bad_alloc();
    }
    AnswerThatCannotBeCopied& operator=(const AnswerThatCannotBeCopied&) = delete;
    void operator()() const { ++*calls; }
};

// Whatever a job throws, nothing leaves its thread (that would end the
// program): memory that ran out gets the memory answer, prepared before the
// job ran so that giving it copies nothing; any other exception gets the
// failure answer with what the exception said, cut short on a character's
// bounds where it is long. Each time the slot is idle again and takes the
// next job.
TEST(WorkerSlot, AJobThatThrowsGetsItsPreparedAnswer) {
    const std::string longCause = std::string(254, 'x') + "\xC3\xA9\xC3\xA9";  // the first "é" across the cut
    struct Case {
        const char* what;
        std::function<void()> thrower;
        bool memory;
        std::string cause;
    };
    const Case cases[] = {
        {"memory, where copying the answer would fail", [] { throw std::bad_alloc(); }, true, ""},
        {"an error with a reason", [] { throw std::runtime_error("the disk went away"); }, false,
         "the disk went away"},
        {"a reason longer than is kept", [&] { throw std::runtime_error(longCause); }, false,
         std::string(254, 'x')},
        {"something that is no std::exception", [] { throw 42; }, false, ""},
    };
    WorkerSlot slot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerThatCannotBeCopied noRoom;
        int failures = 0;
        juce::String cause = "(none)";
        bool onMessageThread = false;
        ASSERT_TRUE(slot.start(
            false,
            [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
                noRoom.armed->store(true);
                c.thrower();
                return {};
            },
            noRoom,
            [&](const juce::String& said) {
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                ++failures;
                cause = said;
            }));
        ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
        noRoom.armed->store(false);
        EXPECT_EQ(*noRoom.calls, c.memory ? 1 : 0);
        EXPECT_EQ(failures, c.memory ? 0 : 1);
        if (!c.memory) {
            EXPECT_TRUE(onMessageThread);
            EXPECT_EQ(cause.toStdString(), c.cause);
        }
    }
    bool applied = false;
    ASSERT_TRUE(slot.start(false, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
        return [&] { applied = true; };
    }));
    ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
    EXPECT_TRUE(applied);
}

// Where the call that completes a job cannot be made (it is an allocation,
// and memory may be what the job ran out of), the job is completed all the
// same, on the message thread and soon: the answer never waits for memory
// to come back. The reserve kept for the answer is given up for it.
TEST(WorkerSlot, AJobWhoseCompletionCannotBePostedIsCompleted) {
    const struct {
        const char* what;
        bool memory;
    } cases[] = {{"a job that returned", false}, {"a job that ran out of memory", true}};
    const bool reserveHeld = ui::widgets::MemoryReserve::held();
    WorkerSlot slot;
    slot.postCall = [](std::function<void()>) { throw std::bad_alloc(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ui::widgets::MemoryReserve::take());
        bool applied = false, answered = false, onMessageThread = false;
        ASSERT_TRUE(slot.start(
            false,
            [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
                if (c.memory) throw std::bad_alloc();
                return [&] {
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                    applied = true;
                };
            },
            [&] { answered = true; }));
        ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
        EXPECT_EQ(applied, !c.memory);
        EXPECT_EQ(onMessageThread, !c.memory);
        EXPECT_EQ(answered, c.memory);
        EXPECT_FALSE(ui::widgets::MemoryReserve::held());
    }
    if (reserveHeld) ui::widgets::MemoryReserve::take();
}

// The call that completes a job goes into the toolkit's message queue, an
// array that grows through a realloc whose result it never looks at: a block
// the room rule refused to a job thread there was written through as null.
// However the job ended, the worker asks for the call as the toolkit's work,
// no longer a job thread; the job itself ran as one.
TEST(WorkerSlot, TheCompletingCallIsAskedForOutsideTheJob) {
    const struct {
        const char* what;
        void (*thrower)();
    } cases[] = {
        {"a job that returned", [] {}},
        {"a job that ran out of memory", [] { throw std::bad_alloc(); }},
        {"a job that threw", [] { throw std::runtime_error("the disk went away"); }},
    };
    const bool reserveHeld = ui::widgets::MemoryReserve::held();
    WorkerSlot slot;
    std::atomic<int> postedAsJob{-1};
    slot.postCall = [&](std::function<void()> call) {
        postedAsJob.store(fmt::isJobThread() ? 1 : 0);
        juce::MessageManager::callAsync(std::move(call));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        postedAsJob.store(-1);
        std::atomic<bool> ranAsJob{false};
        ASSERT_TRUE(slot.start(false, [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
            ranAsJob.store(fmt::isJobThread());
            c.thrower();
            return {};
        }));
        ASSERT_TRUE(pumpUntil([&] { return !slot.busy(); }));
        EXPECT_TRUE(ranAsJob.load());
        EXPECT_EQ(postedAsJob.load(), 0) << "-1: never posted, 1: posted as a job thread";
    }
    if (reserveHeld) ui::widgets::MemoryReserve::take();
}

TEST(WorkerSlot, EmptyJobIsRefused) {
    WorkerSlot slot;
    EXPECT_FALSE(slot.start(false, nullptr));
    EXPECT_FALSE(slot.busy());
}

}  // namespace
}  // namespace tw6::maker
