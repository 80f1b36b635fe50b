// WorkerSlot is the main component's one worker thread: it runs at most one
// job at a time (open, import or save) and hands the job's result back to the
// message thread. Only an import can be cancelled and reports progress.
//
// Protocol: start on the message thread (refused while busy), run on the
// worker (which never touches a component), complete on the message thread:
// the completion joins the worker, clears the busy state, applies the
// result, then tells the owner. A result that arrives after the slot is gone
// is dropped.
//
// The worker leaves its result in the slot and asks the toolkit for an
// asynchronous call to complete it. That call is an allocation, and memory
// may be what the job ran out of: where it cannot be made, the slot's own
// timer, running while a job does, completes the job at its next tick. The
// answer never waits for memory to come back.
#pragma once

#include <juce_events/juce_events.h>

#include "format/SizedThread.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace tw6::maker {

class WorkerSlot : private juce::Timer {
public:
    // Applies a job's result; runs on the message thread, only while the
    // slot still exists.
    using Completion = std::function<void()>;
    // The work itself, on the worker thread. It reads `cancel` (set by the
    // CANCEL button and by the owner's destruction) and counts finished
    // files in `progress`; it returns the completion that applies its result.
    using Job = std::function<Completion(const std::atomic<bool>& cancel, std::atomic<int>& progress)>;

    WorkerSlot() = default;
    // Cancels and joins a worker still running.
    ~WorkerSlot() override;

    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    // Called on the message thread whenever busy or cancellable change, after
    // the change (the owner refreshes its buttons there).
    std::function<void()> onStateChange;

    // Answers a job that ended in an exception other than memory running
    // out, told what the exception says (empty when it says nothing).
    using Failed = std::function<void(const juce::String& cause)>;

    // Starts `job` on a new worker thread. Refused, returning false, while a
    // job runs. A cancellable job (an import) starts with the cancel flag
    // clear and progress 0. When no thread can be made (the system has no
    // room for its stack, or no thread left to give), the slot is idle again,
    // `noRoom` runs on the message thread and the result is false: the job
    // never ran, and nothing it would change has changed. A job that throws
    // gets `noRoom` (std::bad_alloc) or `failed` (anything else) as its
    // completion, in place of the one it would have returned.
    bool start(bool cancellable, Job job, const std::function<void()>& noRoom = {}, const Failed& failed = {});

    // Makes the worker thread. Empty: a thread with a stack of the size a
    // job needs, given back when it is joined. Tests put a failing maker
    // here.
    std::function<fmt::SizedThread(std::function<void()> body)> makeThread;

    // Asks the toolkit to call `call` on the message thread; throws
    // std::bad_alloc where it has no room. Empty: the toolkit's asynchronous
    // call. Tests put one here that fails.
    std::function<void(std::function<void()> call)> postCall;
    // Runs on the worker before each job, as part of it; tests make it throw
    // what a job might.
    std::function<void()> beforeJob;

    // Asks the running job to stop after its current step (CANCEL).
    void requestCancel() { cancelFlag.store(true); }

    // Sets the cancel flag and waits for the worker: the owner's destructor
    // calls this before it takes down what a completion would touch.
    void cancelAndJoin();

    bool busy() const { return busyFlag; }
    bool cancellable() const { return cancellableFlag; }
    int progress() const { return progressCount.load(); }
    bool cancelRequested() const { return cancelFlag.load(); }

private:
    // How a job ended.
    enum class Ending { Returned, OutOfMemory, Threw };

    // The job's body on the worker thread; never throws.
    void run(const juce::WeakReference<WorkerSlot>& self, const Job& job) noexcept;
    // Keeps the start of `what` in failureCause (worker thread).
    void keepCause(const char* what) noexcept;
    // Leaves the job's ending in the slot and asks for the call that
    // completes it (worker thread).
    void post(const juce::WeakReference<WorkerSlot>& self, Completion completion, Ending ending) noexcept;
    // Completes the job whose ending waits, if one does (message thread).
    void completeIfEnded();
    void complete(const Completion& completion, Ending ending);
    void join();
    // Completes a job whose call could not be posted.
    void timerCallback() override { completeIfEnded(); }

    // The answers to a job that throws, copied here before it starts: giving
    // one then copies nothing, since a copy allocates and memory may be
    // what the job ran out of.
    std::function<void()> noRoomAnswer;
    Failed failedAnswer;
    // What the exception said, written by the worker into room that is
    // already there.
    std::array<char, 256> failureCause{};
    // The ending the worker left, read on the message thread once `ended`
    // is set.
    Completion endedCompletion;
    Ending endedAs = Ending::Returned;
    std::atomic<bool> ended{false};

    fmt::SizedThread worker;
    std::atomic<bool> cancelFlag{false};
    std::atomic<int> progressCount{0};
    bool busyFlag = false;
    bool cancellableFlag = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(WorkerSlot)
};

}  // namespace tw6::maker
